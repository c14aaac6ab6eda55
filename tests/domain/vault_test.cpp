/*
 * Pins the values a new folder and a new vault start with, both built from a fake random source
 * and a fake clock.
 */
#include "domain/vault.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"

namespace quillora {
namespace {

TEST(Vault, NewRecordsTakeOneClockReadingAndTheDefaults) {
  testing::FakeRandomSource random;
  testing::FakeUtcClock clock;

  const VaultFolder folder = VaultFolder::create(random, clock, "Work");
  EXPECT_EQ(folder.name, SecretString("Work"));
  EXPECT_EQ(folder.created_at, folder.updated_at);
  // In the 8-4-4-4-12 text form of a UUID, index 14 follows 8 + 1 + 4 + 1 characters and holds the
  // version digit.
  EXPECT_EQ(folder.id.to_string()[14], '4');

  const Vault vault = Vault::create(random, clock);
  EXPECT_NE(vault.id, folder.id);
  EXPECT_EQ(vault.payload_version, 3);
  EXPECT_EQ(vault.created_at, vault.updated_at);
  EXPECT_EQ(vault.settings, (VaultSettings{false, 45, false}));
  EXPECT_EQ(vault.profile, UserProfile{});
  EXPECT_FALSE(vault.profile.avatar_data_url.has_value());
  EXPECT_TRUE(vault.folders.empty());
  EXPECT_TRUE(vault.credentials.empty());
}

}  // namespace
}  // namespace quillora
