/*
 * Checks how web passwords are judged, one credential at a time by their characters through
 * weak_finding, and across a whole vault through audit, which also groups passwords that are
 * shared. Credentials are built in memory with a fake random source and clock, while the hasher is
 * the real OpenSSL one. Both kinds of finding have the same shape, so a test reads the reasons and
 * the reuse count to tell them apart. Cards and notes are mixed in to show that they take no part.
 */
#include "application/use_cases/security_audit_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"
#include "infrastructure/crypto/openssl_sha256_hasher.hpp"

namespace quillora {
namespace {

using Reasons = std::vector<std::string_view>;

// The builders take only what the tests vary and fix the rest, so a difference between two
// findings comes from the arguments given.
class SecurityAuditServiceTest : public ::testing::Test {
 protected:
  Credential web(std::string_view name, std::string_view password, std::string_view username = "ana") {
    return Credential::new_web(random_, clock_, SecretString(name), SecretString("https://example.com"),
                               SecretString(username), SecretString(password), SecretString(""), std::nullopt, false);
  }
  // The one value serves as both CVV and PIN, so two cards built alike share each of their
  // secrets.
  Credential card(std::string_view pin) {
    return Credential::new_bank_card(random_, clock_, SecretString("Tarjeta"), SecretString("Ana"),
                                     SecretString("4111 1111 1111 1111"), SecretString("12/29"), SecretString(pin),
                                     SecretString(pin), false);
  }
  Credential note(std::string_view content) {
    return Credential::new_secure_note(random_, clock_, SecretString("Nota"), SecretString(content), std::nullopt,
                                       false);
  }
  // Keeps the given order, so a credential's place in the list is its index in the vault.
  Vault vault_of(std::vector<Credential> credentials) {
    Vault vault = Vault::create(random_, clock_);
    vault.credentials = std::move(credentials);
    return vault;
  }
  // A password without a finding gives an empty list, which is how the table below writes a strong
  // one.
  Reasons reasons_of(std::string_view password) {
    const auto finding = service_.weak_finding(web("w", password));
    return finding ? finding->reasons : Reasons{};
  }

  testing::FakeRandomSource random_;
  testing::FakeUtcClock clock_;
  OpenSslSha256Hasher hasher_;
  // Must stay below hasher_: members are initialised in the order they are declared.
  SecurityAuditService service_{hasher_};
};

// Length is counted in characters: "ñandú1A" has 7 in 9 bytes and is too short, while one more
// digit makes it 8 and long enough.
TEST_F(SecurityAuditServiceTest, JudgesPasswordsByTheirCharacters) {
  // Vectors compare element by element, so the order of the reasons is checked too: length, upper
  // case, lower case, number, symbol.
  const Reasons all = {"TOO_SHORT", "MISSING_UPPERCASE", "MISSING_LOWERCASE", "MISSING_NUMBER", "MISSING_SYMBOL"};
  struct Case {
    std::string_view password;
    Reasons reasons;
  };
  const Case cases[] = {
      {"", all},
      {"Abcdef1!", {}},
      {"Abcde1!", {"TOO_SHORT"}},  // 7 characters
      // Accented capitals are upper case and alphabetic.
      {"ÁÉÍÓÚÑÜ", {"TOO_SHORT", "MISSING_LOWERCASE", "MISSING_NUMBER", "MISSING_SYMBOL"}},
      // Eight characters, not bytes: two-byte letters do not make a short password long.
      {"ñandú1A", {"TOO_SHORT", "MISSING_SYMBOL"}},
      {"ñandú12A", {"MISSING_SYMBOL"}},
      // A blank is the symbol.
      {"Abc 1234", {}},
      // An Arabic-Indic digit is no number, and being numeric it is no symbol either.
      {"Abcdefg\u0663", {"MISSING_NUMBER", "MISSING_SYMBOL"}},
      {"Abcdefg\u0663!", {"MISSING_NUMBER"}},
      // Full-width letters count as upper and lower case.
      {"\uFF21\uFF42cdef1!", {}},
      // Emoji are symbols; letters of any script are letters.
      {"abcdefg1😀", {"MISSING_UPPERCASE"}},
      {"Пароль12", {"MISSING_SYMBOL"}},
      {"ABCDEFGH", {"MISSING_LOWERCASE", "MISSING_NUMBER", "MISSING_SYMBOL"}},
      {"12345678", {"MISSING_UPPERCASE", "MISSING_LOWERCASE", "MISSING_SYMBOL"}},
      // Judged as stored: the surrounding blanks are not trimmed away.
      {" abc ", {"TOO_SHORT", "MISSING_UPPERCASE", "MISSING_NUMBER"}},
  };
  for (const auto& c : cases) EXPECT_EQ(reasons_of(c.password), c.reasons) << c.password;
}

TEST_F(SecurityAuditServiceTest, WeakFindingCopiesTheCredentialsIdentity) {
  const Credential credential = web("Correo", "abc", "ana@example.com");
  const auto finding = service_.weak_finding(credential);
  ASSERT_TRUE(finding.has_value());
  EXPECT_EQ(finding->credential_id, credential.id);
  EXPECT_EQ(finding->name.view(), "Correo");
  EXPECT_EQ(finding->username.view(), "ana@example.com");
  // A weak finding speaks for its own credential only, so it counts one.
  EXPECT_EQ(finding->reuse_count, 1u);
  // A card or a note gives no finding, however short its secret.
  EXPECT_FALSE(service_.weak_finding(card("1")).has_value());
  EXPECT_FALSE(service_.weak_finding(note("x")).has_value());
}

TEST_F(SecurityAuditServiceTest, ReportsEachMemberOfAReuseGroupInVaultOrder) {
  const std::string_view strong = "Str0ng-Passw0rd";
  // Only a, c and e share a password. The second differs from them in case alone, and the note
  // holds the same text but is no web credential.
  Vault vault = vault_of({web("a", strong), web("b", "Str0ng-PASSW0RD"), web("c", strong), card("1234"),
                          web("d", "Otra-Cl4ve!"), web("e", strong), note("Str0ng-Passw0rd")});
  const SecurityAuditReport report = service_.audit(vault);

  // Seven credentials less the card and the note.
  EXPECT_EQ(report.analyzed_credentials, 5u);
  EXPECT_TRUE(report.weak_credentials.empty());
  ASSERT_EQ(report.reused_credentials.size(), 3u);
  // Indexes in the whole vault, where the card at 3 also takes a place.
  const std::size_t positions[] = {0, 2, 5};
  for (std::size_t i = 0; i < 3; ++i) {
    const AuditFinding& finding = report.reused_credentials[i];
    EXPECT_EQ(finding.credential_id, vault.credentials[positions[i]].id);
    EXPECT_EQ(finding.reasons, Reasons{"REUSED_PASSWORD"});
    // Each member carries the size of its group, itself included.
    EXPECT_EQ(finding.reuse_count, 3u);
  }
}

TEST_F(SecurityAuditServiceTest, KeepsGroupsTogetherAndTellsBlanksAndCaseApart) {
  // Two groups interleave here, a with e and b with d. A trailing blank keeps c apart and lower
  // case keeps f apart, so neither is reported.
  Vault vault = vault_of({web("a", "Clave-Uno-1"), web("b", "Clave-Dos-2"), web("c", "Clave-Uno-1 "),
                          web("d", "Clave-Dos-2"), web("e", "Clave-Uno-1"), web("f", "clave-uno-1")});
  const SecurityAuditReport report = service_.audit(vault);

  std::vector<std::string> names;
  std::vector<std::uint64_t> counts;
  for (const auto& finding : report.reused_credentials) {
    names.emplace_back(finding.name.view());
    counts.push_back(finding.reuse_count);
  }
  // Groups in the order of their first member.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "e", "b", "d"}));
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{2, 2, 2, 2}));
}

// An empty password is compared like any other, so two of them form a group, and each also fails
// all five character rules.
TEST_F(SecurityAuditServiceTest, EmptyPasswordsAreBothWeakAndReused) {
  Vault vault = vault_of({web("a", ""), web("b", "Fuerte-123"), web("c", "")});
  const SecurityAuditReport report = service_.audit(vault);

  EXPECT_EQ(report.analyzed_credentials, 3u);
  ASSERT_EQ(report.weak_credentials.size(), 2u);
  EXPECT_EQ(report.weak_credentials[0].name.view(), "a");
  EXPECT_EQ(report.weak_credentials[1].name.view(), "c");
  EXPECT_EQ(report.weak_credentials[1].reasons.size(), 5u);
  // Stays at one in the weak list, though the same credential counts two in the reuse list below.
  EXPECT_EQ(report.weak_credentials[1].reuse_count, 1u);
  ASSERT_EQ(report.reused_credentials.size(), 2u);
  EXPECT_EQ(report.reused_credentials[0].name.view(), "a");
  EXPECT_EQ(report.reused_credentials[1].name.view(), "c");
  EXPECT_EQ(report.reused_credentials[1].reuse_count, 2u);
}

TEST_F(SecurityAuditServiceTest, CardsAndNotesAreNeverCountedOrReported) {
  // Weak and shared "passwords" everywhere, but none of them in a web credential.
  Vault vault = vault_of({card("1"), card("1"), note("a"), note("a")});
  // Equality with a default report covers the analysed count and both lists at once. An empty
  // vault gives the same report.
  EXPECT_EQ(service_.audit(vault), SecurityAuditReport{});
  EXPECT_EQ(service_.audit(vault_of({})), SecurityAuditReport{});
}

}  // namespace
}  // namespace quillora
