/*
 * Checks how credentials are made and duplicated, with random bytes and time supplied by fakes.
 * The constructors take the identifier from the random source and the times from the clock, so the
 * fixture's set time can be compared exactly. Duplication is checked by changing a source
 * credential, moving the clock on and then comparing the copy with the source part by part.
 */
#include "domain/credential.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"

namespace quillora {
namespace {

// A new fixture is made for each test, so bytes drawn or time advanced in one test do not reach
// another.
class CredentialTest : public ::testing::Test {
 protected:
  testing::FakeRandomSource random;
  // Nanoseconds since 1970, which is 2024-05-01 08:00:00 UTC and 480516700 ns. The uneven fraction
  // shows whether the full precision survives into the file text. The clock stands still until
  // advance() is called.
  testing::FakeUtcClock clock{std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'714'550'400'480'516'700))};
};

TEST_F(CredentialTest, ConstructorsGiveAFreshV4IdentifierAndOneClockReading) {
  const Uuid folder = *Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  const Credential credentials[] = {
      Credential::new_web(random, clock, "Mail", "https://mail.example", "ana", "pw", "personal", folder, true),
      Credential::new_bank_card(random, clock, "Visa", "ANA", "4111", "12/30", "123", "0000", false),
      Credential::new_secure_note(random, clock, "Note", "text", std::nullopt, false),
  };
  for (const Credential& c : credentials) {
    const std::string id = c.id.to_string();
    // Place 14 of the hyphenated form is the version digit; place 19, checked next, is the variant
    // digit, whose two top bits are 10 and which is therefore 8, 9, a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    EXPECT_EQ(c.created_at, c.updated_at);
    EXPECT_EQ(c.created_at.to_file_text(), "2024-05-01T08:00:00.480516700Z");
  }
  EXPECT_NE(credentials[0].id, credentials[1].id);

  // std::get throws if the credential holds another kind, so the access checks the kind as well.
  const auto& web = std::get<WebCredentialData>(credentials[0].data);
  EXPECT_TRUE(web.password_history.empty());
  EXPECT_EQ(web.folder_id, folder);
  EXPECT_EQ(web.description, SecretString("personal"));
  EXPECT_TRUE(credentials[0].favorite);
  EXPECT_EQ(credentials[1].kind(), CredentialKind::BankCard);
  EXPECT_EQ(std::get<BankCardData>(credentials[1].data).pin, SecretString("0000"));
  EXPECT_EQ(credentials[2].kind(), CredentialKind::SecureNote);
}

TEST_F(CredentialTest, DuplicateCopiesEverythingButIdentityTimesAndHistory) {
  const Uuid folder = *Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  Credential source = Credential::new_web(random, clock, "Mail", "https://mail.example", "ana", "pw3", "d", folder, true);
  auto& history = std::get<WebCredentialData>(source.data).password_history;
  for (const char* old : {"pw0", "pw1", "pw2"}) {
    history.push_back(PasswordHistoryEntry::create(random, old, UtcInstant::now(clock)));
  }
  // A full copy taken before the duplication, to show that the source and its history are left
  // alone.
  const Credential before = source;
  // Without this step the copy would get the same times as its source, and the check that they
  // differ could not succeed.
  clock.advance(std::chrono::seconds(5));

  const Credential copy = Credential::duplicate(random, clock, source);
  EXPECT_EQ(source, before);
  EXPECT_NE(copy.id, source.id);
  EXPECT_EQ(copy.created_at, copy.updated_at);
  EXPECT_NE(copy.created_at, source.created_at);
  EXPECT_EQ(copy.name, source.name);
  EXPECT_EQ(copy.favorite, true);
  // Built from the source with just the history emptied, so every other field that the comparison
  // covers must have been copied, including fields added later.
  WebCredentialData expected = std::get<WebCredentialData>(source.data);
  expected.password_history.clear();
  EXPECT_EQ(std::get<WebCredentialData>(copy.data), expected);

  // Cards and notes have no password history, so their data must be equal as a whole.
  const Credential card = Credential::new_bank_card(random, clock, "Visa", "ANA", "4111", "12/30", "123", "0000", false);
  const Credential card_copy = Credential::duplicate(random, clock, card);
  EXPECT_EQ(card_copy.data, card.data);
  EXPECT_NE(card_copy.id, card.id);

  const Credential note = Credential::new_secure_note(random, clock, "Note", "text", folder, true);
  const Credential note_copy = Credential::duplicate(random, clock, note);
  EXPECT_EQ(note_copy.data, note.data);
  EXPECT_EQ(note_copy.favorite, true);
  EXPECT_NE(note_copy.id, note.id);
}

}  // namespace
}  // namespace quillora
