#include <gtest/gtest.h>

#include <functional>

#include "application/use_cases/seeded_vault.hpp"
#include "fakes/vault_service_fixture.hpp"

namespace quillora {
namespace {

using testing::FakeVaultCipher;
using testing::VaultServiceFixture;

constexpr const char* kPassword = VaultServiceFixture::kPassword;
constexpr const char* kOneDrivePath = "/onedrive/Documents/.quillora/vault.quillora";

AppErrorKind error_of(const auto& result) { return result.error().kind(); }

// Another machine rewrites the vault file under the same key.
void change_elsewhere(VaultServiceFixture& f, const std::function<void(Vault&)>& change) {
  Vault vault = f.saved_vault();
  change(vault);
  auto key = f.cipher->open_with_password(*f.folder->vault_file, kPassword)->key;
  std::lock_guard lock(f.folder->mutex);
  f.folder->vault_file = *f.cipher->seal(vault, key);
}

// A vault that lives in OneDrive, unlocked, with the call logs cleared.
SessionInfo unlocked_in_onedrive(VaultServiceFixture& f) {
  const SessionInfo info = f.create_unlocked();
  EXPECT_TRUE(f.service.set_onedrive_sync(true));
  for (testing::FakePort* port : std::initializer_list<testing::FakePort*>{f.storage.get(), f.watcher.get(),
                                                                           f.repository.get(), f.cipher.get()}) {
    port->clear_calls();
  }
  return info;
}

TEST(RecoverOneDriveVault, WrongPasswordGoesBackToLocalStorage) {
  VaultServiceFixture f;
  f.create_unlocked();
  ASSERT_TRUE(f.service.lock_vault());
  EXPECT_EQ(error_of(f.service.recover_onedrive_vault("not the password")), AppErrorKind::InvalidMasterPassword);
  EXPECT_EQ(f.storage->count("use_local_storage"), 1);
  EXPECT_FALSE(f.folder->onedrive);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
}

TEST(RecoverOneDriveVault, SavesOnceWithSyncOnAndWatchesTheFile) {
  VaultServiceFixture f;
  const SessionInfo created = f.create_unlocked();
  EXPECT_EQ(error_of(f.service.recover_onedrive_vault(kPassword)), AppErrorKind::VaultAlreadyUnlocked);
  EXPECT_EQ(f.storage->count("adopt_onedrive_vault"), 0);
  ASSERT_TRUE(f.service.lock_vault());
  f.repository->clear_calls();
  f.windows_hello->clear_calls();
  f.utc_clock->advance(std::chrono::hours(2));

  const auto info = f.service.recover_onedrive_vault(kPassword);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->vault_id, created.vault_id);
  EXPECT_EQ(f.repository->count("save"), 1);
  const Vault saved = f.saved_vault();
  EXPECT_TRUE(saved.settings.allow_onedrive_sync);
  EXPECT_EQ(saved.updated_at, UtcInstant::now(*f.utc_clock));
  EXPECT_TRUE(f.folder->onedrive);
  EXPECT_EQ(f.watcher->watched, kOneDrivePath);
  EXPECT_EQ(f.storage->count("use_local_storage"), 0);
  EXPECT_TRUE(f.windows_hello->calls().empty()) << "quick unlock is not touched";
}

TEST(RecoverOneDriveVault, EveryLaterFailureUndoesTheTakeOverExceptAPoisonedPathRead) {
  const struct {
    const char* port;
    const char* operation;
    AppErrorKind error;
    bool undone;
  } cases[] = {
      {"storage", "adopt_onedrive_vault", AppErrorKind::OneDriveVaultNotFound, false},
      {"repository", "load", AppErrorKind::StorageFailure, true},
      {"cipher", "seal", AppErrorKind::CryptoFailure, true},
      {"repository", "save", AppErrorKind::StorageFailure, true},
      {"storage", "vault_path", AppErrorKind::SessionUnavailable, false},
      {"watcher", "start", AppErrorKind::SyncWatcherFailure, true},
  };
  for (const auto& c : cases) {
    VaultServiceFixture f;
    f.create_unlocked();
    ASSERT_TRUE(f.service.lock_vault());
    const std::string port = c.port;
    testing::FakePort& fake = port == "storage"      ? static_cast<testing::FakePort&>(*f.storage)
                              : port == "repository" ? static_cast<testing::FakePort&>(*f.repository)
                              : port == "cipher"     ? static_cast<testing::FakePort&>(*f.cipher)
                                                     : static_cast<testing::FakePort&>(*f.watcher);
    fake.fail(c.operation, c.error);
    EXPECT_EQ(error_of(f.service.recover_onedrive_vault(kPassword)), c.error) << c.operation;
    EXPECT_EQ(f.storage->count("use_local_storage"), c.undone ? 1 : 0) << c.operation;
    EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked) << c.operation;
  }
}

TEST(ReloadSyncedVault, TakesTheNewContentsAndEndsTheSharingWindow) {
  VaultServiceFixture f;
  const SessionInfo info = unlocked_in_onedrive(f);
  ASSERT_TRUE(f.service.set_allow_credential_sharing(true));
  ASSERT_TRUE(f.service.begin_share_session(kPassword));
  ASSERT_TRUE(f.service.get_vault_settings()->share_session_active);

  f.utc_clock->advance(std::chrono::hours(1));
  change_elsewhere(f, [&](Vault& vault) {
    vault.folders.push_back(VaultFolder::create(*f.random, *f.utc_clock, "Desde otro equipo"));
    vault.updated_at = UtcInstant::now(*f.utc_clock);
  });
  f.repository->clear_calls();

  // The change came from a write of the same generation: the session's content, in no copy beside
  // the file, goes to a backup first, and the answer says which, and when.
  const auto reloaded = f.service.reload_synced_vault();
  ASSERT_TRUE(reloaded);
  const UtcInstant now = UtcInstant::now(*f.utc_clock);
  ASSERT_EQ(f.folder->backups.size(), 1u);
  EXPECT_EQ(*reloaded, (SyncReloadResult{info.vault_id, now, false, now, f.folder->backups.back().name}));
  EXPECT_TRUE(FakeVaultCipher::contents(f.folder->backups.back().bytes).folders.empty());
  ASSERT_EQ(f.service.list_folders()->size(), 1u);
  EXPECT_EQ(f.service.list_folders()->front().name.view(), "Desde otro equipo");
  const VaultSettingsView settings = *f.service.get_vault_settings();
  EXPECT_FALSE(settings.share_session_active);
  EXPECT_FALSE(settings.share_session_expires_at.has_value());
  EXPECT_EQ(f.repository->count("save"), 0) << "the same layout is not saved again";
  EXPECT_EQ(f.service.get_vault_status()->session, info) << "key and unlock time stay";
}

TEST(ReloadSyncedVault, RefusesAnotherKeyOrVaultAndLeavesTheSessionUntouched) {
  VaultServiceFixture f;
  const SessionInfo info = unlocked_in_onedrive(f);
  ASSERT_TRUE(f.service.create_folder("Trabajo"));
  const SealedFile ours = *f.folder->vault_file;

  // Re-keyed on another machine: a new master password means a new salt and key.
  f.folder->vault_file = f.cipher->create(f.saved_vault(), "another master password")->file;
  EXPECT_EQ(error_of(f.service.reload_synced_vault()), AppErrorKind::SyncReauthenticationRequired);

  // Another vault under the same key.
  f.folder->vault_file = ours;
  change_elsewhere(f, [&](Vault& vault) {
    vault.id = Uuid::new_v4(*f.random);
    vault.folders.clear();
  });
  EXPECT_EQ(error_of(f.service.reload_synced_vault()), AppErrorKind::SyncVaultMismatch);

  EXPECT_EQ(f.service.get_vault_status()->session, info);
  ASSERT_EQ(f.service.list_folders()->size(), 1u);
  EXPECT_EQ(f.service.list_folders()->front().name.view(), "Trabajo");

  // The file it read but could not take in is never written over by this session, whatever the
  // store would say, until a reload takes a file in.
  f.repository->clear_calls();
  EXPECT_EQ(error_of(f.service.create_folder("Personal")), AppErrorKind::VaultChangedExternally);
  EXPECT_EQ(error_of(f.service.change_master_password(kPassword, "a new long master password", "a new long master password")),
            AppErrorKind::VaultChangedExternally);
  EXPECT_EQ(f.repository->count("save"), 0);
  EXPECT_EQ(f.service.list_folders()->size(), 1u) << "the refused change is not kept";
  f.folder->vault_file = ours;
  ASSERT_TRUE(f.service.reload_synced_vault());
  EXPECT_TRUE(f.service.create_folder("Personal"));
}

TEST(ReloadSyncedVault, NeedsTheFlagAndTheModeAndSavesAnOlderLayoutWithoutRollBack) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.reload_synced_vault()), AppErrorKind::VaultLocked);
  f.create_unlocked();
  EXPECT_EQ(error_of(f.service.reload_synced_vault()), AppErrorKind::OneDriveNotFound) << "flag off";
  EXPECT_EQ(f.storage->count("is_onedrive_enabled"), 0);

  ASSERT_TRUE(f.service.set_onedrive_sync(true));
  f.folder->onedrive = false;  // the mode file was lost
  EXPECT_EQ(error_of(f.service.reload_synced_vault()), AppErrorKind::OneDriveNotFound) << "mode local";
  f.folder->onedrive = true;

  change_elsewhere(f, [&](Vault& vault) {
    vault.payload_version = 2;
    vault.folders.push_back(VaultFolder::create(*f.random, *f.utc_clock, "Nueva"));
  });
  f.repository->fail("save", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.reload_synced_vault()), AppErrorKind::StorageFailure);
  EXPECT_EQ(f.service.list_folders()->size(), 1u) << "the session keeps the reloaded vault";

  f.repository->clear_failure("save");
  ASSERT_TRUE(f.service.reload_synced_vault());
  EXPECT_EQ(f.saved_vault().payload_version, CURRENT_PAYLOAD_VERSION);
}

// An older vault file, from before OneDrive was switched on (its flag off), arrives in the OneDrive
// folder and is reloaded; the person then works the switch and locks and unlocks between. At every
// step the switch shows where the vault lives, and the vault's flag follows it wherever a file is
// taken in or moved.
TEST(ReloadSyncedVault, AFileFromBeforeOneDriveKeepsTheSwitchWhereTheVaultLives) {
  VaultServiceFixture f;
  unlocked_in_onedrive(f);
  const auto shows = [&](bool onedrive) {
    const auto settings = f.service.get_vault_settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->allow_onedrive_sync, onedrive);
    EXPECT_EQ(f.folder->onedrive, onedrive);
  };
  const auto relock = [&] {
    ASSERT_TRUE(f.service.lock_vault());
    ASSERT_TRUE(f.service.unlock_vault(kPassword));
  };

  f.utc_clock->advance(std::chrono::minutes(1));
  change_elsewhere(f, [](Vault& vault) { vault.settings.allow_onedrive_sync = false; });
  ASSERT_TRUE(f.service.reload_synced_vault());
  shows(true);
  EXPECT_TRUE(f.saved_vault().settings.allow_onedrive_sync) << "kept in step, as an unlock in OneDrive does";

  // Switched off: the vault goes back to the local folder, and stays off there.
  const auto off = f.service.set_onedrive_sync(false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->allow_onedrive_sync);
  shows(false);
  EXPECT_FALSE(f.saved_vault().settings.allow_onedrive_sync);
  relock();
  shows(false);

  // And on again.
  const auto on = f.service.set_onedrive_sync(true);
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->allow_onedrive_sync);
  shows(true);
  relock();
  shows(true);
  EXPECT_TRUE(f.saved_vault().settings.allow_onedrive_sync);
}

// The watcher also reports a vault file that another program deleted. What is left, a `.bak` one
// version older or nothing, is not taken in: the session stays, with its sharing window, and is
// written anew as the vault file.
TEST(ReloadSyncedVault, AVaultFileThatIsGoneIsPutBackFromTheSession) {
  for (const bool bak_left : {true, false}) {
    SCOPED_TRACE(bak_left ? "the .bak left" : "nothing left");
    VaultServiceFixture f;
    const SessionInfo info = unlocked_in_onedrive(f);
    ASSERT_TRUE(f.service.create_folder("Trabajo"));
    ASSERT_TRUE(f.service.create_folder("Personal"));
    ASSERT_TRUE(f.service.set_allow_credential_sharing(true));
    ASSERT_TRUE(f.service.begin_share_session(kPassword));
    const Vault session_vault = f.saved_vault();
    const auto bak = f.folder->bak_file;
    f.folder->vault_file.reset();
    if (!bak_left) f.folder->bak_file.reset();

    const auto reloaded = f.service.reload_synced_vault();
    ASSERT_TRUE(reloaded) << reloaded.error().code();
    EXPECT_EQ(*reloaded, (SyncReloadResult{info.vault_id, session_vault.updated_at, true})) << "nothing read";
    EXPECT_EQ(f.service.list_folders()->size(), 2u);
    EXPECT_TRUE(f.service.get_vault_settings()->share_session_active);
    ASSERT_TRUE(f.folder->vault_file.has_value());
    EXPECT_EQ(f.saved_vault(), session_vault);
    EXPECT_EQ(f.folder->bak_file, bak_left ? bak : std::nullopt);
    EXPECT_TRUE(f.service.create_folder("Nube")) << "the file put back is the session's own";
  }
}

TEST(SetOneDriveSync, TurningOnTwiceMovesAndSavesOnceAndRestartsTheWatcher) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.set_onedrive_sync(true)), AppErrorKind::VaultLocked);
  f.create_unlocked();
  f.utc_clock->advance(std::chrono::minutes(1));
  f.repository->clear_calls();

  const auto first = f.service.set_onedrive_sync(true);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->allow_onedrive_sync);
  EXPECT_TRUE(f.folder->onedrive);
  EXPECT_EQ(f.watcher->watched, kOneDrivePath);
  EXPECT_TRUE(f.saved_vault().settings.allow_onedrive_sync);
  EXPECT_EQ(f.saved_vault().updated_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(f.repository->count("save"), 1);

  f.watcher->stop();
  const auto second = f.service.set_onedrive_sync(true);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(f.storage->count("enable_onedrive"), 1);
  EXPECT_EQ(f.repository->count("save"), 1);
  EXPECT_EQ(f.watcher->watched, kOneDrivePath);
}

// Flag and mode may differ (a file from another machine, a run that fell back to the local folder):
// where the file lives decides. Off while it is local touches no storage, whatever the flag says;
// off while it lives in OneDrive moves it back.
TEST(SetOneDriveSync, OffWhenAlreadyOffTouchesNoStorage) {
  VaultServiceFixture f;
  testing::seed_vault(f, [](Vault& vault) { vault.settings.allow_onedrive_sync = true; });
  ASSERT_FALSE(f.folder->onedrive);
  f.storage->clear_calls();
  f.watcher->clear_calls();
  const auto answer = f.service.set_onedrive_sync(false);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->allow_onedrive_sync);
  EXPECT_EQ(f.storage->calls(), std::vector<std::string>{"is_onedrive_enabled"}) << "nothing moves";
  EXPECT_EQ(f.watcher->calls().size(), 0u);
  EXPECT_EQ(f.repository->count("save"), 0);

  testing::seed_vault(f, [](Vault& vault) { vault.settings.allow_onedrive_sync = false; });
  f.folder->onedrive = true;
  const auto moved = f.service.set_onedrive_sync(false);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->allow_onedrive_sync);
  EXPECT_EQ(f.storage->count("disable_onedrive"), 1);
  EXPECT_FALSE(f.folder->onedrive);
  EXPECT_FALSE(f.watcher->running());
}

TEST(SetOneDriveSync, FailuresWhileTurningOnUndoTheMove) {
  VaultServiceFixture f;
  f.create_unlocked();
  const Vault before = f.saved_vault();

  // The save fails after the move: the files go back and the flag stays off.
  f.repository->fail("save", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.set_onedrive_sync(true)), AppErrorKind::StorageFailure);
  EXPECT_EQ(f.storage->count("disable_onedrive"), 1);
  EXPECT_FALSE(f.folder->onedrive);
  EXPECT_FALSE(f.watcher->running());
  EXPECT_FALSE(f.service.get_vault_settings()->allow_onedrive_sync);
  f.repository->clear_failure("save");

  // The watcher cannot start: the files go back, nothing is saved.
  f.watcher->fail("start", AppErrorKind::SyncWatcherFailure);
  EXPECT_EQ(error_of(f.service.set_onedrive_sync(true)), AppErrorKind::SyncWatcherFailure);
  EXPECT_EQ(f.storage->count("disable_onedrive"), 2);
  EXPECT_FALSE(f.folder->onedrive);
  f.watcher->clear_failure("start");

  // The move itself fails: nothing to undo.
  f.storage->fail("enable_onedrive", AppErrorKind::SyncTargetConflict);
  EXPECT_EQ(error_of(f.service.set_onedrive_sync(true)), AppErrorKind::SyncTargetConflict);
  EXPECT_EQ(f.storage->count("disable_onedrive"), 2);
  f.storage->clear_failure("enable_onedrive");

  // Moving back fails too: the vault stays in OneDrive, so it stays watched.
  f.repository->fail("save", AppErrorKind::StorageFailure);
  f.storage->fail("disable_onedrive", AppErrorKind::SyncStorageFailure);
  EXPECT_EQ(error_of(f.service.set_onedrive_sync(true)), AppErrorKind::StorageFailure);
  EXPECT_TRUE(f.folder->onedrive);
  EXPECT_EQ(f.watcher->watched, kOneDrivePath);
  f.repository->clear_failure("save");
  f.storage->clear_failure("disable_onedrive");

  EXPECT_EQ(f.saved_vault(), before);
}

TEST(SetOneDriveSync, TurningOffMovesBackAndKeepsWatchingWhateverStaysInOneDrive) {
  VaultServiceFixture f;
  unlocked_in_onedrive(f);

  // Moving back fails: the vault still lives in OneDrive with a session open, so it is watched again.
  f.storage->fail("disable_onedrive", AppErrorKind::SyncStorageFailure);
  EXPECT_EQ(error_of(f.service.set_onedrive_sync(false)), AppErrorKind::SyncStorageFailure);
  EXPECT_TRUE(f.folder->onedrive);
  EXPECT_EQ(f.watcher->watched, kOneDrivePath);
  EXPECT_TRUE(f.service.get_vault_settings()->allow_onedrive_sync);
  f.storage->clear_failure("disable_onedrive");

  // The save fails after moving back: the files go into OneDrive again and are watched there.
  const Vault before = f.saved_vault();
  f.cipher->fail("seal", AppErrorKind::CryptoFailure);
  EXPECT_EQ(error_of(f.service.set_onedrive_sync(false)), AppErrorKind::CryptoFailure);
  EXPECT_TRUE(f.folder->onedrive);
  EXPECT_EQ(f.watcher->watched, kOneDrivePath);
  f.cipher->clear_failure("seal");
  EXPECT_TRUE(f.service.get_vault_settings()->allow_onedrive_sync);

  // Moving into OneDrive again fails as well: the vault is local, nothing to watch.
  f.repository->fail("save", AppErrorKind::StorageFailure);
  f.storage->fail("enable_onedrive", AppErrorKind::SyncTargetConflict);
  EXPECT_EQ(error_of(f.service.set_onedrive_sync(false)), AppErrorKind::StorageFailure);
  EXPECT_FALSE(f.folder->onedrive);
  EXPECT_FALSE(f.watcher->running());
  f.repository->clear_failure("save");
  f.storage->clear_failure("enable_onedrive");
  EXPECT_EQ(f.saved_vault(), before);

  f.folder->onedrive = true;
  f.utc_clock->advance(std::chrono::minutes(1));
  const auto answer = f.service.set_onedrive_sync(false);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->allow_onedrive_sync);
  EXPECT_FALSE(f.folder->onedrive);
  EXPECT_FALSE(f.watcher->running());
  EXPECT_FALSE(f.saved_vault().settings.allow_onedrive_sync);
  EXPECT_EQ(f.saved_vault().updated_at, UtcInstant::now(*f.utc_clock));
}

}  // namespace
}  // namespace quillora
