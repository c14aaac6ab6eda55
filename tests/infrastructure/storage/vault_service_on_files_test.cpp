// VaultService on the real Linux adapters in a temporary data folder: the vault's life as the user
// lives it (create, unlock, change, lock, backups, change of master password, restart) and the move
// into OneDrive with the watcher, checked on the files themselves. The clipboard, the transfer
// package, its dialogs and the quick unlock stay fakes: they do not touch these files.

#include <gtest/gtest.h>

#include <latch>
#include <limits>
#include <thread>

#include "domain/payload_codec.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/program_on_files.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::held_names;
using testing::names_in;
using testing::ProgramRun;
using testing::TempFolder;
using testing::web_login;
using testing::kWatchDelay;

using testing::kNewPassword;
using testing::kPassword;

class VaultServiceOnFiles : public ::testing::Test {
 protected:
  VaultServiceOnFiles()
      : data_dir(root / "data"),
        app_folder(root / "home" / "OneDrive" / "Documents" / ".quillora"),
        environment(std::make_shared<testing::MapEnvironment>(
            testing::MapEnvironment{{"HOME", (root / "home").string()}})) {
    fs::create_directories(root / "home" / "OneDrive" / "Documents");
  }

  std::unique_ptr<ProgramRun> start_program() { return std::make_unique<ProgramRun>(data_dir, environment, clock); }

  // A program started on an empty data folder, with a new vault holding the credential "Correo",
  // open.
  std::unique_ptr<ProgramRun> start_with_a_new_vault() {
    fs::remove_all(data_dir);
    auto program = start_program();
    EXPECT_TRUE(program->service.create_vault(kPassword).has_value());
    EXPECT_TRUE(program->service.create_credential(web_login("Correo")).has_value());
    return program;
  }

  // A program started on empty folders, with a new vault in OneDrive, open.
  std::unique_ptr<ProgramRun> start_with_a_new_vault_in_onedrive() {
    fs::remove_all(data_dir);
    fs::remove_all(app_folder);
    auto program = start_program();
    EXPECT_TRUE(program->service.create_vault(kPassword).has_value());
    EXPECT_TRUE(program->service.set_onedrive_sync(true).has_value());
    return program;
  }

  // The vault the file holds, opened with `password` as the program would.
  Result<OpenedVault> open_file(const fs::path& file, std::string_view password) {
    SystemRandomSource random;
    CryptoVaultCipher cipher(random);
    auto bytes = read_whole_file(file);
    if (!bytes) return std::unexpected(AppError(AppErrorKind::StorageFailure));
    return cipher.open_with_password(*bytes, password);
  }

  std::vector<std::string> backups_in(const fs::path& folder) {
    auto names = names_in(folder / "backups");
    for (const auto& name : names) EXPECT_TRUE(is_vault_backup_file_name(name)) << name;
    return names;
  }

  // Another copy of the program on the same data folder opens the vault and saves a credential, or
  // changes the master password.
  void save_in_another_copy() {
    auto other = start_program();
    ASSERT_TRUE(other->service.unlock_vault(kPassword).has_value());
    ASSERT_TRUE(other->service.create_credential(web_login("Otra copia")).has_value());
  }
  void change_password_in_another_copy() {
    auto other = start_program();
    ASSERT_TRUE(other->service.unlock_vault(kPassword).has_value());
    ASSERT_TRUE(other->service.change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
  }

  TempFolder root;
  fs::path data_dir;
  fs::path app_folder;
  std::shared_ptr<testing::MapEnvironment> environment;
  std::shared_ptr<testing::FakeUtcClock> clock = std::make_shared<testing::FakeUtcClock>();
};

TEST_F(VaultServiceOnFiles, TheVaultsLifeOnDisk) {
  auto program = start_program();
  VaultService& service = program->service;
  EXPECT_EQ(service.get_vault_status()->state, VaultState::NotInitialized);
  EXPECT_TRUE(names_in(data_dir).empty());

  // Create: one private vault file that opens with the master password.
  const auto session = service.create_vault(kPassword);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"vault.quillora"});
  EXPECT_EQ(testing::mode_of(data_dir / "vault.quillora"), 0600u);
  EXPECT_EQ(open_file(data_dir / "vault.quillora", kPassword)->vault.id, session->vault_id);

  // A change is saved at once; the previous file becomes the .bak.
  clock->advance(1s);
  ASSERT_TRUE(service.create_credential(web_login("Correo")).has_value());
  EXPECT_EQ(open_file(data_dir / "vault.quillora", kPassword)->vault.credentials.size(), 1u);
  EXPECT_EQ(open_file(data_dir / "vault.quillora.bak", kPassword)->vault.credentials.size(), 0u);

  // Locking writes a backup that is a complete vault file.
  clock->advance(1s);
  EXPECT_TRUE(service.lock_vault()->backup_created);
  auto backups = backups_in(data_dir);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(open_file(data_dir / "backups" / backups[0], kPassword)->vault.credentials.size(), 1u);

  EXPECT_EQ(service.unlock_vault("a wrong master password").error().code(), "INVALID_MASTER_PASSWORD");
  ASSERT_TRUE(service.unlock_vault(kPassword).has_value());
  EXPECT_EQ(service.list_credentials()->size(), 1u);

  // A new master password re-keys the file and writes a backup under the new key. The lock's backup
  // and the `.bak` under the old one go, as that backup holds what they held: the old password opens
  // nothing in the folder.
  clock->advance(1s);
  ASSERT_TRUE(service.change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
  EXPECT_EQ(open_file(data_dir / "vault.quillora", kPassword).error().code(), "INVALID_MASTER_PASSWORD");
  EXPECT_EQ(open_file(data_dir / "vault.quillora", kNewPassword)->vault.credentials.size(), 1u);
  ASSERT_EQ(backups_in(data_dir).size(), 1u);
  EXPECT_EQ(open_file(data_dir / "backups" / backups_in(data_dir)[0], kNewPassword)->vault.credentials.size(), 1u);
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"backups", "vault.quillora"}));

  // Further sessions, each with a change: the backups are pruned to the five newest, an older one
  // going as a later one was written from it, and a lock with nothing changed writes no second copy
  // of what a backup holds.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(service.unlock_vault(kNewPassword).has_value());
    ASSERT_TRUE(service.create_credential(web_login("Sesión " + std::to_string(i))).has_value());
    clock->advance(1s);
    EXPECT_TRUE(service.lock_vault()->backup_created);
  }
  ASSERT_TRUE(service.unlock_vault(kNewPassword).has_value());
  EXPECT_TRUE(service.lock_vault()->backup_created);
  backups = backups_in(data_dir);
  ASSERT_EQ(backups.size(), kVaultBackupsKept);
  std::vector<std::size_t> held;
  for (const auto& name : backups) {
    auto opened = open_file(data_dir / "backups" / name, kNewPassword);
    ASSERT_TRUE(opened.has_value()) << name;
    held.push_back(opened->vault.credentials.size());
  }
  std::ranges::sort(held);
  EXPECT_EQ(held, (std::vector<std::size_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"backups", "vault.quillora", "vault.quillora.bak"}));

  // A restart finds the vault locked where it was, with its content.
  program.reset();
  program = start_program();
  EXPECT_EQ(program->service.get_vault_status()->state, VaultState::Locked);
  ASSERT_TRUE(program->service.unlock_vault(kNewPassword).has_value());
  auto credentials = program->service.list_credentials();
  ASSERT_EQ(credentials->size(), 6u);
  EXPECT_EQ((*credentials)[0].name(), "Correo");
  EXPECT_TRUE(program->service.lock_vault()->backup_created);
}

TEST_F(VaultServiceOnFiles, SyncingThroughOneDrive) {
  auto program = start_program();
  VaultService& service = program->service;
  ASSERT_TRUE(service.create_vault(kPassword).has_value());
  clock->advance(1s);
  ASSERT_TRUE(service.lock_vault().has_value());
  ASSERT_TRUE(service.unlock_vault(kPassword).has_value());

  // Switching sync on moves the vault, its .bak and the backups, and records the mode.
  ASSERT_TRUE(service.set_onedrive_sync(true).has_value());
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"sync-location.json"});
  EXPECT_EQ(names_in(app_folder), (std::vector<std::string>{"backups", "vault.quillora", "vault.quillora.bak"}));
  EXPECT_TRUE(open_file(app_folder / "vault.quillora", kPassword)->vault.settings.allow_onedrive_sync);

  // The program's own saves stay silent; another machine's change is announced once and reloads.
  clock->advance(1s);
  ASSERT_TRUE(service.create_credential(web_login("Banco")).has_value());
  EXPECT_EQ(program->events->wait_for(1, kWatchDelay * 4), 0u);

  auto opened = open_file(app_folder / "vault.quillora", kPassword);
  ASSERT_TRUE(opened.has_value());
  opened->vault.profile.name = SecretString("Ana on her other machine");
  const auto elsewhere = *program->cipher->seal(opened->vault, opened->key);
  ASSERT_TRUE(write_file_atomically(app_folder / "vault.quillora", elsewhere));
  ASSERT_EQ(program->events->wait_for(1, 3s), 1u);
  EXPECT_EQ(program->events->events()[0], "quillora://vault-external-change \"oneDrive\"");
  // Until the page has reloaded, a save here would write the old vault over the other machine's.
  EXPECT_EQ(service.create_credential(web_login("Nube")).error().code(), "VAULT_CHANGED_EXTERNALLY");
  EXPECT_EQ(*read_whole_file(app_folder / "vault.quillora"), elsewhere);
  ASSERT_TRUE(service.reload_synced_vault().has_value());
  EXPECT_EQ(service.get_user_profile()->name.view(), "Ana on her other machine");
  ASSERT_TRUE(service.create_credential(web_login("Nube")).has_value());
  EXPECT_EQ(program->events->wait_for(2, kWatchDelay * 4), 1u);

  // A restart stays in OneDrive.
  ASSERT_TRUE(service.lock_vault().has_value());
  program.reset();
  program = start_program();
  EXPECT_EQ(program->service.get_vault_status()->state, VaultState::Locked);
  ASSERT_TRUE(program->service.unlock_vault(kPassword).has_value());
  EXPECT_EQ(program->service.list_credentials()->size(), 2u);

  // Switching it off brings everything back into the data folder.
  ASSERT_TRUE(program->service.set_onedrive_sync(false).has_value());
  EXPECT_EQ(names_in(data_dir),
            (std::vector<std::string>{"backups", "sync-location.json", "vault.quillora", "vault.quillora.bak"}));
  EXPECT_TRUE(names_in(app_folder).empty());
  EXPECT_FALSE(open_file(data_dir / "vault.quillora", kPassword)->vault.settings.allow_onedrive_sync);
  EXPECT_EQ(testing::read_text(data_dir / "sync-location.json"), "{\n  \"mode\": \"local\"\n}");
}

// The names of the credentials in the vault file or backup `file`, opened with `password`.
std::vector<std::string> credential_names(const Result<OpenedVault>& opened) {
  std::vector<std::string> names;
  if (!opened) return {"cannot be opened: " + std::string(opened.error().code())};
  for (const auto& credential : opened->vault.credentials) names.emplace_back(credential.name.view());
  return names;
}

std::optional<std::vector<std::uint8_t>> bytes_at(const fs::path& file) { return read_whole_file(file); }

// Each change another copy of the program, or the person, may make to a local vault while it is
// open here. The next save writes nothing: the files keep every byte the other left, memory keeps
// nothing of the refused change, and what the session held is in the lock's backup after the lock,
// also under a master password the other replaced: the `.bak` the other's save left goes with the
// next save.
TEST_F(VaultServiceOnFiles, NoSaveWritesOverALocalVaultChangedOutside) {
  struct Case {
    const char* change;
    std::function<void()> act;
    std::string_view opens_with;  // the password that opens the file the other left
  };
  const Case cases[] = {
      {"an older backup copied back by hand",
       [this] {
         const auto oldest = backups_in(data_dir).front();
         fs::copy_file(data_dir / "backups" / oldest, data_dir / "vault.quillora",
                       fs::copy_options::overwrite_existing);
       },
       kPassword},
      {"another copy's save", [this] { save_in_another_copy(); }, kPassword},
      {"another copy's change of the master password", [this] { change_password_in_another_copy(); }, kNewPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    auto program = start_with_a_new_vault();
    VaultService& service = program->service;
    clock->advance(1s);
    ASSERT_TRUE(service.lock_vault()->backup_created);
    ASSERT_TRUE(service.unlock_vault(kPassword).has_value());
    ASSERT_TRUE(service.create_credential(web_login("Banco")).has_value());

    c.act();
    const auto vault_left = bytes_at(data_dir / "vault.quillora");
    const auto bak_left = bytes_at(data_dir / "vault.quillora.bak");

    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto refused = service.create_credential(web_login("Nube"));
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error().code(), "VAULT_CHANGED_EXTERNALLY");
    }
    EXPECT_EQ(bytes_at(data_dir / "vault.quillora"), vault_left);
    EXPECT_EQ(bytes_at(data_dir / "vault.quillora.bak"), bak_left);
    EXPECT_EQ(held_names(service), (std::vector<std::string>{"Correo", "Banco"})) << "the refused change is not kept";

    clock->advance(1s);
    const auto backups_before = backups_in(data_dir).size();
    const auto locked = service.lock_vault();
    EXPECT_TRUE(locked->backup_created) << "what the session held is in a copy";
    EXPECT_EQ(locked->rekeyed_elsewhere, c.opens_with != kPassword);
    EXPECT_EQ(backups_in(data_dir).size(), backups_before + 1);
    const auto backups = backups_in(data_dir);
    EXPECT_EQ(credential_names(open_file(data_dir / "backups" / backups.back(), kPassword)),
              (std::vector<std::string>{"Correo", "Banco"}));
    EXPECT_EQ(bytes_at(data_dir / "vault.quillora"), vault_left);
    ASSERT_TRUE(service.unlock_vault(c.opens_with).has_value()) << "the file the other left opens";
  }
}

// Another machine's change arrives through OneDrive, the master password's included: noticed by
// the watcher or not, no save writes the old vault over it.
TEST_F(VaultServiceOnFiles, NoSaveWritesOverAnotherMachinesRekeyedVault) {
  auto program = start_program();
  VaultService& service = program->service;
  ASSERT_TRUE(service.create_vault(kPassword).has_value());
  ASSERT_TRUE(service.set_onedrive_sync(true).has_value());
  ASSERT_TRUE(service.create_credential(web_login("Correo")).has_value());

  auto opened = open_file(app_folder / "vault.quillora", kPassword);
  ASSERT_TRUE(opened.has_value());
  opened->vault.replaced_keys.push_back(opened->key.salt);
  ++opened->vault.generation;
  const auto rekeyed = *program->cipher->seal(opened->vault, *program->cipher->new_key(kNewPassword));
  ASSERT_TRUE(write_file_atomically(app_folder / "vault.quillora", rekeyed));

  // Before the watcher has looked, and after.
  EXPECT_EQ(service.create_credential(web_login("Nube")).error().code(), "VAULT_CHANGED_EXTERNALLY");
  ASSERT_EQ(program->events->wait_for(1, 3s), 1u);
  EXPECT_EQ(service.create_credential(web_login("Nube")).error().code(), "VAULT_CHANGED_EXTERNALLY");
  // The reload cannot open it under the session's key; the session saves no more.
  EXPECT_EQ(service.reload_synced_vault().error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
  EXPECT_EQ(service.set_clipboard_ttl(30).error().code(), "VAULT_CHANGED_EXTERNALLY");
  EXPECT_EQ(service.change_master_password(kPassword, "a third long master password", "a third long master password")
                .error()
                .code(),
            "SYNC_REAUTHENTICATION_REQUIRED");
  EXPECT_EQ(*read_whole_file(app_folder / "vault.quillora"), rekeyed);

  // No copy holds what the session held: the lock keeps it under the retired password, the one key
  // it has, and says so; and the re-keyed file, which no copy beside stands for, is kept too, so that
  // the retired password stays out should the file go.
  clock->advance(1s);
  EXPECT_TRUE(backups_in(app_folder).empty());
  const auto locked = service.lock_vault();
  EXPECT_TRUE(locked->backup_created);
  EXPECT_TRUE(locked->rekeyed_elsewhere);
  EXPECT_TRUE(locked->kept_at.has_value());
  std::vector<std::vector<std::string>> kept;
  for (const auto& name : backups_in(app_folder)) {
    const auto bytes = read_whole_file(app_folder / "backups" / name);
    kept.push_back(credential_names(open_file(app_folder / "backups" / name, kPassword)));
    if (*bytes == rekeyed) kept.back() = {"the re-keyed file"};
  }
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::vector<std::string>>{{"Correo"}, {"the re-keyed file"}}));
  EXPECT_EQ(*read_whole_file(app_folder / "vault.quillora"), rekeyed);
  // The retired password opens only the copies beside the file, and is told so.
  EXPECT_EQ(service.unlock_vault(kPassword).error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
  ASSERT_TRUE(service.unlock_vault(kNewPassword).has_value());
}

// Another program deletes the local vault file, before the next save or after the last one and before
// the lock. Every change answered as saved is there after a lock and an unlock: the save writes the
// vault file anew, and so does the lock where none is there. A lock never writes an existing file
// again.
TEST_F(VaultServiceOnFiles, ADeletedVaultFileCostsNoConfirmedChange) {
  struct Case {
    const char* deleted;
    bool saved_after;
  };
  const Case cases[] = {
      {"nothing", false}, {"before the next save", true}, {"after the last save, before the lock", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deleted);
    fs::remove_all(data_dir);
    auto program = start_program();
    VaultService& service = program->service;
    ASSERT_TRUE(service.create_vault(kPassword).has_value());
    std::vector<std::string> confirmed;
    for (const char* name : {"Correo", "Banco", "Nube"}) {
      ASSERT_TRUE(service.create_credential(web_login(name)).has_value());
      confirmed.emplace_back(name);
    }
    if (std::string_view(c.deleted) != "nothing") fs::remove(data_dir / "vault.quillora");
    if (c.saved_after) {
      const auto saved = service.create_credential(web_login("Cuarta"));
      ASSERT_TRUE(saved.has_value()) << saved.error().code();
      confirmed.emplace_back("Cuarta");
    }
    const auto before_lock = bytes_at(data_dir / "vault.quillora");
    struct stat before {};
    const bool was_there = ::stat((data_dir / "vault.quillora").c_str(), &before) == 0;

    clock->advance(1s);
    ASSERT_TRUE(service.lock_vault().has_value());
    if (was_there) {
      struct stat after {};
      ASSERT_EQ(::stat((data_dir / "vault.quillora").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the lock wrote the file again";
      EXPECT_EQ(bytes_at(data_dir / "vault.quillora"), before_lock);
    }
    ASSERT_TRUE(service.unlock_vault(kPassword).has_value());
    EXPECT_EQ(held_names(service), confirmed);
    EXPECT_EQ(credential_names(open_file(data_dir / "vault.quillora", kPassword)), confirmed);
  }
}

// In OneDrive the deletion is noticed and the page reloads: the `.bak` left behind is older than the
// session and is not taken in. The session stays and the vault file is put back, silently.
TEST_F(VaultServiceOnFiles, AReloadAfterTheVaultFileWasDeletedPutsItBack) {
  auto program = start_program();
  VaultService& service = program->service;
  const auto session = service.create_vault(kPassword);
  ASSERT_TRUE(session.has_value());
  ASSERT_TRUE(service.set_onedrive_sync(true).has_value());
  const std::vector<std::string> confirmed = {"Correo", "Banco", "Nube"};
  for (const auto& name : confirmed) ASSERT_TRUE(service.create_credential(web_login(name)).has_value());

  fs::remove(app_folder / "vault.quillora");
  ASSERT_EQ(program->events->wait_for(1, 3s), 1u);
  const auto reloaded = service.reload_synced_vault();
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
  EXPECT_EQ(reloaded->vault_id, session->vault_id);
  EXPECT_EQ(held_names(service), confirmed);
  EXPECT_EQ(credential_names(open_file(app_folder / "vault.quillora", kPassword)), confirmed);
  EXPECT_EQ(program->events->wait_for(2, kWatchDelay * 4), 1u) << "putting the file back is the program's own write";

  ASSERT_TRUE(service.create_credential(web_login("Cuarta")).has_value());
  EXPECT_EQ(credential_names(open_file(app_folder / "vault.quillora", kPassword)),
            (std::vector<std::string>{"Correo", "Banco", "Nube", "Cuarta"}));
}

// Two unlocks at once, and another copy of the program saves between their reads of the file. The
// session that stays read the older file: its save must not write over the other's change, whatever
// the second read saw.
TEST_F(VaultServiceOnFiles, EachSessionSavesOverOnlyWhatItReadItself) {
  {
    auto creating = start_program();
    ASSERT_TRUE(creating->service.create_vault(kPassword).has_value());
    ASSERT_TRUE(creating->service.create_credential(web_login("Correo")).has_value());
    ASSERT_TRUE(creating->service.lock_vault().has_value());
  }
  auto program = start_program();
  VaultService& service = program->service;
  std::latch second_read(1);
  std::latch first_installed(1);
  std::atomic<int> loads{0};
  std::thread second;
  program->repository->after_load = [&] {
    if (++loads > 1) {
      // The second unlock has read the file; it installs its session only after the first.
      second_read.count_down();
      first_installed.wait();
      return;
    }
    save_in_another_copy();
    second = std::thread([&] { (void)service.unlock_vault(kPassword); });
    second_read.wait();
  };
  const auto first = service.unlock_vault(kPassword);
  first_installed.count_down();
  second.join();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(loads.load(), 2);
  ASSERT_EQ(held_names(service), std::vector<std::string>{"Correo"}) << "the session of the first read stays";

  const auto other_copy = bytes_at(data_dir / "vault.quillora");
  const auto refused = service.create_credential(web_login("Banco"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "VAULT_CHANGED_EXTERNALLY");
  EXPECT_EQ(bytes_at(data_dir / "vault.quillora"), other_copy);
}

// After a save refused in the local folder, the page reloads the vault as the file holds it and
// keeps the person's input for one more save. A file it cannot take in leaves the session saving
// nothing, and a lock there still keeps its backup in the local folder. Without a refusal, a reload
// has nothing to do outside OneDrive.
TEST_F(VaultServiceOnFiles, AReloadFollowsARefusedSaveInTheLocalFolder) {
  struct Case {
    const char* change;
    std::function<void()> act;
    std::string reloaded;  // the reload's error code, or empty
    std::vector<std::string> held_after;
  };
  const Case cases[] = {
      {"another copy's save", [this] { save_in_another_copy(); }, "", {"Correo", "Otra copia", "Nube"}},
      {"another copy's change of the master password", [this] { change_password_in_another_copy(); },
       "SYNC_REAUTHENTICATION_REQUIRED", {"Correo"}},
      {"another vault under the same key",
       [this] {
         auto opened = open_file(data_dir / "vault.quillora", kPassword);
         ASSERT_TRUE(opened.has_value());
         SystemRandomSource random;
         opened->vault.id = Uuid::new_v4(random);
         CryptoVaultCipher cipher(random);
         ASSERT_TRUE(write_file_atomically(data_dir / "vault.quillora", *cipher.seal(opened->vault, opened->key)));
       },
       "SYNC_VAULT_MISMATCH", {"Correo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    auto program = start_with_a_new_vault();
    VaultService& service = program->service;
    EXPECT_EQ(service.reload_synced_vault().error().code(), "ONEDRIVE_NOT_FOUND");

    c.act();
    const auto left = bytes_at(data_dir / "vault.quillora");
    EXPECT_EQ(service.create_credential(web_login("Nube")).error().code(), "VAULT_CHANGED_EXTERNALLY");
    const auto reloaded = service.reload_synced_vault();
    if (c.reloaded.empty()) {
      ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
      ASSERT_TRUE(service.create_credential(web_login("Nube")).has_value());
      EXPECT_EQ(held_names(service), c.held_after);
      EXPECT_EQ(credential_names(open_file(data_dir / "vault.quillora", kPassword)), c.held_after);
      continue;
    }
    ASSERT_FALSE(reloaded.has_value());
    EXPECT_EQ(reloaded.error().code(), c.reloaded);
    EXPECT_EQ(service.create_credential(web_login("Nube")).error().code(), "VAULT_CHANGED_EXTERNALLY");
    EXPECT_EQ(held_names(service), c.held_after);
    EXPECT_EQ(bytes_at(data_dir / "vault.quillora"), left);
    clock->advance(1s);
    const auto backups_before = backups_in(data_dir).size();
    EXPECT_TRUE(service.lock_vault()->backup_created) << "what the session held is in a copy";
    // Under the retired password too: the other's save left this session's content in the `.bak`
    // alone, which its next save replaces.
    EXPECT_EQ(backups_in(data_dir).size(), backups_before + 1);
    EXPECT_EQ(bytes_at(data_dir / "vault.quillora"), left);
  }
}

// Two copies of the program on one synced folder; the second changes the master password, which
// writes the re-keyed file and a backup under the new password. The first locks before its watcher
// has looked, or its sync client removes the vault file right after (one that replaces a file by
// removing it first) and the first copy reloads, saves and locks. Nothing it writes puts the retired
// password's contents back at the vault file's name: what it held goes to a backup under the retired
// password, which the retired password still does not open the vault with, and the new password then
// opens what the second copy left.
TEST_F(VaultServiceOnFiles, AnotherMachinesNewMasterPasswordIsNeverUndoneFromTheSyncedFolder) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "the vault file then removed by the sync client" : "the first copy locks at once");
    auto program = start_with_a_new_vault_in_onedrive();
    VaultService& service = program->service;
    ASSERT_TRUE(service.create_credential(web_login("Correo")).has_value());

    clock->advance(1s);
    change_password_in_another_copy();
    const auto rekeyed = bytes_at(app_folder / "vault.quillora");
    const auto backups_left = backups_in(app_folder);
    ASSERT_EQ(backups_left.size(), 1u);
    if (removed) {
      fs::remove(app_folder / "vault.quillora");
      ASSERT_GE(program->events->wait_for(1, 3s), 1u);
      EXPECT_EQ(service.reload_synced_vault().error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
      EXPECT_EQ(service.create_credential(web_login("Nube")).error().code(), "VAULT_CHANGED_EXTERNALLY");
      EXPECT_FALSE(fs::exists(app_folder / "vault.quillora")) << "the retired password's vault written back";
    }
    // The other copy's save left this session's content in the `.bak` alone, which the next save or
    // sync replaces: the lock keeps it in a backup under the retired password.
    clock->advance(1s);
    const auto locked = service.lock_vault();
    EXPECT_TRUE(locked->backup_created);
    EXPECT_TRUE(locked->kept_at.has_value());
    const auto backups = backups_in(app_folder);
    ASSERT_EQ(backups.size(), backups_left.size() + 1);
    EXPECT_TRUE(std::ranges::includes(backups, backups_left));
    EXPECT_EQ(credential_names(open_file(app_folder / "backups" / backups.back(), kPassword)),
              std::vector<std::string>{"Correo"});
    EXPECT_EQ(bytes_at(app_folder / "vault.quillora"), removed ? std::nullopt : rekeyed);

    // The retired password still opens the `.bak`: it is told the vault has another master password
    // now, whether the re-keyed file is there or gone.
    EXPECT_EQ(service.unlock_vault(kPassword).error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
    const auto unlocked = service.unlock_vault(kNewPassword);
    ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
    EXPECT_EQ(unlocked->restored_from.has_value(), removed);
    EXPECT_EQ(held_names(service), std::vector<std::string>{"Correo"});
  }
}

// The vault file deleted while the vault is locked: the `.bak` is one save older than the lock's
// backup. The unlock opens the newest copy and says so; the next save makes it the vault file again.
TEST_F(VaultServiceOnFiles, AVaultFileDeletedWhileLockedOpensFromTheNewestCopy) {
  auto program = start_with_a_new_vault();
  VaultService& service = program->service;
  clock->advance(1s);
  ASSERT_TRUE(service.lock_vault()->backup_created);
  ASSERT_TRUE(service.unlock_vault(kPassword).has_value());
  ASSERT_TRUE(service.create_credential(web_login("Banco")).has_value());
  clock->advance(1s);
  const UtcInstant locked_at = UtcInstant::now(*clock);
  ASSERT_TRUE(service.lock_vault()->backup_created);
  fs::remove(data_dir / "vault.quillora");
  EXPECT_EQ(credential_names(open_file(data_dir / "vault.quillora.bak", kPassword)), std::vector<std::string>{"Correo"});

  program = start_program();
  const auto unlocked = program->service.unlock_vault(kPassword);
  ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
  EXPECT_EQ(unlocked->restored_from, (RestoredCopy{VaultCopyKind::Backup, locked_at}));
  EXPECT_EQ(held_names(program->service), (std::vector<std::string>{"Correo", "Banco"}));
  ASSERT_TRUE(program->service.create_credential(web_login("Nube")).has_value());
  EXPECT_EQ(credential_names(open_file(data_dir / "vault.quillora", kPassword)),
            (std::vector<std::string>{"Correo", "Banco", "Nube"}));
}

// Two copies of the program on one synced folder, the second's clock ahead of the first's. The second
// saves; the first reads that in, saves its own change and is answered that it saved; then the sync
// client removes the vault file. The `.bak` the first left is the second's save, stamped later than
// the first's change by the second's clock, but it is content the first read itself: nothing of the
// first's is lost, whatever the clocks say.
TEST_F(VaultServiceOnFiles, NoClockOfAnotherMachineCostsASavedChange) {
  for (const auto ahead : {2s, 60s, 3600s}) {
    SCOPED_TRACE(std::to_string(ahead.count()) + " s ahead");
    auto program = start_with_a_new_vault_in_onedrive();
    VaultService& service = program->service;

    auto other_clock = std::make_shared<testing::FakeUtcClock>();
    other_clock->advance(ahead);
    {
      auto other = std::make_unique<ProgramRun>(data_dir, environment, other_clock);
      ASSERT_TRUE(other->service.unlock_vault(kPassword).has_value());
      ASSERT_TRUE(other->service.create_credential(web_login("Otra copia")).has_value());
    }
    ASSERT_GE(program->events->wait_for(1, 3s), 1u);
    ASSERT_TRUE(service.reload_synced_vault().has_value());
    clock->advance(1s);
    ASSERT_TRUE(service.create_credential(web_login("Mine")).has_value());
    fs::remove(app_folder / "vault.quillora");
    ASSERT_GE(program->events->wait_for(2, 3s), 2u);

    const auto reloaded = service.reload_synced_vault();
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
    EXPECT_TRUE(reloaded->written_back);
    ASSERT_TRUE(service.create_credential(web_login("Nube")).has_value());
    EXPECT_TRUE(service.lock_vault()->backup_created);
    ASSERT_TRUE(service.unlock_vault(kPassword).has_value());
    EXPECT_EQ(held_names(service), (std::vector<std::string>{"Otra copia", "Mine", "Nube"}));
    ASSERT_TRUE(service.lock_vault().has_value());
  }
}

// The other machine saves and its sync client removes the vault file before this program's watcher
// could read it. The write still counts: the file is not written anew from this session's older
// contents, and the person is told. The lock writes its backup of them, as every lock does.
TEST_F(VaultServiceOnFiles, AWriteGoneBeforeItWasReadStillPutsTheSessionBehind) {
  auto program = start_with_a_new_vault_in_onedrive();
  VaultService& service = program->service;
  ASSERT_TRUE(service.create_credential(web_login("Correo")).has_value());

  save_in_another_copy();
  fs::remove(app_folder / "vault.quillora");  // well within the watcher's delay
  ASSERT_GE(program->events->wait_for(1, 3s), 1u);
  EXPECT_EQ(service.reload_synced_vault().error().code(), "VAULT_GONE_AFTER_OUTSIDE_CHANGE");
  EXPECT_EQ(service.create_credential(web_login("Nube")).error().code(), "VAULT_GONE_AFTER_OUTSIDE_CHANGE");
  const auto backups_before = backups_in(app_folder);
  clock->advance(1s);
  EXPECT_TRUE(service.lock_vault()->backup_created);
  EXPECT_FALSE(fs::exists(app_folder / "vault.quillora")) << "nothing written in the other machine's place";
  const auto backups = backups_in(app_folder);
  ASSERT_EQ(backups.size(), backups_before.size() + 1);
  EXPECT_EQ(credential_names(open_file(app_folder / "backups" / backups.back(), kPassword)), std::vector<std::string>{"Correo"});
}

// A master password changed here, its file later gone, and the oldest backup touched as a plain copy
// of the folder or a sync client's download does: the file's time decides nothing. The new password
// opens the newest copy; the retired one opens nothing and is told the vault has another master
// password now.
TEST_F(VaultServiceOnFiles, AChangeOfTheMasterPasswordIsNeverUndoneByAFileTime) {
  auto program = start_with_a_new_vault();
  VaultService& service = program->service;
  ASSERT_TRUE(service.set_onedrive_sync(true).has_value());
  clock->advance(1s);
  ASSERT_TRUE(service.lock_vault()->backup_created);
  // The change takes this backup under the old password away; another machine's copy of it arrives
  // later, as a sync client brings it back.
  const auto old_backup = backups_in(app_folder).front();
  const auto old_bytes = read_whole_file(app_folder / "backups" / old_backup);
  ASSERT_TRUE(old_bytes.has_value());
  ASSERT_TRUE(service.unlock_vault(kPassword).has_value());
  clock->advance(1s);
  ASSERT_TRUE(service.change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
  EXPECT_FALSE(fs::exists(app_folder / "backups" / old_backup));
  ASSERT_TRUE(write_file_atomically(app_folder / "backups" / old_backup, *old_bytes));
  ASSERT_TRUE(service.unlock_vault(kNewPassword).has_value());
  ASSERT_TRUE(service.create_credential(web_login("Banco")).has_value());
  clock->advance(1s);
  ASSERT_TRUE(service.lock_vault()->backup_created);

  const auto backups = backups_in(app_folder);
  ASSERT_EQ(backups.size(), 3u);
  ASSERT_EQ(backups.front(), old_backup);
  fs::last_write_time(app_folder / "backups" / backups.front(), fs::file_time_type::clock::now() + 24h);
  fs::remove(app_folder / "vault.quillora");

  program = start_program();
  EXPECT_EQ(program->service.unlock_vault(kPassword).error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
  EXPECT_FALSE(fs::exists(app_folder / "vault.quillora"));
  const auto unlocked = program->service.unlock_vault(kNewPassword);
  ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
  EXPECT_EQ(held_names(program->service), (std::vector<std::string>{"Correo", "Banco"}));
}

// What stands beside a missing vault file when the program starts or signs in: only the copies are
// left, or a link is named like a copy. The copies are the vault (the sign-in, the storage mode kept,
// the newest opening); a link is none of them, whatever it leads to.
TEST_F(VaultServiceOnFiles, WithTheVaultFileGoneItsOwnCopiesOpenAndNothingThroughALink) {
  for (const bool onedrive : {false, true}) {
    SCOPED_TRACE(onedrive ? "in OneDrive" : "kept locally");
    fs::remove_all(data_dir);
    fs::remove_all(app_folder);
    auto program = start_with_a_new_vault();
    if (onedrive) {
      ASSERT_TRUE(program->service.set_onedrive_sync(true).has_value());
    }
    const fs::path folder = onedrive ? app_folder : data_dir;
    clock->advance(1s);
    ASSERT_TRUE(program->service.lock_vault()->backup_created);
    // Another vault under the same password, elsewhere, reached through links named like copies.
    const fs::path elsewhere = root / "elsewhere";
    {
      fs::remove_all(elsewhere);
      auto other = std::make_unique<ProgramRun>(elsewhere, environment, clock);
      ASSERT_TRUE(other->service.create_vault(kPassword).has_value());
      ASSERT_TRUE(other->service.create_credential(web_login("Intruso")).has_value());
    }
    fs::remove(folder / "vault.quillora");
    fs::remove(folder / "vault.quillora.bak");
    fs::create_symlink(elsewhere / "vault.quillora", folder / "vault.quillora.bak");
    const auto linked = vault_backup_file_name(UtcInstant{4'000'000'000, 0}, *Uuid::parse("33333333-3333-4333-8333-333333333333"));
    fs::create_symlink(elsewhere / "vault.quillora", folder / "backups" / linked);

    program = start_program();
    EXPECT_EQ(program->service.get_vault_status()->state, VaultState::Locked);
    EXPECT_EQ(*program->paths->mode(), onedrive ? StorageMode::OneDrive : StorageMode::Local);
    const auto unlocked = program->service.unlock_vault(kPassword);
    ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
    EXPECT_EQ(unlocked->restored_from->kind, VaultCopyKind::Backup);
    EXPECT_EQ(held_names(program->service), std::vector<std::string>{"Correo"});
    ASSERT_TRUE(program->service.create_credential(web_login("Nube")).has_value());
    EXPECT_EQ(credential_names(open_file(folder / "vault.quillora", kPassword)), (std::vector<std::string>{"Correo", "Nube"}));
    EXPECT_EQ(credential_names(open_file(elsewhere / "vault.quillora", kPassword)), std::vector<std::string>{"Intruso"});
  }
}

// In the local folder, another copy of the program changes the master password, which leaves the
// re-keyed file, a backup under the new password and the session's content in the `.bak`; then the
// file is removed. The session's lock keeps what it held in a backup under the retired password, since
// no backup holds it; the new password opens the vault, and the retired one is a wrong password here.
TEST_F(VaultServiceOnFiles, ALocalVaultReKeyedElsewhereThenRemovedGetsNothingUnderTheRetiredPassword) {
  auto program = start_with_a_new_vault();
  VaultService& service = program->service;
  clock->advance(1s);
  change_password_in_another_copy();
  fs::remove(data_dir / "vault.quillora");
  const auto backups_before = backups_in(data_dir);

  EXPECT_EQ(service.create_credential(web_login("Nube")).error().code(), "VAULT_GONE_AFTER_OUTSIDE_CHANGE");
  clock->advance(1s);
  const auto locked = service.lock_vault();
  EXPECT_TRUE(locked->backup_created);
  EXPECT_TRUE(locked->rekeyed_elsewhere);
  EXPECT_FALSE(fs::exists(data_dir / "vault.quillora"));
  EXPECT_EQ(backups_in(data_dir).size(), backups_before.size() + 1);
  EXPECT_EQ(service.unlock_vault(kPassword).error().code(), "INVALID_MASTER_PASSWORD");
  ASSERT_TRUE(service.unlock_vault(kNewPassword).has_value());
  EXPECT_EQ(held_names(service), std::vector<std::string>{"Correo"});
}


// A backup sealed under the vault's own key whose payload names the largest generation but holds a
// record no opening takes: it is no vault. It gives no save its generation, and with the vault file
// gone the newest save that opens is what opens.
TEST_F(VaultServiceOnFiles, ABackupThatDoesNotOpenDecidesNothing) {
  auto program = start_with_a_new_vault();
  VaultService& service = program->service;
  ASSERT_TRUE(service.lock_vault()->backup_created);
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  auto opened = open_file(data_dir / "vault.quillora", kPassword);
  ASSERT_TRUE(opened.has_value());
  opened->vault.generation = std::numeric_limits<std::uint64_t>::max();
  std::string payload(serialize_vault_payload(opened->vault).view());
  const auto folder_id = payload.find(R"("folderId":null)");
  ASSERT_NE(folder_id, std::string::npos);
  payload.replace(folder_id, 15, R"("folderId":"no folder")");
  const auto sealed = cipher.seal_payload(opened->vault.id.to_string(), SecretString(payload), opened->key);
  ASSERT_TRUE(sealed.has_value());
  ASSERT_TRUE(write_file_atomically(data_dir / "backups" / vault_backup_file_name(UtcInstant{4'070'908'800, 0}, Uuid::new_v4(random)),
                                    *sealed));

  ASSERT_TRUE(service.unlock_vault(kPassword).has_value());
  ASSERT_TRUE(service.create_credential(web_login("Banco")).has_value());
  ASSERT_TRUE(service.lock_vault()->backup_created);
  EXPECT_LT(open_file(data_dir / "vault.quillora", kPassword)->vault.generation, 100u) << "a save above every copy that opens";
  EXPECT_EQ(backups_in(data_dir).size(), 3u) << "the one that does not open is left alone";
  fs::remove(data_dir / "vault.quillora");
  fs::remove(data_dir / "vault.quillora.bak");
  ASSERT_TRUE(service.unlock_vault(kPassword).has_value());
  EXPECT_EQ(held_names(service), (std::vector<std::string>{"Correo", "Banco"}));
}

}  // namespace
}  // namespace quillora
