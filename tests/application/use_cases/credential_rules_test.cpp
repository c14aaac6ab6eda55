/*
 * Pins down which credentials the validation rules accept, the exact refusal text for each broken
 * rule, and which rule answers first when several are broken. Table-driven cases pass through
 * verdict(), which turns a result into its refusal text or "" so that rows can be compared as
 * strings. The later tests cover the text filters, the card mask, folder lookup and the overview
 * made from a credential, with fake random and clock sources supplying identifiers and times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/use_cases/credential_overview.hpp"
#include "application/use_cases/credential_rules.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"

namespace quillora {
namespace {

// The texts a user would read, written out here so that a change of wording in the rules fails the
// tests.
constexpr const char* kWebName = "El nombre de la credencial no es válido.";
constexpr const char* kTooLong = "Uno de los campos excede la longitud permitida.";
constexpr const char* kDescription = "La descripción excede la longitud permitida.";
constexpr const char* kPassword = "La contraseña de la credencial no es válida.";
constexpr const char* kCardMain = "Los datos principales de la tarjeta no son válidos.";
constexpr const char* kCardNumber = "El número de tarjeta no es válido.";
constexpr const char* kExpiration = "La fecha de expiración debe usar el formato MM/AA.";
constexpr const char* kCvv = "El CVV no es válido.";
constexpr const char* kPin = "El NIP no es válido.";
constexpr const char* kNoteName = "El nombre de la nota segura no es válido.";
constexpr const char* kNoteContent = "El contenido de la nota segura no es válido.";

// "" when accepted, else the refusal text; any other error kind is a failure of the test.
std::string verdict(const Result<void>& result) {
  if (result) return "";
  // EXPECT rather than ASSERT: a wrong kind is recorded as a failure, and the text is still
  // returned for the caller's own comparison.
  EXPECT_EQ(result.error().kind(), AppErrorKind::InvalidCredential);
  EXPECT_EQ(result.error().message(), result.error().text());
  return result.error().text();
}

// Repeats a whole piece, which may be several bytes long, such as "ñ"; std::string(n, c) can only
// repeat a single byte.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Sizes are in bytes, so they also catch a change in how an accent is encoded. kCvv has 20
// characters and 21 bytes, since "á" takes two; written as "a" with a combining accent it would
// take 22.
TEST(CredentialRules, RefusalTextsAreExactToTheByte) {
  const std::pair<const char*, std::size_t> texts[] = {
      {kWebName, 41}, {kTooLong, 47}, {kDescription, 45}, {kPassword, 46}, {kCardMain, 52}, {kCardNumber, 36},
      {kExpiration, 51}, {kCvv, 21}, {kPin, 21}, {kNoteName, 42}, {kNoteContent, 45},
  };
  for (const auto& [text, bytes] : texts) EXPECT_EQ(std::string_view(text).size(), bytes) << text;
}

TEST(CredentialRules, WebFieldsCountScalarValuesAndTrimOnlyTheName) {
  // 200 characters as passed but 10 once trimmed: the row using it is accepted only if the name is
  // trimmed before it is measured against the limit of 120.
  const std::string blanks_around_ten = std::string(95, ' ') + "0123456789" + std::string(95, ' ');
  // Each limit is tried at its last accepted length and one past it: 120 for the name, 2048 for
  // the URL and the username, 4096 for the description. The "ñ" and "é" rows exceed those numbers
  // in bytes but not in characters. Rows breaking several rules fix the order: name, then URL,
  // then description.
  const struct {
    std::string name, url, username, description, expected;
  } cases[] = {
      {std::string(120, 'n'), "", "", "", ""},
      {std::string(121, 'n'), "", "", "", kWebName},
      {"  \t ", "", "", "", kWebName},
      {"", "", "", "", kWebName},
      {blanks_around_ten, "", "", "", ""},
      {repeat("ñ", 120), "", "", "", ""},  // 240 bytes, 120 characters
      {"\u3000name\u00a0", "", "", "", ""},
      {"n", std::string(2048, 'u'), std::string(2048, 'u'), std::string(4096, 'd'), ""},
      {"n", repeat("é", 2048), "", "", ""},
      {"n", std::string(2049, 'u'), "", "", kTooLong},
      {"n", std::string(2048, 'u') + " ", "", "", kTooLong},  // not trimmed here
      {"n", "", std::string(2049, 'u'), "", kTooLong},
      {"n", "", "", std::string(4097, 'd'), kDescription},
      {"", std::string(2049, 'u'), "", std::string(4097, 'd'), kWebName},  // order of checks
      {"n", std::string(2049, 'u'), "", std::string(4097, 'd'), kTooLong},
  };
  for (const auto& c : cases) {
    // The failure message gives byte sizes, not characters: the row of 120 "ñ" shows as 240.
    EXPECT_EQ(verdict(validate_web_fields(c.name, c.url, c.username, c.description)), c.expected)
        << c.name.size() << " " << c.url.size() << " " << c.username.size() << " " << c.description.size();
  }
}

// The limit is 4096 characters, so 4096 "€" pass although they take 12,288 bytes. A single space
// passes too: a password is not trimmed before the check for emptiness, and only one with no
// characters at all is refused as too short.
TEST(CredentialRules, PasswordIsJudgedAsPassed) {
  EXPECT_EQ(verdict(validate_credential_password(std::string(4096, 'p'))), "");
  EXPECT_EQ(verdict(validate_credential_password(repeat("€", 4096))), "");
  EXPECT_EQ(verdict(validate_credential_password(std::string(4097, 'p'))), kPassword);
  EXPECT_EQ(verdict(validate_credential_password(" ")), "");
  EXPECT_EQ(verdict(validate_credential_password("")), kPassword);
}

// Every row starts from a valid card and changes what it names, so a refusal can be put down to
// that change. The order of checks is name and holder, number, expiration, CVV, PIN; the last four
// rows break several at once and expect the earliest one's text.
TEST(CredentialRules, BankCardTable) {
  struct CardCase {
    std::string name, holder, number, expiration, cvv, pin, expected;
  };
  const CardCase ok{"Visa", "Ana Pérez", "4111111111111111", "12/29", "123", "1234", ""};
  // Copies `ok` on each call, so no row inherits another's change. A row that sets no `expected`
  // keeps the "" of `ok` and so must be accepted.
  const auto with = [&](auto change) {
    CardCase c = ok;
    change(c);
    return c;
  };
  // The number loses its white space, inner and Unicode kinds included, and must then be 12 to 32
  // ASCII digits; a hyphen is not dropped. The expiration is trimmed and needs a month from 01 to
  // 12, while the year may be any two digits: "12/00" passes, so no date is compared with today.
  // The CVV (3 or 4 digits) and the PIN (1 to 32) are taken as passed, so a stray space refuses
  // them. The holder is measured after trimming: 2050 characters with a blank at each end count as
  // 2048.
  const std::vector<CardCase> cases = {
      ok,
      with([](auto& c) { c.number = "4111 1111 1111 1111"; }),
      with([](auto& c) { c.number = "4111\t1111\t1111\t1111"; }),
      with([](auto& c) { c.number = "4111\u00a01111\u00a01111\u00a01111"; }),
      with([](auto& c) { c.number = " 4111 1111\n1111 1111 "; }),
      with([](auto& c) { c.number = "4111-1111-1111-1111"; c.expected = kCardNumber; }),
      with([](auto& c) { c.number = std::string(11, '4'); c.expected = kCardNumber; }),
      with([](auto& c) { c.number = std::string(12, '4'); }),
      with([](auto& c) { c.number = std::string(32, '4'); }),
      with([](auto& c) { c.number = std::string(33, '4'); c.expected = kCardNumber; }),
      with([](auto& c) { c.number = "４１１１４１１１４１１１４１１１"; c.expected = kCardNumber; }),  // full-width
      with([](auto& c) { c.number = "٤١١١٤١١١٤١١١٤١١١"; c.expected = kCardNumber; }),  // Arabic-Indic
      with([](auto& c) { c.number = ""; c.expected = kCardNumber; }),
      with([](auto& c) { c.expiration = " 12/29 "; }),
      with([](auto& c) { c.expiration = "12/00"; }),
      with([](auto& c) { c.expiration = "01/99"; }),
      with([](auto& c) { c.expiration = "1/29"; c.expected = kExpiration; }),
      with([](auto& c) { c.expiration = "00/29"; c.expected = kExpiration; }),
      with([](auto& c) { c.expiration = "13/29"; c.expected = kExpiration; }),
      with([](auto& c) { c.expiration = "12-29"; c.expected = kExpiration; }),
      with([](auto& c) { c.expiration = "12/2029"; c.expected = kExpiration; }),
      with([](auto& c) { c.expiration = "1a/29"; c.expected = kExpiration; }),
      with([](auto& c) { c.expiration = "12/ab"; c.expected = kExpiration; }),
      with([](auto& c) { c.expiration = "１2/29"; c.expected = kExpiration; }),
      with([](auto& c) { c.cvv = "1234"; }),
      with([](auto& c) { c.cvv = "12"; c.expected = kCvv; }),
      with([](auto& c) { c.cvv = "12345"; c.expected = kCvv; }),
      with([](auto& c) { c.cvv = " 123"; c.expected = kCvv; }),
      with([](auto& c) { c.cvv = "123 "; c.expected = kCvv; }),
      with([](auto& c) { c.cvv = "12a"; c.expected = kCvv; }),
      with([](auto& c) { c.pin = "0"; }),
      with([](auto& c) { c.pin = std::string(32, '9'); }),
      with([](auto& c) { c.pin = std::string(33, '9'); c.expected = kPin; }),
      with([](auto& c) { c.pin = ""; c.expected = kPin; }),
      with([](auto& c) { c.pin = "12 4"; c.expected = kPin; }),
      with([](auto& c) { c.name = "   "; c.expected = kCardMain; }),
      with([](auto& c) { c.name = std::string(121, 'n'); c.expected = kCardMain; }),
      with([](auto& c) { c.holder = ""; c.expected = kCardMain; }),
      with([](auto& c) { c.holder = " " + std::string(2048, 'h') + " "; }),
      with([](auto& c) { c.holder = std::string(2049, 'h'); c.expected = kCardMain; }),
      with([](auto& c) { c.name = ""; c.number = "x"; c.expected = kCardMain; }),  // order of checks
      with([](auto& c) { c.number = "x"; c.expiration = "x"; c.cvv = "x"; c.pin = "x"; c.expected = kCardNumber; }),
      with([](auto& c) { c.expiration = "x"; c.cvv = "x"; c.pin = "x"; c.expected = kExpiration; }),
      with([](auto& c) { c.cvv = "x"; c.pin = "x"; c.expected = kCvv; }),
  };
  for (const auto& c : cases) {
    // The brackets and bars make blanks at the ends of a field visible. The holder is shown by its
    // size because some rows hold over 2000 letters.
    EXPECT_EQ(verdict(validate_bank_card(c.name, c.holder, c.number, c.expiration, c.cvv, c.pin)), c.expected)
        << "[" << c.name << "|" << c.holder.size() << "|" << c.number << "|" << c.expiration << "|" << c.cvv << "|"
        << c.pin << "]";
  }
}

TEST(CredentialRules, SecureNote) {
  // The content is not trimmed, so a lone space counts as content, whereas a name made only of
  // white space is refused.
  EXPECT_EQ(verdict(validate_secure_note(" Nota ", " ")), "");
  EXPECT_EQ(verdict(validate_secure_note("Nota", "")), kNoteContent);
  EXPECT_EQ(verdict(validate_secure_note("Nota", std::string(65536, 'c'))), "");
  EXPECT_EQ(verdict(validate_secure_note("Nota", std::string(65537, 'c'))), kNoteContent);
  // U+2028 LINE SEPARATOR is white space, so the name is blank once trimmed. The content is
  // invalid as well, which shows that the name is judged first.
  EXPECT_EQ(verdict(validate_secure_note("\u2028", "")), kNoteName);
  EXPECT_EQ(verdict(validate_secure_note(std::string(121, 'n'), "c")), kNoteName);
}

// remove_whitespace drops white space anywhere in the text, not just at its ends. digits_only
// keeps ASCII digits alone: the Arabic-Indic four is a decimal digit to Unicode, yet it is dropped
// along with the letter and the hyphen.
TEST(CredentialRules, FilterTexts) {
  EXPECT_EQ(remove_whitespace("\u00a0a b\tc\u3000d\u2029").view(), "abcd");
  EXPECT_EQ(remove_whitespace("a-b").view(), "a-b");
  EXPECT_EQ(digits_only("4111 ٤ 1a2-3\u00a0").view(), "4111123");
  EXPECT_EQ(digits_only("").view(), "");
}

// The stars are a fixed prefix, so the mask does not tell how long the number is.
TEST(CredentialRules, MaskKeepsThreeGroupsAndTheLastFourDigits) {
  EXPECT_EQ(mask_card_number("4111 1111 1111 1234").view(), "**** **** **** 1234");
  // 35 digits, more than the validator allows: masking does not depend on the number being valid.
  EXPECT_EQ(mask_card_number(std::string(31, '1') + "9876").view(), "**** **** **** 9876");
  // With fewer than four digits all of them are shown, and with none the prefix keeps its trailing
  // space.
  EXPECT_EQ(mask_card_number("12-3").view(), "**** **** **** 123");
  EXPECT_EQ(mask_card_number("").view(), "**** **** **** ");
  EXPECT_EQ(mask_card_number("no digits").view(), "**** **** **** ");
}

TEST(CredentialRules, ResolveFolderId) {
  testing::FakeRandomSource random;
  testing::FakeUtcClock clock;
  const std::vector<VaultFolder> folders = {VaultFolder::create(random, clock, "Uno"),
                                            VaultFolder::create(random, clock, "Dos")};
  const Uuid second = folders[1].id;
  std::string upper = second.to_string();
  // std::toupper is undefined for negative values other than EOF, and a plain char may be
  // negative, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The star opens the Result; what remains is an optional, where nullopt means "in no folder". A
  // missing or blank text is thus a success, not an error.
  EXPECT_EQ(*resolve_folder_id(folders, std::nullopt), std::nullopt);
  EXPECT_EQ(*resolve_folder_id(folders, " \t\u00a0"), std::nullopt);
  EXPECT_EQ(*resolve_folder_id(folders, ""), std::nullopt);
  EXPECT_EQ(*resolve_folder_id(folders, second.to_string()), second);
  EXPECT_EQ(*resolve_folder_id(folders, " " + second.to_string() + "\n"), second);
  EXPECT_EQ(*resolve_folder_id(folders, upper), second);
  EXPECT_EQ(*resolve_folder_id(folders, "{" + second.to_string() + "}"), second);
  // The first text is no UUID at all; the second is well formed but belongs to neither folder.
  // Both answer the same error kind.
  for (const std::string text : {"not-a-uuid", "00000000-0000-4000-8000-000000000000"}) {
    const auto resolved = resolve_folder_id(folders, text);
    ASSERT_FALSE(resolved) << text;
    EXPECT_EQ(resolved.error().kind(), AppErrorKind::FolderNotFound);
  }
}

class CredentialOverviewTest : public ::testing::Test {
 protected:
  testing::FakeRandomSource random;
  testing::FakeUtcClock clock;
};

TEST_F(CredentialOverviewTest, CarriesNoSecretAndAgreesWithTheKind) {
  Credential web = Credential::new_web(random, clock, "Correo", "https://mail", "ana", "s3cret-pass", "trabajo",
                                       Uuid::new_v4(random), true);
  auto& data = std::get<WebCredentialData>(web.data);
  // `data` refers into `web`, so these entries are part of the credential summarised below. The
  // overview gives their number only, not the old passwords.
  for (int i = 0; i < 3; ++i) data.password_history.push_back(PasswordHistoryEntry::create(random, "old", {}));

  const CredentialOverview o = summarize_credential(web, clock);
  EXPECT_EQ(o.kind(), CredentialKind::Web);
  EXPECT_EQ(o.id(), web.id);
  EXPECT_EQ(o.name(), "Correo");
  EXPECT_EQ(o.owner_label(), "Solo tú");
  // Seven characters in eight bytes, as "ú" takes two.
  EXPECT_EQ(o.owner_label().size(), 8u);
  EXPECT_TRUE(o.is_favorite());
  EXPECT_EQ(o.url(), "https://mail");
  EXPECT_EQ(o.username(), "ana");
  EXPECT_EQ(o.description(), "trabajo");
  EXPECT_EQ(o.folder_id(), data.folder_id);
  EXPECT_EQ(o.password_history_count(), 3u);
  // Fields that belong to another kind answer empty rather than failing, so a caller may read them
  // without looking at the kind first.
  EXPECT_EQ(o.cardholder_name(), "");
  EXPECT_EQ(o.masked_card_number(), "");
  EXPECT_EQ(o.expiration(), "");

  const Credential card = Credential::new_bank_card(random, clock, "Visa", "Ana", "4111 1111 1111 4321", "12/29",
                                                    "999", "8765", false);
  const CredentialOverview c = summarize_credential(card, clock);
  EXPECT_EQ(c.kind(), CredentialKind::BankCard);
  EXPECT_EQ(c.name(), "Visa");
  EXPECT_EQ(c.owner_label(), "Solo tú");
  EXPECT_FALSE(c.is_favorite());
  EXPECT_EQ(c.cardholder_name(), "Ana");
  EXPECT_EQ(c.masked_card_number(), "**** **** **** 4321");
  EXPECT_EQ(c.expiration(), "12/29");
  EXPECT_EQ(c.url(), "");
  EXPECT_EQ(c.folder_id(), std::nullopt);

  const Uuid folder = Uuid::new_v4(random);
  const Credential note = Credential::new_secure_note(random, clock, "Nota", "contenido", folder, false);
  const CredentialOverview n = summarize_credential(note, clock);
  EXPECT_EQ(n.kind(), CredentialKind::SecureNote);
  EXPECT_EQ(n.name(), "Nota");
  EXPECT_EQ(n.owner_label(), "Solo tú");
  EXPECT_EQ(n.folder_id(), folder);
  EXPECT_EQ(n.description(), "");

  // A copy owns its texts.
  CredentialOverview copy = c;
  EXPECT_EQ(copy, c);
  copy = o;
  EXPECT_EQ(copy.url(), "https://mail");
  // Assigning `o` to the copy must leave the object it was first copied from untouched.
  EXPECT_EQ(c.masked_card_number(), "**** **** **** 4321");
}

TEST_F(CredentialOverviewTest, RecentIsMeasuredToTheNanosecond) {
  Credential note = Credential::new_secure_note(random, clock, "Nota", "c", std::nullopt, false);
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  // 604,800 seconds are seven days (7 × 86,400). The limit itself is still recent, and one
  // nanosecond more is not. A negative age counts as recent.
  const struct {
    nanoseconds after_creation;
    bool recent;
  } cases[] = {
      {seconds(0), true},
      {seconds(604'800), true},
      {seconds(604'800) + nanoseconds(1), false},
      {seconds(604'801), false},
      {-seconds(3600), true},  // created "in the future": a clock set back
  };
  // The offsets are added to this reading, so it must equal the note's creation time: were the
  // fake clock to move in between, the case exactly at the limit would fail.
  const auto created = clock.now();
  for (const auto& c : cases) {
    clock.set(created + std::chrono::duration_cast<std::chrono::system_clock::duration>(c.after_creation));
    EXPECT_EQ(summarize_credential(note, clock).is_recent(), c.recent) << c.after_creation.count();
  }
  // The nanosecond case through the instants themselves, since the system clock may be coarser.
  const UtcInstant at = note.created_at;
  EXPECT_TRUE(is_recent_credential(at, UtcInstant{at.seconds + 604'800, at.nanos}));
  EXPECT_FALSE(is_recent_credential(at, UtcInstant{at.seconds + 604'800, at.nanos + 1}));
  // Across a second boundary: 604,800 s and 1 ns, then exactly 604,800 s.
  EXPECT_FALSE(is_recent_credential(UtcInstant{at.seconds, 999'999'999}, UtcInstant{at.seconds + 604'801, 0}));
  // Equal nanoseconds cancel out, leaving the limit itself. Comparing whole seconds alone could
  // not tell the two kinds of case apart.
  EXPECT_TRUE(is_recent_credential(UtcInstant{at.seconds, 999'999'999}, UtcInstant{at.seconds + 604'800, 999'999'999}));
}

}  // namespace
}  // namespace quillora
