#include <gtest/gtest.h>

#include <functional>

#include "application/use_cases/seeded_vault.hpp"
#include "fakes/vault_service_fixture.hpp"

namespace quillora {
namespace {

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

  const auto reloaded = f.service.reload_synced_vault();
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(*reloaded, (SyncReloadResult{info.vault_id, UtcInstant::now(*f.utc_clock)}));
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

// What may be in the vault's folder when its file is found missing or changed, after the session
// last read or wrote it, and what each leaves the session free to write there. Which copy is newer is
// read from the copies (their keys, their generations, their content), never from a name, a clock,
// the order they came in or the bytes they were sealed as. A session its folder has moved past writes
// no vault file anew and no backup; a copy that is not newer is no news.
struct FolderSince {
  const char* what;
  std::function<void(VaultServiceFixture&)> make;
  std::optional<AppErrorKind> reload;  // nothing: the session is written back as the vault file
  std::optional<AppErrorKind> save;    // nothing: saved
  bool current;                        // the lock writes the file anew where missing, and a backup
  // What the next unlock opens once the session is locked: nothing, the session's own folders.
  std::optional<std::vector<std::string>> opens = std::nullopt;
};

constexpr const char* kOtherPassword = "another machine's new master password";

SealedFile sealed_with_our_key(VaultServiceFixture& f, const Vault& vault) {
  std::lock_guard lock(f.folder->mutex);
  auto key = f.cipher->open_with_password(f.folder->vault_file ? *f.folder->vault_file : *f.folder->bak_file, kPassword)->key;
  return *f.cipher->seal(vault, key);
}

// The vault as another machine holds it after its own save: `change` made, one generation on.
Vault saved_elsewhere(VaultServiceFixture& f, const std::function<void(Vault&)>& change) {
  Vault vault = f.saved_vault();
  change(vault);
  ++vault.generation;
  return vault;
}

// The vault as another machine re-keys it to kOtherPassword: one generation on, naming our key.
SealedFile rekeyed_elsewhere(VaultServiceFixture& f) {
  Vault vault = f.saved_vault();
  const SealedFile ours = *f.folder->vault_file;
  vault.replaced_keys.push_back(KeySalt(ours.begin(), ours.begin() + VAULT_SALT_LEN));
  ++vault.generation;
  return f.cipher->create(vault, kOtherPassword)->file;
}

void drop_folders(Vault& vault) { vault.folders.clear(); }

const FolderSince kFolderSince[] = {
    {"the file deleted, nothing else",
     [](VaultServiceFixture& f) { f.folder->vault_file.reset(); }, std::nullopt, std::nullopt, true},
    // Every lock seals anew: a copy of what the session holds is no news, whoever sealed it.
    {"another machine's lock of what the session holds, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->put_backup(sealed_with_our_key(f, f.saved_vault()));
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    {"another copy of the program's .bak of what the session holds, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->bak_file = sealed_with_our_key(f, f.saved_vault());
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    {"another machine's save, its lock backup arriving before its file, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->put_backup(sealed_with_our_key(f, saved_elsewhere(f, drop_folders)));
       f.folder->vault_file.reset();
     },
     AppErrorKind::VaultGoneAfterOutsideChange, AppErrorKind::VaultGoneAfterOutsideChange, false,
     std::vector<std::string>{}},
    {"a stale machine's lock backup of an earlier change, arriving after the file, then the file removed",
     [](VaultServiceFixture& f) {
       Vault earlier = f.saved_vault();
       drop_folders(earlier);
       --earlier.generation;
       f.folder->put_backup(sealed_with_our_key(f, earlier));
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    {"another machine's lock of an earlier change, named by a clock a day ahead, then the file removed",
     [](VaultServiceFixture& f) {
       Vault earlier = f.saved_vault();
       drop_folders(earlier);
       --earlier.generation;
       SealedFile sealed = sealed_with_our_key(f, earlier);
       std::lock_guard lock(f.folder->mutex);
       f.folder->add_backup(UtcInstant{UtcInstant::now(*f.utc_clock).seconds + 86400, 0}, std::move(sealed));
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    // Under the vault's own salt, a copy that the key does not open is damaged, not a newer key's.
    {"a damaged copy under the vault's own key, then the file removed",
     [](VaultServiceFixture& f) {
       SealedFile damaged = sealed_with_our_key(f, saved_elsewhere(f, drop_folders));
       damaged[VAULT_SALT_LEN] ^= 0x01;
       f.folder->put_backup(std::move(damaged));
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    {"a later change of this vault in the .bak, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->bak_file = sealed_with_our_key(f, saved_elsewhere(f, drop_folders));
       f.folder->vault_file.reset();
     },
     AppErrorKind::VaultGoneAfterOutsideChange, AppErrorKind::VaultGoneAfterOutsideChange, false,
     std::vector<std::string>{}},
    {"another machine's new master password and its backup, then the file removed by the sync client",
     [](VaultServiceFixture& f) {
       f.folder->put_backup(rekeyed_elsewhere(f));
       f.folder->vault_file.reset();
     },
     AppErrorKind::SyncReauthenticationRequired, AppErrorKind::VaultGoneAfterOutsideChange, false},
    {"another machine's new master password, its backup arriving before its file",
     [](VaultServiceFixture& f) { f.folder->put_backup(rekeyed_elsewhere(f)); },
     AppErrorKind::SyncReauthenticationRequired, std::nullopt, false},
    {"another machine's new master password and its backup, the file still there",
     [](VaultServiceFixture& f) {
       const SealedFile rekeyed = rekeyed_elsewhere(f);
       f.folder->put_vault_file(rekeyed);
       f.folder->put_backup(rekeyed);
     },
     AppErrorKind::SyncReauthenticationRequired, AppErrorKind::VaultChangedExternally, false},
    {"a backup under a key the vault's master password replaced, then the file deleted",
     [](VaultServiceFixture& f) {
       ASSERT_TRUE(f.service.lock_vault());
       const SealedFile retired = f.cipher->create(f.saved_vault(), kOtherPassword)->file;
       Vault naming = saved_elsewhere(f, [&](Vault& vault) {
         vault.replaced_keys.push_back(KeySalt(retired.begin(), retired.begin() + VAULT_SALT_LEN));
       });
       f.folder->vault_file = sealed_with_our_key(f, naming);
       f.folder->put_backup(retired);
       ASSERT_TRUE(f.service.unlock_vault(kPassword));
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    {"another machine's save seen by the watcher, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->put_vault_file(sealed_with_our_key(f, saved_elsewhere(f, drop_folders)));
       ++f.folder->outside_contents_seen;
       f.folder->vault_file.reset();
     },
     AppErrorKind::VaultGoneAfterOutsideChange, AppErrorKind::VaultGoneAfterOutsideChange, false,
     std::vector<std::string>{}},
    {"a write by others seen coming to the name and gone before it was read",
     [](VaultServiceFixture& f) {
       f.folder->outside_write_pending = true;
       f.folder->vault_file.reset();
     },
     AppErrorKind::VaultGoneAfterOutsideChange, AppErrorKind::VaultGoneAfterOutsideChange, false,
     std::vector<std::string>{}},
    // The save's first look reads the file: the same bytes written again are no change.
    {"the same bytes written again at the name, a save, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->outside_write_pending = true;
       ASSERT_TRUE(f.service.create_folder("X"));
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    {"a save refused over another machine's change, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->put_vault_file(sealed_with_our_key(f, saved_elsewhere(f, drop_folders)));
       EXPECT_EQ(f.service.create_folder("Refused").error().kind(), AppErrorKind::VaultChangedExternally);
       f.folder->vault_file.reset();
     },
     AppErrorKind::VaultGoneAfterOutsideChange, AppErrorKind::VaultGoneAfterOutsideChange, false,
     std::vector<std::string>{}},
    // A restore of an older copy at the name, once taken in, stands above every copy: the copies it
    // replaced are older now, whatever their generations said.
    {"an older copy restored at the name, taken in by a reload, then the file removed",
     [](VaultServiceFixture& f) {
       Vault older = f.saved_vault();
       drop_folders(older);
       --older.generation;
       f.folder->put_backup(sealed_with_our_key(f, f.saved_vault()));
       f.folder->put_vault_file(sealed_with_our_key(f, older));
       EXPECT_EQ(f.service.create_folder("Refused").error().kind(), AppErrorKind::VaultChangedExternally);
       ASSERT_TRUE(f.service.reload_synced_vault());
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    {"another machine's save read in beside its later backup under a new master password, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->put_vault_file(sealed_with_our_key(f, saved_elsewhere(f, drop_folders)));
       EXPECT_EQ(f.service.create_folder("Refused").error().kind(), AppErrorKind::VaultChangedExternally);
       f.folder->put_backup(rekeyed_elsewhere(f));  // synced ahead of the re-keyed vault file
       EXPECT_EQ(f.service.reload_synced_vault().error().kind(), AppErrorKind::SyncReauthenticationRequired);
       f.folder->vault_file.reset();
     },
     AppErrorKind::SyncReauthenticationRequired, AppErrorKind::VaultChangedExternally, false,
     std::vector<std::string>{}},
    // What the session read or wrote itself never puts it behind, whatever the times say.
    {"another machine's save read in, stamped by a clock an hour ahead, then one here, then the file removed",
     [](VaultServiceFixture& f) {
       f.folder->put_vault_file(sealed_with_our_key(f, saved_elsewhere(f, [&](Vault& vault) {
         vault.folders.push_back(VaultFolder::create(*f.random, *f.utc_clock, "Del otro equipo"));
         vault.updated_at = UtcInstant{UtcInstant::now(*f.utc_clock).seconds + 3600, 0};
       })));
       EXPECT_EQ(f.service.create_folder("Mine").error().kind(), AppErrorKind::VaultChangedExternally);
       ASSERT_TRUE(f.service.reload_synced_vault());
       ASSERT_TRUE(f.service.create_folder("Mine"));  // the `.bak` is the other machine's save now
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
    {"this machine's clock stepped back an hour before its save, then the file removed",
     [](VaultServiceFixture& f) {
       f.utc_clock->advance(-std::chrono::hours(1));
       ASSERT_TRUE(f.service.create_folder("Mine"));
       f.folder->vault_file.reset();
     },
     std::nullopt, std::nullopt, true},
};

std::vector<std::string> session_folder_names(VaultServiceFixture& f) {
  std::vector<std::string> names;
  const auto folders = f.service.list_folders();
  for (const auto& folder : *folders) names.emplace_back(folder.name.view());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> saved_folder_names(VaultServiceFixture& f) {
  std::vector<std::string> names;
  const Vault saved = f.saved_vault();
  for (const VaultFolder& folder : saved.folders) names.emplace_back(folder.name.view());
  std::sort(names.begin(), names.end());
  return names;
}

// A vault in OneDrive (or kept locally), unlocked with one folder saved, a minute before `since`.
Vault open_with_one_folder(VaultServiceFixture& f, bool onedrive) {
  if (onedrive) {
    unlocked_in_onedrive(f);
  } else {
    f.create_unlocked();
  }
  EXPECT_TRUE(f.service.create_folder("Trabajo"));
  f.utc_clock->advance(std::chrono::minutes(1));
  return f.saved_vault();
}

TEST(FolderMovedPast, AReloadWritesTheSessionBackOnlyWhileItHoldsTheNewestContentSeen) {
  for (const FolderSince& since : kFolderSince) {
    SCOPED_TRACE(since.what);
    VaultServiceFixture f;
    open_with_one_folder(f, true);
    since.make(f);
    const auto mine = session_folder_names(f);
    const auto file_before = f.folder->vault_file;
    const auto backups_before = f.folder->backups.size();

    const auto reloaded = f.service.reload_synced_vault();
    if (since.reload) {
      ASSERT_FALSE(reloaded.has_value());
      EXPECT_EQ(reloaded.error().kind(), *since.reload);
      EXPECT_EQ(f.folder->vault_file, file_before) << "nothing written in the file's place";
      EXPECT_EQ(session_folder_names(f), mine) << "the session stays as it was";
    } else {
      ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
      EXPECT_TRUE(reloaded->written_back);
      EXPECT_EQ(saved_folder_names(f), mine);
    }
    EXPECT_EQ(f.folder->backups.size(), backups_before);
    // Asked again, the reload answers the same: it writes nothing and finds nothing new.
    if (since.reload) {
      EXPECT_EQ(f.service.reload_synced_vault().error().kind(), *since.reload);
    }
  }
}

TEST(FolderMovedPast, ASaveWritesAMissingFileAnewOnlyWhileTheSessionHoldsTheNewestContentSeen) {
  for (const FolderSince& since : kFolderSince) {
    SCOPED_TRACE(since.what);
    VaultServiceFixture f;
    open_with_one_folder(f, true);
    since.make(f);
    const auto file_before = f.folder->vault_file;
    auto held = session_folder_names(f);

    const auto created = f.service.create_folder("Personal");
    if (since.save) {
      ASSERT_FALSE(created.has_value());
      EXPECT_EQ(created.error().kind(), *since.save);
      EXPECT_EQ(f.folder->vault_file, file_before);
      EXPECT_EQ(session_folder_names(f), held) << "the refused change is not kept";
    } else {
      ASSERT_TRUE(created.has_value()) << created.error().code();
      held.push_back("Personal");
      std::sort(held.begin(), held.end());
      EXPECT_EQ(saved_folder_names(f), held);
    }
  }
}

TEST(FolderMovedPast, ALockLeavesAVaultFileAndABackupOnlyFromASessionItsFolderHasNotMovedPast) {
  for (const bool onedrive : {true, false}) {
    for (const FolderSince& since : kFolderSince) {
      SCOPED_TRACE(std::string(since.what) + (onedrive ? ", in OneDrive" : ", kept locally"));
      VaultServiceFixture f;
      open_with_one_folder(f, onedrive);
      since.make(f);
      const auto mine = session_folder_names(f);
      const auto file_before = f.folder->vault_file;
      const auto backups_before = f.folder->backups.size();

      const auto locked = f.service.lock_vault();
      ASSERT_TRUE(locked.has_value());
      if (since.current) {
        ASSERT_TRUE(f.folder->vault_file.has_value());
        EXPECT_EQ(saved_folder_names(f), mine);
      } else {
        EXPECT_EQ(f.folder->vault_file, file_before) << "nothing written in the file's place";
      }
      const bool rekeyed = since.reload == AppErrorKind::SyncReauthenticationRequired;
      const bool backup = since.current;
      EXPECT_EQ(locked->backup_created, backup);
      EXPECT_EQ(locked->rekeyed_elsewhere, rekeyed)
          << "the sign-in says why the password it was opened with no longer opens it";
      EXPECT_EQ(f.folder->backups.size(), std::min(backups_before + (backup ? 1 : 0), kVaultBackupsKept));

      // The next unlock opens the newest copy: the session's own, or what moved the folder past it.
      if (rekeyed) {
        EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)), AppErrorKind::SyncReauthenticationRequired);
      }
      ASSERT_TRUE(f.service.unlock_vault(rekeyed ? kOtherPassword : kPassword));
      EXPECT_EQ(session_folder_names(f), since.opens.value_or(mine));
    }
  }
}

// Another machine's edit made apart, at the generation this session's save also took, replaces
// the file at the name: the order puts one of the two first, and the session's own stays in a backup
// of its lock until pruned.
TEST(FolderMovedPast, AnEditMadeApartStaysInTheLocksBackup) {
  for (const bool onedrive : {true, false}) {
    SCOPED_TRACE(onedrive ? "in OneDrive" : "kept locally");
    VaultServiceFixture f;
    open_with_one_folder(f, onedrive);
    Vault apart = f.saved_vault();
    apart.folders.push_back(VaultFolder::create(*f.random, *f.utc_clock, "Del otro equipo"));
    f.folder->put_vault_file(sealed_with_our_key(f, apart));
    const auto locked = f.service.lock_vault();
    ASSERT_TRUE(locked.has_value());
    EXPECT_TRUE(locked->backup_created);
    EXPECT_EQ(testing::FakeVaultCipher::contents(f.folder->backups.back().bytes).folders.size(), 1u) << "the session's own";
    ASSERT_TRUE(f.service.unlock_vault(kPassword));
    EXPECT_EQ(f.service.list_folders()->size(), 2u) << "the file at the name is the vault";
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
