/*
 * Checks that normalize_vault_payload sets the payload version to CURRENT_PAYLOAD_VERSION, cuts a
 * long web password history down to its last five entries, and returns whether it changed the
 * vault. One vault with three credentials is built up front, and the versions in the loop work on
 * copies of it, so no round sees the changes of another.
 */
#include "domain/payload_normalization.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"

namespace quillora {
namespace {

using testing::FakeRandomSource;
using testing::FakeUtcClock;

std::vector<PasswordHistoryEntry> history(RandomSource& random, int entries) {
  std::vector<PasswordHistoryEntry> out;
  // Times out of order on purpose: trimming goes by position, never by time.
  for (int i = 0; i < entries; ++i) {
    // Entry 0 has the latest time and each later one is 60 seconds older, so a trim that dropped
    // the oldest times would remove the wrong end and fail the test.
    out.push_back(PasswordHistoryEntry::create(random, SecretString("old-" + std::to_string(i)),
                                               UtcInstant{1'700'000'000 - i * 60, 0}));
  }
  return out;
}

TEST(NormalizeVaultPayloadTest, BringsVersionToCurrentAndTrimsFromTheFront) {
  FakeRandomSource random;
  FakeUtcClock clock;
  Vault vault = Vault::create(random, clock);
  vault.credentials.push_back(Credential::new_web(random, clock, "a", "", "", "pw", "", std::nullopt, false));
  vault.credentials.push_back(Credential::new_bank_card(random, clock, "b", "", "", "", "", "", false));
  vault.credentials.push_back(Credential::new_web(random, clock, "c", "", "", "pw", "", std::nullopt, false));
  std::get<WebCredentialData>(vault.credentials[0].data).password_history = history(random, 7);
  std::get<WebCredentialData>(vault.credentials[2].data).password_history = history(random, 5);
  const auto seven = std::get<WebCredentialData>(vault.credentials[0].data).password_history;
  const auto five = std::get<WebCredentialData>(vault.credentials[2].data).password_history;

  for (std::uint16_t version : {1, 2, 3}) {
    Vault copy = vault;
    copy.payload_version = version;
    EXPECT_TRUE(normalize_vault_payload(copy)) << version;
    EXPECT_EQ(copy.payload_version, CURRENT_PAYLOAD_VERSION);
    const auto& trimmed = std::get<WebCredentialData>(copy.credentials[0].data).password_history;
    // Seven entries less the five kept means two go from the front: old-0 and old-1 are dropped,
    // old-2 to old-6 stay in order.
    EXPECT_EQ(trimmed, std::vector<PasswordHistoryEntry>(seven.begin() + 2, seven.end()));
    EXPECT_EQ(std::get<WebCredentialData>(copy.credentials[2].data).password_history, five);
    EXPECT_EQ(copy.credentials[1], vault.credentials[1]);
    EXPECT_FALSE(normalize_vault_payload(copy)) << "a second pass changes nothing";
  }

  // With five entries and the version Vault::create gave it, the vault needs no change, so the
  // result is false.
  std::get<WebCredentialData>(vault.credentials[0].data).password_history = history(random, 5);
  Vault current = vault;
  EXPECT_FALSE(normalize_vault_payload(current));
  EXPECT_EQ(current, vault);
}

}  // namespace
}  // namespace quillora
