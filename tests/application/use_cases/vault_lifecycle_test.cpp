#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "application/use_cases/seeded_vault.hpp"
#include "fakes/gate.hpp"
#include "fakes/vault_service_fixture.hpp"
#include "support/secret_memory.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;

using testing::FakeVaultCipher;
using testing::Gate;
using testing::VaultServiceFixture;

AppErrorKind error_of(const auto& result) { return result.error().kind(); }

constexpr const char* kPassword = VaultServiceFixture::kPassword;
constexpr const char* kNewPassword = "a brand new passphrase";

// `copy` as another machine re-keys it to kNewPassword: one generation on, naming the key it replaced.
SealedFile rekeyed_elsewhere(VaultServiceFixture& f, const SealedFile& copy) {
  Vault vault = FakeVaultCipher::contents(copy);
  vault.replaced_keys.push_back(KeySalt(copy.begin(), copy.begin() + VAULT_SALT_LEN));
  ++vault.generation;
  return f.cipher->create(vault, kNewPassword)->file;
}

TEST(VaultLifecycle, WithoutFilesNothingOpensAndLockIsHarmless) {
  VaultServiceFixture f;
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::NotInitialized);
  EXPECT_EQ(error_of(f.service.unlock_vault("whatever password")), AppErrorKind::VaultNotFound);
  EXPECT_FALSE(f.service.lock_vault()->backup_created);
  EXPECT_EQ(f.backups->count("write_backup"), 0);
}

TEST(VaultLifecycle, CreateCountsScalarValuesAndRefusesAnExistingVault) {
  const struct {
    std::string password;
    bool accepted;
  } cases[] = {
      {std::string(11, 'a'), false},  {std::string(12, 'a'), true},
      {"ñññññññññññ", false},           // 11 letters in 22 bytes
      {"ññññññññññññ", true},           // 12 letters
      {std::string(1024, 'a'), true}, {std::string(1025, 'a'), false},
  };
  for (const auto& c : cases) {
    VaultServiceFixture f;
    const auto created = f.service.create_vault(c.password);
    ASSERT_EQ(created.has_value(), c.accepted) << c.password;
    if (!c.accepted) {
      EXPECT_EQ(error_of(created), AppErrorKind::WeakMasterPassword);
    }
  }

  VaultServiceFixture f;
  const SessionInfo info = f.create_unlocked();
  const auto status = f.service.get_vault_status();
  EXPECT_EQ(status->state, VaultState::Unlocked);
  EXPECT_EQ(status->session, info);
  EXPECT_EQ(f.saved_vault().id, info.vault_id);
  EXPECT_EQ(error_of(f.service.create_vault(kPassword)), AppErrorKind::VaultAlreadyExists);

  // A `.bak` alone is a vault too: it is what unlock opens when the vault file is gone.
  {
    std::lock_guard lock(f.folder->mutex);
    f.folder->bak_file = std::move(f.folder->vault_file);
    f.folder->vault_file.reset();
  }
  ASSERT_TRUE(f.service.lock_vault());
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
  EXPECT_EQ(error_of(f.service.create_vault(kPassword)), AppErrorKind::VaultAlreadyExists);
  EXPECT_EQ(f.service.unlock_vault(kPassword)->vault_id, info.vault_id);
}

TEST(VaultLifecycle, UnlockRefusesWhenOpenAndNeverAppliesTheLengthRule) {
  VaultServiceFixture f;
  f.create_unlocked("short? no: twelve");
  EXPECT_EQ(error_of(f.service.unlock_vault("short? no: twelve")), AppErrorKind::VaultAlreadyUnlocked);
  ASSERT_TRUE(f.service.lock_vault());
  EXPECT_EQ(error_of(f.service.unlock_vault("short")), AppErrorKind::InvalidMasterPassword);
  EXPECT_TRUE(f.service.unlock_vault("short? no: twelve"));
}

TEST(VaultLifecycle, UnlockInOneDriveTurnsSyncOnOnceAndStartsTheWatcher) {
  VaultServiceFixture f;
  f.create_unlocked();
  ASSERT_TRUE(f.service.lock_vault());
  f.folder->onedrive = true;
  f.utc_clock->advance(std::chrono::hours(1));
  f.cipher->clear_calls();

  ASSERT_TRUE(f.service.unlock_vault(kPassword));
  const Vault saved = f.saved_vault();
  EXPECT_TRUE(saved.settings.allow_onedrive_sync);
  EXPECT_EQ(saved.updated_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(f.watcher->watched, "/onedrive/Documents/.quillora/vault.quillora");
  EXPECT_EQ(f.cipher->count("seal"), 1);

  ASSERT_TRUE(f.service.lock_vault());
  EXPECT_FALSE(f.watcher->running());
  ASSERT_TRUE(f.service.unlock_vault(kPassword));
  EXPECT_EQ(f.cipher->count("seal"), 2) << "only the lock's backup seals: the flag is already on";
}

TEST(VaultLifecycle, UnlockSavesAnOlderPayloadAgainBeforeInstalling) {
  VaultServiceFixture f;
  const SessionInfo info = f.create_unlocked();
  ASSERT_TRUE(f.service.lock_vault());
  {
    Vault old = f.saved_vault();
    old.payload_version = 2;
    auto opened = f.cipher->open_with_password(*f.folder->vault_file, kPassword);
    f.folder->vault_file = *f.cipher->seal(old, opened->key);
  }
  f.repository->fail("save", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)), AppErrorKind::StorageFailure);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);

  f.repository->clear_failure("save");
  EXPECT_EQ(f.service.unlock_vault(kPassword)->vault_id, info.vault_id);
  EXPECT_EQ(f.saved_vault().payload_version, CURRENT_PAYLOAD_VERSION);
}

// The vault file deleted while the vault was locked: the `.bak` holds the state before the last
// save, and the lock's backup may hold a later one. The unlock opens the newest readable copy, says
// which and from when, and the lock writes it back as the vault file.
struct MissingFileCase {
  const char* what;
  // Run on a locked vault whose folders "A" (locked at t1) and then "B" (locked at t2) were saved,
  // with its vault file deleted; answers the copy expected to open.
  std::function<std::optional<RestoredCopy>(VaultServiceFixture&, UtcInstant t1, UtcInstant t2)> make;
  std::vector<std::string> folders;  // what the unlock opens
  const char* password = kPassword;
  std::optional<AppErrorKind> refused_with_our_password = std::nullopt;
};

std::vector<std::string> folder_names(VaultService& service) {
  std::vector<std::string> names;
  const auto folders = service.list_folders();
  for (const auto& folder : *folders) names.emplace_back(folder.name.view());
  return names;
}

TEST(VaultLifecycle, AnUnlockWithTheVaultFileMissingOpensTheNewestReadableCopyAndSaysWhich) {
  const MissingFileCase cases[] = {
      {"the lock's backup, newer than the .bak",
       [](VaultServiceFixture&, UtcInstant, UtcInstant t2) { return RestoredCopy{VaultCopyKind::Backup, t2}; },
       {"A", "B"}},
      {"only the .bak, one save older",
       [](VaultServiceFixture& f, UtcInstant t1, UtcInstant) {
         f.folder->backups.clear();
         return RestoredCopy{VaultCopyKind::PreviousVersion, t1};
       },
       {"A"}},
      {"a damaged newest backup is passed over",
       [](VaultServiceFixture& f, UtcInstant, UtcInstant t2) {
         f.utc_clock->advance(1min);
         f.folder->put_backup(SealedFile{1, 2, 3});
         return RestoredCopy{VaultCopyKind::Backup, t2};
       },
       {"A", "B"}},
      // Its key's salt is the vault's own: a damaged verifier, never a newer master password, and
      // the copies under the same key still open.
      {"a backup whose key verifier is damaged is passed over",
       [](VaultServiceFixture& f, UtcInstant, UtcInstant t2) {
         SealedFile damaged = f.folder->backups.back().bytes;
         damaged[VAULT_SALT_LEN] ^= 0x01;
         f.folder->put_backup(std::move(damaged));
         return RestoredCopy{VaultCopyKind::Backup, t2};
       },
       {"A", "B"}},
      // Which copy is newer is the order the copies came in, never a time they carry.
      {"the .bak holds another machine's save, stamped by a clock a day ahead and touched since",
       [](VaultServiceFixture& f, UtcInstant, UtcInstant) {
         Vault other = FakeVaultCipher::contents(*f.folder->bak_file);
         other.folders.push_back(VaultFolder::create(*f.random, *f.utc_clock, "Z"));
         other.updated_at = UtcInstant{UtcInstant::now(*f.utc_clock).seconds + 86400, 0};
         auto key = f.cipher->open_with_password(*f.folder->bak_file, kPassword)->key;
         f.folder->bak_file = *f.cipher->seal(other, key);
         f.folder->bak_written_at = other.updated_at;
         return RestoredCopy{VaultCopyKind::Backup, UtcInstant::now(*f.utc_clock)};
       },
       {"A", "B"}},
      {"the newest copy is sealed under a master password changed elsewhere",
       [](VaultServiceFixture& f, UtcInstant, UtcInstant) {
         f.utc_clock->advance(1min);
         f.folder->put_backup(rekeyed_elsewhere(f, f.folder->backups.back().bytes));
         return RestoredCopy{VaultCopyKind::Backup, UtcInstant::now(*f.utc_clock)};
       },
       {"A", "B"}, kNewPassword, AppErrorKind::InvalidMasterPassword},
  };
  for (const MissingFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    VaultServiceFixture f;
    f.create_unlocked();
    ASSERT_TRUE(f.service.create_folder("A"));
    f.utc_clock->advance(1min);
    const UtcInstant t1 = UtcInstant::now(*f.utc_clock);
    ASSERT_TRUE(f.service.lock_vault());
    ASSERT_TRUE(f.service.unlock_vault(kPassword));
    f.utc_clock->advance(1min);
    ASSERT_TRUE(f.service.create_folder("B"));
    f.utc_clock->advance(1min);
    const UtcInstant t2 = UtcInstant::now(*f.utc_clock);
    ASSERT_TRUE(f.service.lock_vault());
    f.folder->vault_file.reset();
    f.folder->bak_written_at = t1;  // the `.bak` is "A" as saved before the lock at t1
    const std::optional<RestoredCopy> expected = c.make(f, t1, t2);
    f.utc_clock->advance(1min);

    if (c.refused_with_our_password) {
      EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)), *c.refused_with_our_password)
          << "no older copy under the retired password opens";
    }
    const auto unlocked = f.service.unlock_vault(c.password);
    ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
    EXPECT_EQ(unlocked->restored_from, expected);
    EXPECT_EQ(folder_names(f.service), c.folders);
    EXPECT_FALSE(f.folder->vault_file.has_value()) << "nothing written until a save or the lock";

    ASSERT_TRUE(f.service.lock_vault());
    ASSERT_TRUE(f.folder->vault_file.has_value()) << "the lock writes the copy back as the vault file";
    const auto again = f.service.unlock_vault(c.password);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->restored_from, std::nullopt);
    EXPECT_EQ(folder_names(f.service), c.folders);
  }

  // Where every copy left is damaged, the answer says so rather than that no vault is there.
  VaultServiceFixture f;
  f.create_unlocked();
  ASSERT_TRUE(f.service.lock_vault());
  f.folder->vault_file.reset();
  f.folder->bak_file = SealedFile{4, 5, 6};
  f.folder->backups.clear();
  f.folder->put_backup(SealedFile{1, 2, 3});
  EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)), AppErrorKind::VaultCorrupted);
}

TEST(VaultLifecycle, AQuickUnlockWithTheVaultFileMissingOpensTheNewestCopyUnderItsKey) {
  VaultServiceFixture f;
  f.create_unlocked();
  ASSERT_TRUE(f.service.set_windows_hello_enabled(true));
  ASSERT_TRUE(f.service.create_folder("A"));
  ASSERT_TRUE(f.service.create_folder("B"));
  f.utc_clock->advance(1min);
  const UtcInstant locked_at = UtcInstant::now(*f.utc_clock);
  ASSERT_TRUE(f.service.lock_vault());
  f.folder->vault_file.reset();

  const auto unlocked = f.service.unlock_vault_with_windows_hello();
  ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
  EXPECT_EQ(unlocked->restored_from, (RestoredCopy{VaultCopyKind::Backup, locked_at}));
  EXPECT_EQ(folder_names(f.service), (std::vector<std::string>{"A", "B"}));

  // A newer copy under another key is another master password's: quick unlock asks for it.
  ASSERT_TRUE(f.service.lock_vault());
  f.folder->vault_file.reset();
  f.utc_clock->advance(1min);
  f.folder->put_backup(rekeyed_elsewhere(f, f.folder->backups.back().bytes));
  EXPECT_EQ(error_of(f.service.unlock_vault_with_windows_hello()), AppErrorKind::SyncReauthenticationRequired);
}

// A vault whose master password was changed: two backups under the retired key, three and the `.bak`
// under the new one. A password is derived once for each key among the file and its copies, whatever it
// opens or fails to, and only where the file does not open with it; the retired password opens
// nothing, with the file there or gone (kept locally, it is a wrong password).
TEST(VaultLifecycle, APasswordIsDerivedOnceForEachKeyAmongTheCopies) {
  VaultServiceFixture f;
  f.create_unlocked();
  for (const char* folder : {"A", "B"}) {
    ASSERT_TRUE(f.service.create_folder(folder));
    ASSERT_TRUE(f.service.lock_vault());
    ASSERT_TRUE(f.service.unlock_vault(kPassword));
  }
  // The change leaves nothing under the old key here; another machine's copies under it arrive later.
  const std::vector<testing::FakeBackup> retired = f.folder->backups;
  ASSERT_TRUE(f.service.change_master_password(kPassword, kNewPassword, kNewPassword));
  for (const char* folder : {"C", "D"}) {
    ASSERT_TRUE(f.service.unlock_vault(kNewPassword));
    ASSERT_TRUE(f.service.create_folder(folder));
    ASSERT_TRUE(f.service.lock_vault());
  }
  ASSERT_EQ(f.folder->backups.size(), 3u);
  for (const testing::FakeBackup& backup : retired) f.folder->put_backup(backup.bytes);
  ASSERT_EQ(f.folder->backups.size(), kVaultBackupsKept);
  const SealedFile file = *f.folder->vault_file;
  const std::vector<testing::FakeBackup> backups = f.folder->backups;

  const struct {
    const char* password;
    bool file_there;
    std::optional<AppErrorKind> refused;
    int derivations;
  } cases[] = {
      {kNewPassword, true, std::nullopt, 1},
      {"a mistyped master password", true, AppErrorKind::InvalidMasterPassword, 2},
      {kPassword, true, AppErrorKind::InvalidMasterPassword, 2},
      {kNewPassword, false, std::nullopt, 2},
      {"a mistyped master password", false, AppErrorKind::InvalidMasterPassword, 2},
      {kPassword, false, AppErrorKind::InvalidMasterPassword, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.password) + (c.file_there ? ", the file there" : ", the file gone"));
    f.folder->vault_file = c.file_there ? std::optional<SealedFile>(file) : std::nullopt;
    f.folder->backups = backups;  // as the case before found them, its lock's backup and pruning undone
    f.cipher->clear_calls();
    const auto unlocked = f.service.unlock_vault(c.password);
    EXPECT_EQ(f.cipher->count("derive_key"), c.derivations);
    EXPECT_EQ(f.cipher->count("open_with_password"), 0);
    if (c.refused) {
      EXPECT_EQ(error_of(unlocked), *c.refused);
      continue;
    }
    ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
    EXPECT_EQ(folder_names(f.service), (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_TRUE(f.service.lock_vault());
  }
}

TEST(VaultLifecycle, LockWritesABackupAndLocksEvenWhenTheBackupFails) {
  VaultServiceFixture f;
  f.create_unlocked();
  EXPECT_TRUE(f.service.lock_vault()->backup_created);
  ASSERT_EQ(f.folder->backups.size(), 1u);
  EXPECT_TRUE(f.cipher->open_with_password(f.folder->backups[0].bytes, kPassword));

  ASSERT_TRUE(f.service.unlock_vault(kPassword));
  f.backups->fail("write_backup", AppErrorKind::BackupFailure);
  EXPECT_FALSE(f.service.lock_vault()->backup_created);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
}

TEST(VaultLifecycle, ChangeMasterPasswordChecksInOrderAndRekeysFileAndBackup) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.change_master_password(kPassword, kNewPassword, "something else!")),
            AppErrorKind::MasterPasswordConfirmationMismatch)
      << "checked before the vault is needed";
  EXPECT_EQ(error_of(f.service.change_master_password(kPassword, kNewPassword, kNewPassword)), AppErrorKind::VaultLocked);
  EXPECT_EQ(error_of(f.service.change_master_password(kPassword, "too short", "too short")),
            AppErrorKind::WeakMasterPassword);

  const SessionInfo info = f.create_unlocked();
  EXPECT_EQ(error_of(f.service.change_master_password("not the password", kNewPassword, kNewPassword)),
            AppErrorKind::InvalidMasterPassword);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Unlocked);
  EXPECT_EQ(error_of(f.service.change_master_password(kPassword, kPassword, kPassword)),
            AppErrorKind::SameMasterPassword);

  // A failed save keeps the session on its old key and the old file in place.
  const SealedFile before = *f.folder->vault_file;
  f.repository->fail("save", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.change_master_password(kPassword, kNewPassword, kNewPassword)),
            AppErrorKind::StorageFailure);
  EXPECT_EQ(*f.folder->vault_file, before);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Unlocked);
  f.repository->clear_failure("save");
  ASSERT_TRUE(f.service.lock_vault());
  ASSERT_TRUE(f.service.unlock_vault(kPassword)) << "the session kept its old key";

  const std::uint64_t generation = f.saved_vault().generation;
  ASSERT_TRUE(f.service.change_master_password(kPassword, kNewPassword, kNewPassword));
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
  // The new file names the key it replaced, and stands above every copy under it.
  const Vault rekeyed = f.saved_vault();
  EXPECT_EQ(rekeyed.replaced_keys, std::vector<KeySalt>{KeySalt(before.begin(), before.begin() + VAULT_SALT_LEN)});
  EXPECT_EQ(rekeyed.generation, generation + 1);
  EXPECT_TRUE(f.cipher->open_with_password(f.folder->backups.back().bytes, kNewPassword));
  // The old password opens nothing, and no copy here is under it any more: the backup the lock wrote
  // under it went, as the new key's holds its content, and so did the `.bak`. With no copy under it,
  // it is a wrong password in OneDrive too.
  const auto opens_with_old = [&](const SealedFile& copy) { return f.cipher->open_with_password(copy, kPassword).has_value(); };
  EXPECT_FALSE(std::ranges::any_of(f.folder->backups, opens_with_old, &testing::FakeBackup::bytes));
  EXPECT_FALSE(f.folder->bak_file && opens_with_old(*f.folder->bak_file));
  EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)), AppErrorKind::InvalidMasterPassword);
  f.folder->onedrive = true;
  EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)), AppErrorKind::InvalidMasterPassword);
  f.folder->onedrive = false;
  EXPECT_EQ(f.service.unlock_vault(kNewPassword)->vault_id, info.vault_id);
}

TEST(VaultLifecycle, FailedQuickUnlockRefreshAfterRekeyingStillEndsTheSession) {
  VaultServiceFixture f;
  const SessionInfo info = f.create_unlocked();
  ASSERT_TRUE(f.windows_hello->enable(info.vault_id, VaultKeyMaterial{}));
  f.windows_hello->fail("store_unlock_material", AppErrorKind::StorageFailure);

  EXPECT_EQ(error_of(f.service.change_master_password(kPassword, kNewPassword, kNewPassword)),
            AppErrorKind::StorageFailure);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked)
      << "a session on the old key would seal the next save under a password the user just dropped";
  EXPECT_FALSE(f.windows_hello->stored.has_value()) << "material under the old key opens the older backups";
  EXPECT_TRUE(f.service.unlock_vault(kNewPassword));
}

TEST(VaultLifecycle, ARefreshedQuickUnlockStaysOnWithTheNewKey) {
  VaultServiceFixture f;
  const SessionInfo info = f.create_unlocked();
  ASSERT_TRUE(f.service.set_windows_hello_enabled(true));
  ASSERT_TRUE(f.service.change_master_password(kPassword, kNewPassword, kNewPassword));
  EXPECT_EQ(f.windows_hello->count("disable"), 0);
  ASSERT_TRUE(f.windows_hello->stored.has_value());
  EXPECT_EQ(f.windows_hello->stored->vault_id, info.vault_id);
  EXPECT_EQ(f.windows_hello->stored->key.key, f.cipher->open_with_password(*f.folder->vault_file, kNewPassword)->key.key);
}

TEST(VaultLifecycle, EveryEndOfTheSessionTakesThePendingClipboardCopyWithIt) {
  const struct {
    const char* what;
    std::function<void(VaultService&)> end;
  } cases[] = {
      {"lock", [](VaultService& s) { ASSERT_TRUE(s.lock_vault()); }},
      {"lock on exit", [](VaultService& s) { s.lock_on_exit(); }},
      {"master-password change", [](VaultService& s) { ASSERT_TRUE(s.change_master_password(kPassword, kNewPassword, kNewPassword)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VaultServiceFixture f;
    f.create_unlocked();
    ASSERT_TRUE(f.service.copy_generated_password("generated secret"));
    ASSERT_EQ(f.clipboard->pending(), "generated secret");
    // The clipboard may wait for the main thread, so it is reached with the session lock released:
    // another job gets the lock meanwhile (bounded, so a fault fails rather than hangs).
    bool lock_was_free = false;
    f.clipboard->on_call("clear_pending_copy", [&] {
      auto other = std::async(std::launch::async, [&] { return f.service.get_vault_status().has_value(); });
      lock_was_free = other.wait_for(5s) == std::future_status::ready && other.get();
    });
    c.end(f.service);
    EXPECT_EQ(f.clipboard->pending(), std::nullopt);
    EXPECT_TRUE(lock_was_free);
  }
}

// The kind of a use case's failure; nothing when it succeeded.
template <class T>
std::optional<AppErrorKind> failure_of(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().kind();
}

template <class T>
bool ready_within(std::future<T>& future, std::chrono::milliseconds limit) {
  return future.wait_for(limit) == std::future_status::ready;
}

TEST(VaultLifecycle, NoKeyDerivationHoldsTheSessionLockAndALockMeanwhileEndsWhatItWasFor) {
  const std::string card = Uuid{}.to_string();
  const std::vector<std::string> ids = {card};
  const struct {
    const char* what;
    bool starts_locked;
    const char* derivation;  // the cipher's operation held while the lock comes
    std::function<std::optional<AppErrorKind>(VaultService&)> run;
  } cases[] = {
      {"unlock", true, "derive_key",
       [](VaultService& s) { return failure_of(s.unlock_vault(kPassword)); }},
      {"master-password change, the check", false, "verify_password",
       [](VaultService& s) { return failure_of(s.change_master_password(kPassword, kNewPassword, kNewPassword)); }},
      {"master-password change, the new key", false, "new_key",
       [](VaultService& s) { return failure_of(s.change_master_password(kPassword, kNewPassword, kNewPassword)); }},
      {"sharing window", false, "verify_password",
       [](VaultService& s) { return failure_of(s.begin_share_session(kPassword)); }},
      {"card secret", false, "verify_password",
       [&](VaultService& s) { return failure_of(s.reveal_bank_secret(card, BankSecretField::Cvv, kPassword)); }},
      {"export", false, "verify_password",
       [&](VaultService& s) {
         return failure_of(s.export_credentials("an export password", "an export password", ids));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VaultServiceFixture f;
    f.create_unlocked();
    ASSERT_TRUE(f.service.set_allow_credential_sharing(true));
    if (c.starts_locked) {
      ASSERT_TRUE(f.service.lock_vault());
    }
    const SealedFile file = *f.folder->vault_file;
    Gate derivation(*f.cipher, c.derivation);
    auto use_case = std::async(std::launch::async, [&] { return c.run(f.service); });
    ASSERT_TRUE(derivation.reached());

    // While the key is derived, a call that derives none is answered, and a lock ends at once.
    auto status = std::async(std::launch::async, [&] { return f.service.get_vault_status(); });
    EXPECT_TRUE(ready_within(status, 1s));
    auto locked = std::async(std::launch::async, [&] { return f.service.lock_vault(); });
    EXPECT_TRUE(ready_within(locked, 1s));
    derivation.open();

    // The lock was meant for the session the use case began with, or for the one it was opening.
    EXPECT_EQ(use_case.get(), AppErrorKind::VaultLocked);
    EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
    EXPECT_EQ(*f.folder->vault_file, file) << "nothing was re-keyed";
  }
}

// A key derivation cannot be stopped. Once an end of the session has answered the call it was for,
// nothing waits for it any more: the call's thread goes on at once (its lane serves the next call,
// and the way out joins it at once), and the derivation runs on alone.
TEST(VaultLifecycle, ACallAnEndAnsweredGoesOnAtOnceLeavingItsKeyDerivationBehind) {
  const std::string card = Uuid{}.to_string();
  std::vector<std::string> ids;  // the seeded note's
  const struct {
    const char* what;
    bool starts_locked;
    const char* derivation;
    bool transfer;  // the transfer cipher's operation, not the vault cipher's
    std::function<void(VaultService&)> run;
  } cases[] = {
      {"unlock", true, "derive_key", false, [](VaultService& s) { (void)s.unlock_vault(kPassword); }},
      {"master-password change", false, "verify_password", false,
       [](VaultService& s) { (void)s.change_master_password(kPassword, kNewPassword, kNewPassword); }},
      {"sharing window", false, "verify_password", false, [](VaultService& s) { (void)s.begin_share_session(kPassword); }},
      {"card secret", false, "verify_password", false,
       [&](VaultService& s) { (void)s.reveal_bank_secret(card, BankSecretField::Cvv, kPassword); }},
      {"export, the file's key", false, "seal", true,
       [&](VaultService& s) { (void)s.export_credentials("an export password", "an export password", ids); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VaultServiceFixture f;
    testing::seed_vault(f, [&](Vault& vault) { vault.credentials.push_back(testing::secure_note(f, "N", "c")); });
    ids = {f.service.list_credentials()->front().id().to_string()};
    ASSERT_TRUE(f.service.set_allow_credential_sharing(true));
    if (c.starts_locked) {
      ASSERT_TRUE(f.service.lock_vault());
    }
    const SealedFile file = *f.folder->vault_file;
    testing::FakePort& port = c.transfer ? static_cast<testing::FakePort&>(*f.transfer_cipher) : *f.cipher;
    testing::DerivationGate derivation(port, c.derivation);
    std::promise<void> told;
    auto use_case = std::async(std::launch::async, [&] {
      VaultService::CallScope call(f.service, f.service.session_ends_begun(), [&] { told.set_value(); });
      c.run(f.service);
    });
    ASSERT_TRUE(derivation.reached());
    ASSERT_TRUE(f.service.lock_vault());
    EXPECT_TRUE(ready_within(use_case, 1s)) << "the call waited for a derivation nobody needs";
    EXPECT_EQ(told.get_future().wait_for(0s), std::future_status::ready);
    derivation.open();
    use_case.wait();
    EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
    EXPECT_EQ(*f.folder->vault_file, file) << "nothing was written for the call";
  }
}

// An end that comes after the call's job began but before its derivation did: the derivation is not
// begun at all, and the call is answered as the end refuses it.
TEST(VaultLifecycle, AnEndBeforeTheDerivationBeginsAnswersTheCallAndDerivesNothing) {
  VaultServiceFixture f;
  std::promise<void> told;
  testing::DerivationGate derivation(*f.cipher, "create");
  f.repository->on_call("exists", [&] { EXPECT_TRUE(f.service.lock_vault()); });
  const auto answer = [&] {
    VaultService::CallScope call(f.service, f.service.session_ends_begun(), [&] { told.set_value(); });
    return error_of(f.service.create_vault(kPassword));
  }();
  EXPECT_EQ(answer, AppErrorKind::VaultLocked);
  EXPECT_EQ(told.get_future().wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(derivation.none_begun());
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::NotInitialized) << "nothing written for it";
}

// A lock comes while the prompt waits for the user, or while it is on its way there: after the
// command's last look at the session, before the prompt is listed where a lock cancels it.
TEST(VaultLifecycle, BothLocksEndAConsentPromptLeftOpenOrOnItsWayAndTheSessionWithIt) {
  const struct {
    const char* what;
    bool starts_locked;
    bool quick_unlock_on;
    const char* port_operation;  // the one that shows the prompt
    std::function<std::optional<AppErrorKind>(VaultService&)> run;
  } prompts[] = {
      {"revealing a security code", false, true, "verify_user",
       [](VaultService& s) {
         return failure_of(s.reveal_bank_secret(Uuid{}.to_string(), BankSecretField::Cvv, std::nullopt));
       }},
      {"copying a PIN", false, true, "verify_user",
       [](VaultService& s) { return failure_of(s.copy_bank_secret(Uuid{}.to_string(), BankSecretField::Pin, std::nullopt)); }},
      {"turning quick unlock on", false, false, "enable",
       [](VaultService& s) { return failure_of(s.set_windows_hello_enabled(true)); }},
      {"a quick unlock", true, true, "verify_user",
       [](VaultService& s) { return failure_of(s.unlock_vault_with_windows_hello()); }},
  };
  const struct {
    const char* what;
    std::function<void(VaultService&)> lock;
    bool ends_a_closed_vault;  // an end of the session that also ends what waits for a vault being opened
  } locks[] = {
      {"the lock command", [](VaultService& s) { EXPECT_TRUE(s.lock_vault()); }, true},
      {"the close", [](VaultService& s) { s.lock_on_exit(); }, true},
      // Ends the session too: the refresh of quick unlock's key must not wait for the prompt.
      {"a master-password change",
       [](VaultService& s) { EXPECT_TRUE(s.change_master_password(kPassword, kNewPassword, kNewPassword)); }, false},
  };
  for (const auto& p : prompts) {
    for (const auto& l : locks) {
      if (p.starts_locked && !l.ends_a_closed_vault) continue;
      for (const bool on_its_way : {false, true}) {
        SCOPED_TRACE(std::string(p.what) + ", " + l.what + (on_its_way ? ", the prompt on its way" : ", the prompt waiting"));
        VaultServiceFixture f;
        f.create_unlocked();
        if (p.quick_unlock_on) {
          ASSERT_TRUE(f.service.set_windows_hello_enabled(true));
        }
        if (p.starts_locked) {
          ASSERT_TRUE(f.service.lock_vault());
        }
        f.backups->clear_calls();
        f.windows_hello->unanswered.leave_unanswered();
        std::atomic<bool> locked_on_the_way{false};
        if (on_its_way) {
          // On the command's own thread, as it enters the port: the lock finds no prompt to cancel.
          f.windows_hello->on_call(p.port_operation, [&] {
            l.lock(f.service);
            locked_on_the_way = true;
          });
        }
        auto waiting = std::async(std::launch::async, [&] { return p.run(f.service); });
        std::future<void> locking;
        if (!on_its_way) {
          ASSERT_TRUE(f.windows_hello->unanswered.wait_for_waiting());
          locking = std::async(std::launch::async, [&] { l.lock(f.service); });
        }

        const bool command_answered = ready_within(waiting, 1s);
        const bool lock_ended = on_its_way ? locked_on_the_way.load() : ready_within(locking, 1s);
        if (!lock_ended || !command_answered) f.windows_hello->cancel_pending_consent();  // so the test ends
        EXPECT_TRUE(lock_ended) << "the lock waited for the prompt";
        ASSERT_TRUE(command_answered) << "the prompt outlived the lock";
        EXPECT_EQ(waiting.get(), AppErrorKind::WindowsHelloFailed);
        EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
        EXPECT_EQ(f.backups->count("write_backup"), p.starts_locked ? 0 : 1);
        EXPECT_EQ(f.clipboard->count("copy_with_ttl"), 0);
        EXPECT_EQ(f.windows_hello->stored.has_value(), p.quick_unlock_on) << "quick unlock stays as it was";
      }
    }
  }
}

// Collects every buffer the zeroing allocator hands back, to prove the session was wiped.
struct Releases {
  static inline std::atomic<int> count{0};
  static inline std::atomic<int> dirty{0};
  static void observe(const void* data, std::size_t size) {
    ++count;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (std::any_of(bytes, bytes + size, [](unsigned char b) { return b != 0; })) ++dirty;
  }
};

TEST(VaultLifecycle, JobDyingUnderTheLockPoisonsTheSessionButExitStillWipesIt) {
  VaultServiceFixture f;
  f.create_unlocked();
  f.cipher->throw_once("seal");  // the re-keyed vault is sealed under the session lock
  EXPECT_THROW((void)f.service.change_master_password(kPassword, kNewPassword, kNewPassword), std::runtime_error);

  EXPECT_EQ(error_of(f.service.get_vault_status()), AppErrorKind::SessionUnavailable);
  EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)), AppErrorKind::SessionUnavailable);
  EXPECT_EQ(error_of(f.service.change_master_password(kPassword, kNewPassword, kNewPassword)),
            AppErrorKind::SessionUnavailable);

  Releases::count = Releases::dirty = 0;
  secret_memory_detail::set_release_observer(&Releases::observe);
  f.service.lock_on_exit();
  secret_memory_detail::set_release_observer(nullptr);
  EXPECT_GT(Releases::count, 0) << "the key and the vault's texts were released";
  EXPECT_EQ(Releases::dirty, 0);
  EXPECT_EQ(f.backups->count("write_backup"), 0) << "no backup of a possibly half-changed vault";
  EXPECT_EQ(error_of(f.service.lock_vault()), AppErrorKind::SessionUnavailable);
}

TEST(VaultLifecycle, ALockGoesAheadOfEveryUseCaseWaitingForTheSessionLock) {
  VaultServiceFixture f;
  f.create_unlocked();
  f.repository->clear_calls();
  // One save holds the session lock; six more use cases wait for it, as a queue of calls leaves them.
  Gate save(*f.repository, "save");
  auto holder = std::async(std::launch::async, [&] { return failure_of(f.service.create_folder("Held")); });
  ASSERT_TRUE(save.reached());
  std::vector<std::future<std::optional<AppErrorKind>>> waiting;
  for (int i = 0; i < 6; ++i) {
    waiting.push_back(std::async(std::launch::async, [&, i] {
      return failure_of(f.service.create_folder("Waiting " + std::to_string(i)));
    }));
  }
  std::this_thread::sleep_for(50ms);  // time for them to wait for the session lock
  const std::uint64_t before = f.service.session_ends_begun();
  auto locked = std::async(std::launch::async, [&] { return f.service.lock_vault(); });
  for (int i = 0; i < 200 && f.service.session_ends_begun() == before; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  save.open();

  ASSERT_TRUE(ready_within(locked, 1s));
  EXPECT_TRUE(locked.get());
  EXPECT_EQ(holder.get(), std::nullopt) << "the holder's save was made before the lock";
  for (auto& w : waiting) EXPECT_EQ(w.get(), AppErrorKind::VaultLocked);
  EXPECT_EQ(f.repository->count("save"), 1) << "none of those waiting got the session lock before the lock";
}

TEST(VaultLifecycle, NoSessionLockIsHeldWhileQuickUnlockIsAskedAboutItsState) {
  // Quick unlock's status asks polkit, which may take seconds: the settings' use cases ask it before
  // taking the session lock, so a lock does not wait for the answer.
  const struct {
    const char* what;
    std::function<bool(VaultService&)> run;
  } readers[] = {
      {"settings", [](VaultService& s) { return s.get_vault_settings().has_value(); }},
      {"clipboard time", [](VaultService& s) { return s.set_clipboard_ttl(30).has_value(); }},
      {"sharing", [](VaultService& s) { return s.set_allow_credential_sharing(true).has_value(); }},
      {"OneDrive", [](VaultService& s) { return s.set_onedrive_sync(false).has_value(); }},
  };
  VaultServiceFixture f;
  f.create_unlocked();
  Gate slow_authority(*f.windows_hello, "status");
  std::vector<std::future<bool>> in_flight;
  for (const auto& r : readers) in_flight.push_back(std::async(std::launch::async, [&] { return r.run(f.service); }));
  ASSERT_TRUE(slow_authority.reached());
  for (int i = 0; i < 500 && f.windows_hello->count("status") < 4; ++i) std::this_thread::sleep_for(1ms);
  auto locked = std::async(std::launch::async, [&] { return f.service.lock_vault(); });
  EXPECT_TRUE(ready_within(locked, 1s)) << "the lock waited for the authority";
  slow_authority.open();
  for (auto& answer : in_flight) EXPECT_FALSE(answer.get()) << "answered VaultLocked";
}

TEST(VaultLifecycle, ALockBetweenTheCallAndItsStartLeavesTheVaultLocked) {
  const struct {
    const char* what;
    std::function<std::optional<AppErrorKind>(VaultService&)> open;
  } openings[] = {
      {"unlock", [](VaultService& s) { return failure_of(s.unlock_vault(kPassword)); }},
      {"quick unlock", [](VaultService& s) { return failure_of(s.unlock_vault_with_windows_hello()); }},
      {"OneDrive recovery", [](VaultService& s) { return failure_of(s.recover_onedrive_vault(kPassword)); }},
  };
  for (const auto& o : openings) {
    SCOPED_TRACE(o.what);
    VaultServiceFixture f;
    f.create_unlocked();
    ASSERT_TRUE(f.service.set_windows_hello_enabled(true));
    ASSERT_TRUE(f.service.lock_vault());
    // The count as the call was made; a lock comes before its job reads anything.
    const std::uint64_t made = f.service.session_ends_begun();
    ASSERT_TRUE(f.service.lock_vault());
    const auto answer = [&] {
      VaultService::CallScope call(f.service, made, nullptr);
      return o.open(f.service);
    }();
    EXPECT_EQ(answer, AppErrorKind::VaultLocked);
    EXPECT_EQ(f.windows_hello->count("verify_user"), 0) << "no prompt for a vault locked since";
    EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Locked);
  }
  VaultServiceFixture f;
  const std::uint64_t made = f.service.session_ends_begun();
  ASSERT_TRUE(f.service.lock_vault());
  const auto answer = [&] {
    VaultService::CallScope call(f.service, made, nullptr);
    return error_of(f.service.create_vault(kPassword));
  }();
  EXPECT_EQ(answer, AppErrorKind::VaultLocked);
  EXPECT_EQ(f.service.get_vault_status()->state, VaultState::NotInitialized) << "nothing written for it";
}

TEST(VaultLifecycle, TwoUnlocksReleasedTogetherShareOneSession) {
  VaultServiceFixture f;
  const SessionInfo created = f.create_unlocked();
  ASSERT_TRUE(f.service.lock_vault());

  // Both unlocks pass the open-session check, then meet inside load before either installs.
  std::latch both_loading(2);
  f.repository->on_call("load", [&] { both_loading.arrive_and_wait(); });
  Result<SessionInfo> first = std::unexpected(AppError(AppErrorKind::VaultLocked));
  Result<SessionInfo> second = first;
  std::thread a([&] { first = f.service.unlock_vault(kPassword); });
  std::thread b([&] { second = f.service.unlock_vault(kPassword); });
  a.join();
  b.join();

  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->vault_id, created.vault_id);
  EXPECT_EQ(*first, *second) << "the later unlock answers the session already open";
  EXPECT_EQ(f.service.get_vault_status()->session, *first);
}

}  // namespace
}  // namespace quillora

namespace quillora {
namespace {

TEST(VaultSecurityAudit, RunsOverTheOpenVaultOnly) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.run_security_audit()), AppErrorKind::VaultLocked);
  f.create_unlocked();
  const auto report = f.service.run_security_audit();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->analyzed_credentials, 0u);
  EXPECT_TRUE(report->weak_credentials.empty());
  EXPECT_EQ(f.repository->count("save"), 0) << "the audit changes nothing";
}

}  // namespace
}  // namespace quillora
