/*
 * Checks unlocking through a Windows Hello prompt, and turning that on and off, with the prompt,
 * stored material, folder and watcher all faked. Turning it on stores the open session's vault id
 * and key. Unlocking prompts, loads that material, opens the file with the key and accepts it only
 * if the vault id matches too. Quick unlocks are counted until the master password is needed
 * again. If a later step such as the save or the watcher fails, the vault must stay locked.
 */
#include <gtest/gtest.h>

#include "fakes/vault_service_fixture.hpp"

namespace quillora {
namespace {

using testing::VaultServiceFixture;

constexpr const char* kPassword = VaultServiceFixture::kPassword;
constexpr const char* kUnlockPrompt = "Confirma tu identidad para desbloquear Quillora";

// For failed results only: it asks for the error without testing whether the call succeeded.
AppErrorKind error_of(const auto& result) { return result.error().kind(); }

// A vault with quick unlock turned on, left locked.
SessionInfo locked_with_windows_hello(VaultServiceFixture& f) {
  const SessionInfo info = f.create_unlocked();
  // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions that
  // return void.
  EXPECT_TRUE(f.service.set_windows_hello_enabled(true));
  EXPECT_TRUE(f.service.lock_vault());
  // Forgets the calls made during setup, so the counts in a test start from the locked vault.
  f.windows_hello->clear_calls();
  f.repository->clear_calls();
  return info;
}

TEST(WindowsHelloUnlock, RefusesBeforeAnyPromptWithoutAFileOrWithAnOpenSession) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::VaultNotFound);
  f.create_unlocked();
  ASSERT_TRUE(f.service.set_windows_hello_enabled(true));
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::VaultAlreadyUnlocked);
  // Covers the enabling as well: turning quick unlock on is not counted under verify_user.
  EXPECT_EQ(f.windows_hello->count("verify_user"), 0);
}

TEST(WindowsHelloUnlock, OpensWithTheStoredKeyAndCountsOneUse) {
  VaultServiceFixture f;
  const SessionInfo created = locked_with_windows_hello(f);
  // Sets the unlock time apart from the creation time, so unlocked_at cannot pass by repeating the
  // old value.
  f.utc_clock->advance(std::chrono::minutes(3));

  const auto info = f.service.unlock_vault_with_windows_hello();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->vault_id, created.vault_id);
  EXPECT_EQ(info->unlocked_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(f.service.get_vault_status()->session, *info);
  EXPECT_EQ(f.windows_hello->prompts.back(), kUnlockPrompt);
  EXPECT_EQ(f.windows_hello->uses, 1);
  EXPECT_EQ(f.windows_hello->count("store_unlock_material"), 0) << "the count is not reset by a quick unlock";
  // The payload is already at the current version, so opening it gives no reason to write.
  EXPECT_EQ(f.repository->count("save"), 0);
  EXPECT_FALSE(f.watcher->running()) << "a local vault is not watched";

  // The session holds a working key: a change seals and saves under it.
  ASSERT_TRUE(f.service.create_folder("Trabajo"));
  ASSERT_TRUE(f.service.lock_vault());
  // The file sealed after a quick unlock must still open with the master password, which shows
  // that both ways lead to the same key.
  EXPECT_EQ(f.service.unlock_vault(kPassword)->vault_id, created.vault_id);
}

TEST(WindowsHelloUnlock, NinthUseAsksForTheMasterPasswordWhichResetsTheCount) {
  VaultServiceFixture f;
  locked_with_windows_hello(f);
  // Nine quick unlocks pass, with i from 0 to 8, and the tenth attempt is the one refused.
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(f.service.unlock_vault_with_windows_hello()) << i;
    ASSERT_TRUE(f.service.lock_vault());
  }
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::MasterPasswordReminderRequired);
  // Still nine after ten attempts: the reminder is raised before the stored material is read.
  EXPECT_EQ(f.windows_hello->count("load_unlock_material"), 9);

  ASSERT_TRUE(f.service.unlock_vault(kPassword));
  ASSERT_TRUE(f.service.lock_vault());
  EXPECT_TRUE(f.service.unlock_vault_with_windows_hello());
}

// The material can fail in two ways, each with its own error: its key does not open the file, or
// the file opens but holds a vault with another id.
TEST(WindowsHelloUnlock, MaterialThatDoesNotFitTheFileIsRefusedAfterThePrompt) {
  VaultServiceFixture f;
  locked_with_windows_hello(f);
  const auto stored = f.windows_hello->stored;

  // The vault was made anew since quick unlock was turned on: another salt, another key.
  f.folder->vault_file.reset();
  // The spare copies go as well, so nothing of the first vault is left when the second is made.
  f.folder->bak_file.reset();
  f.folder->backups.clear();
  f.create_unlocked();
  ASSERT_TRUE(f.service.lock_vault());
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::SyncReauthenticationRequired);
  EXPECT_EQ(f.windows_hello->prompts.size(), 1u);

  // A file that opens under the material but holds another vault.
  f.windows_hello->stored->vault_id = Uuid::new_v4(*f.random);
  // Takes the key of the new file, so decryption succeeds and only the vault id is left to
  // disagree.
  f.windows_hello->stored->key = f.cipher->open_with_password(*f.folder->vault_file, kPassword)->key;
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::WindowsHelloUnavailable);

  f.windows_hello->fail("verify_user", AppErrorKind::WindowsHelloFailed);
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::WindowsHelloFailed);
  // The two loads belong to the two mismatches above; the failed prompt added none.
  EXPECT_EQ(f.windows_hello->count("load_unlock_material"), 2) << "a cancelled prompt reads no material";
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
}

TEST(WindowsHelloUnlock, SavesAnOlderPayloadAndWatchesAVaultInOneDrive) {
  VaultServiceFixture f;
  const SessionInfo created = locked_with_windows_hello(f);
  {
    // Reseals the saved vault as version 2 under the stored key, so a quick unlock can open it and
    // then finds a payload to bring up to date.
    Vault old = f.saved_vault();
    old.payload_version = 2;
    f.folder->vault_file = *f.cipher->seal(old, f.windows_hello->stored->key);
  }
  f.folder->onedrive = true;

  // The two failures are tried in turn, first the save and then the watcher. Either one must leave
  // no session behind, although the prompt and the decryption went well.
  f.repository->fail("save", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::StorageFailure);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
  EXPECT_FALSE(f.watcher->running());

  f.repository->clear_failure("save");
  f.watcher->fail("start", AppErrorKind::SyncWatcherFailure);
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::SyncWatcherFailure);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);

  f.watcher->clear_failure("start");
  // With both failures cleared the same stored material still works, so the refused attempts did
  // no lasting harm to it.
  ASSERT_EQ(f.service.unlock_vault_with_windows_hello()->vault_id, created.vault_id);
  EXPECT_EQ(f.saved_vault().payload_version, CURRENT_PAYLOAD_VERSION);
  EXPECT_EQ(f.watcher->watched, "/onedrive/Documents/.quillora/vault.quillora");
}

TEST(SetWindowsHelloEnabled, TurnsOnWithTheSessionKeyAndOffWithOrWithoutASession) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.set_windows_hello_enabled(true)), AppErrorKind::VaultLocked);
  EXPECT_EQ(f.windows_hello->count("enable"), 0);
  const SessionInfo info = f.create_unlocked();

  f.windows_hello->fail("enable", AppErrorKind::WindowsHelloFailed);
  EXPECT_EQ(error_of(f.service.set_windows_hello_enabled(true)), AppErrorKind::WindowsHelloFailed);
  // A refused prompt must not leave material behind that a later unlock could use.
  EXPECT_FALSE(f.windows_hello->stored.has_value());
  f.windows_hello->clear_failure("enable");

  ASSERT_TRUE(f.service.set_windows_hello_enabled(true));
  ASSERT_TRUE(f.windows_hello->stored.has_value());
  EXPECT_EQ(f.windows_hello->stored->vault_id, info.vault_id);
  // The stored key is the one the master password yields for this file, not a separate key.
  EXPECT_EQ(f.windows_hello->stored->key.key, f.cipher->open_with_password(*f.folder->vault_file, kPassword)->key.key);
  // Of the three attempts so far only the successful one asked for the status.
  EXPECT_EQ(f.windows_hello->count("status"), 1);

  // Turning on again prompts again and starts the count anew.
  f.windows_hello->uses = 4;
  ASSERT_TRUE(f.service.set_windows_hello_enabled(true));
  EXPECT_EQ(f.windows_hello->uses, 0);

  // Here a failed status query is returned as an error, whereas the settings view reads it as off.
  f.windows_hello->fail("status", AppErrorKind::WindowsHelloUnavailable);
  EXPECT_EQ(error_of(f.service.set_windows_hello_enabled(true)), AppErrorKind::WindowsHelloUnavailable);
  f.windows_hello->clear_failure("status");

  // Turning off needs no session: the material goes even from a locked vault (the command's
  // settings answer then says VaultLocked).
  ASSERT_TRUE(f.service.lock_vault());
  ASSERT_TRUE(f.service.set_windows_hello_enabled(false));
  EXPECT_EQ(f.windows_hello->count("disable"), 1);
  EXPECT_FALSE(f.windows_hello->stored.has_value());

  ASSERT_TRUE(f.service.unlock_vault(kPassword));
  ASSERT_TRUE(f.service.set_windows_hello_enabled(true));
  // The error from the port is passed on, and the same call succeeds once the failure is cleared.
  f.windows_hello->fail("disable", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.set_windows_hello_enabled(false)), AppErrorKind::StorageFailure);
  f.windows_hello->clear_failure("disable");
  ASSERT_TRUE(f.service.set_windows_hello_enabled(false));
  EXPECT_FALSE(f.windows_hello->stored.has_value());
  EXPECT_TRUE(f.service.set_windows_hello_enabled(false)) << "turning off when off succeeds";
}

}  // namespace
}  // namespace quillora
