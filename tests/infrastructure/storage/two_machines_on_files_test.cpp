// Two machines, each with its own data folder and OneDrive folder, which the test's own sync step keeps
// in step file by file: it may bring a backup before its vault file, an old backup after a newer file,
// or remove the vault file as a sync client that replaces it does. Which copy is newer is read from the
// copies themselves, so no lock elsewhere, arrival order or clock undoes a new master password; and
// whatever the order, every change either machine answered as saved is in a copy in the end, edits
// made apart included (they are not merged: the one that is not the vault stays in a backup).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/program_on_files.hpp"
#include "infrastructure/storage/sync_location_file.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::held_names;
using testing::ProgramRun;
using testing::web_login;

using testing::kNewPassword;
using testing::kPassword;

constexpr std::string_view kThirdPassword = "a third long master password";

// One machine: a home with a OneDrive folder, a data folder, a clock of its own and the program.
struct Machine {
  Machine(const fs::path& root, const std::string& name)
      : home(root / name / "home"),
        data_dir(root / name / "data"),
        app_folder(home / "OneDrive" / "Documents" / ".quillora"),
        environment(std::make_shared<testing::MapEnvironment>(testing::MapEnvironment{{"HOME", home.string()}})) {
    fs::create_directories(home / "OneDrive" / "Documents");
  }

  void start() { program = std::make_unique<ProgramRun>(data_dir, environment, clock); }
  VaultService& service() { return program->service; }

  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    if (!fs::exists(app_folder / "backups")) return names;
    for (const auto& entry : fs::directory_iterator(app_folder / "backups")) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  // The sync client removes the vault file; the watcher tells the program, as the page then reloads.
  void lose_vault_file() {
    ASSERT_TRUE(fs::remove(app_folder / "vault.quillora"));
    await_event();
  }
  void await_event() {
    ASSERT_GE(program->events->wait_for(events_seen + 1, 3s), events_seen + 1);
    events_seen = program->events->events().size();
  }

  fs::path home;
  fs::path data_dir;
  fs::path app_folder;
  std::shared_ptr<testing::MapEnvironment> environment;
  std::shared_ptr<testing::FakeUtcClock> clock = std::make_shared<testing::FakeUtcClock>();
  std::unique_ptr<ProgramRun> program;
  std::size_t events_seen = 0;
  // The credential names of every content this machine answered as saved.
  std::vector<std::vector<std::string>> saved;

  // A save here: answered, and what it saved recorded.
  void save(std::string_view name) {
    ASSERT_TRUE(service().create_credential(web_login(name)).has_value());
    auto names = held_names(service());
    std::ranges::sort(names);
    saved.push_back(std::move(names));
  }
};

// The credential names of every copy of the vault in the machines' folders that one of the test's
// passwords opens: the vault file and the backups, or the backups alone. The `.bak` is not counted: the
// next save or sync replaces it, so a change that only it holds is as good as lost.
enum class Copies { FileAndBackups, Backups };
std::vector<std::vector<std::string>> contents_of(std::initializer_list<const Machine*> machines,
                                                  Copies counted = Copies::FileAndBackups) {
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  std::vector<std::vector<std::string>> contents;
  for (const Machine* m : machines) {
    std::vector<fs::path> copies;
    if (counted == Copies::FileAndBackups) copies.push_back(m->app_folder / "vault.quillora");
    if (fs::exists(m->app_folder / "backups")) {
      for (const auto& entry : fs::directory_iterator(m->app_folder / "backups")) copies.push_back(entry.path());
    }
    for (const fs::path& copy : copies) {
      const auto bytes = read_whole_file(copy);
      if (!bytes) continue;
      for (std::string_view password : {kPassword, kNewPassword, kThirdPassword}) {
        auto opened = cipher.open_with_password(*bytes, password);
        if (!opened) continue;
        std::vector<std::string> names;
        for (const auto& credential : opened->vault.credentials) names.emplace_back(credential.name.view());
        std::ranges::sort(names);
        contents.push_back(std::move(names));
      }
    }
  }
  return contents;
}

// Every change answered as saved on either machine is in a copy in one of the two folders: alone, or
// with what came after it.
void every_change_is_in_a_copy(const Machine& a, const Machine& b) {
  const auto contents = contents_of({&a, &b});
  for (const Machine* m : {&a, &b}) {
    for (const auto& saved : m->saved) {
      EXPECT_TRUE(std::ranges::any_of(contents, [&](const auto& there) { return std::ranges::includes(there, saved); }))
          << "a change answered as saved is in no copy: " << ::testing::PrintToString(saved);
    }
  }
}

// Whether `sign` holds within a few seconds.
bool eventually(const std::function<bool()>& sign) {
  for (int wait = 0; wait < 500; ++wait) {
    if (sign()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return sign();
}

// The sync step: one file of `from`'s OneDrive folder reaches `to`'s, written as a sync client writes
// it (a temporary file renamed over the name).
void sync_file(const Machine& from, Machine& to, const fs::path& relative) {
  const auto bytes = read_whole_file(from.app_folder / relative);
  ASSERT_TRUE(bytes.has_value()) << relative;
  fs::create_directories((to.app_folder / relative).parent_path());
  ASSERT_TRUE(write_file_atomically(to.app_folder / relative, *bytes));
}
void sync_vault_file(const Machine& from, Machine& to) {
  sync_file(from, to, "vault.quillora");
  to.await_event();
}
// The backups `from` has that `to` has not.
void sync_new_backups(const Machine& from, Machine& to) {
  const auto there = to.backups();
  for (const std::string& name : from.backups()) {
    if (std::ranges::find(there, name) == there.end()) sync_file(from, to, fs::path("backups") / name);
  }
}

// Machine a makes a vault in OneDrive holding "Correo"; the sync client brings every file to b, which
// starts in OneDrive and opens it. Both are left open.
void open_on_both(Machine& a, Machine& b) {
  a.start();
  ASSERT_TRUE(a.service().create_vault(kPassword).has_value());
  ASSERT_TRUE(a.service().set_onedrive_sync(true).has_value());
  a.save("Correo");
  for (const char* name : {"vault.quillora", "vault.quillora.bak"}) sync_file(a, b, name);
  sync_new_backups(a, b);
  fs::create_directories(b.data_dir);
  const std::string mode = write_sync_location(StorageMode::OneDrive);
  ASSERT_TRUE(write_file_atomically(b.data_dir / "sync-location.json",
                                    std::span(reinterpret_cast<const std::uint8_t*>(mode.data()), mode.size())));
  b.start();
  ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
}

// What `m` opens once locked, with its vault file gone (only the copies left), with `password`.
std::vector<std::string> opens_from_copies(Machine& m, std::string_view password) {
  EXPECT_TRUE(m.service().lock_vault().has_value());
  fs::remove(m.app_folder / "vault.quillora");
  const auto unlocked = m.service().unlock_vault(password);
  if (!unlocked) return {"refused: " + std::string(unlocked.error().code())};
  return held_names(m.service());
}

std::string refusal_of(const Result<SessionInfo>& unlocked) {
  return unlocked ? "opened" : std::string(unlocked.error().code());
}

struct Order {
  const char* what;
  std::function<void(Machine& a, Machine& b)> run;  // opens on both, acts, and checks
};

// What `m` holds, sorted.
std::vector<std::string> sorted_names(Machine& m) {
  auto names = held_names(m.service());
  std::ranges::sort(names);
  return names;
}

using Names = std::vector<std::string>;

// b, apart from a, saves six times and locks after each; every backup then reaches a, and b's vault
// file and `.bak` after them.
void six_saves_and_locks_reach(Machine& b, Machine& a) {
  for (int i = 1; i <= 6; ++i) {
    b.clock->advance(1min);
    b.save("OnlyB" + std::to_string(i));
    ASSERT_TRUE(b.service().lock_vault()->backup_created);
    ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
  }
  sync_new_backups(b, a);
  sync_file(b, a, "vault.quillora.bak");
  sync_vault_file(b, a);
  a.clock->advance(10min);
}

// a saves `here` and b saves `there`, apart; b's `.bak` and vault file reach a, whose reload takes the
// file in and keeps what a held in a backup: when that backup was written (nothing where the reload
// failed or kept nothing, which the test is told of).
std::optional<UtcInstant> split_taken_in(Machine& a, Machine& b, std::initializer_list<const char*> here,
                                         std::initializer_list<const char*> there) {
  for (const char* name : here) a.save(name);
  for (const char* name : there) b.save(name);
  sync_file(b, a, "vault.quillora.bak");
  sync_vault_file(b, a);
  const auto reloaded = a.service().reload_synced_vault();
  EXPECT_TRUE(reloaded.has_value()) << reloaded.error().code();
  EXPECT_TRUE(reloaded && reloaded->kept_at.has_value()) << "a true split keeps, and the person is told where";
  return reloaded ? reloaded->kept_at : std::nullopt;
}

// Whether the backup `backup` of `m` opens with the first password and holds `name`.
bool backup_holds(const Machine& m, const std::string& backup, const std::string& name) {
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  const auto bytes = read_whole_file(m.app_folder / "backups" / backup);
  const auto opened = bytes ? cipher.open_with_password(*bytes, kPassword) : std::unexpected(AppError(AppErrorKind::VaultNotFound));
  return opened && std::ranges::any_of(opened->vault.credentials,
                                       [&](const auto& credential) { return credential.name.view() == name; });
}

// Whether a backup `m` wrote at `kept_at` is in its folder and holds `name`.
bool kept_in_backup(const Machine& m, const std::optional<UtcInstant>& kept_at, const std::string& name) {
  return kept_at && std::ranges::any_of(m.backups(), [&](const std::string& backup) {
           return vault_backup_time(backup) == *kept_at && backup_holds(m, backup, name);
         });
}

// The generation of the vault in `file`, opened with the first password.
std::uint64_t generation_of(const fs::path& file) {
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  const auto bytes = read_whole_file(file);
  auto opened = bytes ? cipher.open_with_password(*bytes, kPassword) : std::unexpected(AppError(AppErrorKind::VaultNotFound));
  EXPECT_TRUE(opened.has_value()) << file;
  return opened ? opened->vault.generation : 0;
}

// The vault as an earlier version of the program wrote it: the same content, with no generation and no
// key named.
SealedFile as_an_earlier_version_wrote(const fs::path& file) {
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  auto opened = cipher.open_with_password(*read_whole_file(file), kPassword);
  EXPECT_TRUE(opened.has_value());
  opened->vault.generation = 0;
  opened->vault.replaced_keys.clear();
  return *cipher.seal(opened->vault, opened->key);
}

// b changes the master password and signs in with the new one, while a, open under the old one,
// saves `name`; nothing has synced yet.
void changed_there_saved_here(Machine& b, Machine& a, const char* name) {
  ASSERT_TRUE(b.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
  ASSERT_TRUE(b.service().unlock_vault(kNewPassword).has_value());
  a.save(name);
}

// b's folder, its backups and then its vault file, reaches a, open under the master password b
// replaced: a's reload is refused, and its lock finds the master password changed elsewhere.
LockResult new_folder_reaches(Machine& b, Machine& a) {
  sync_new_backups(b, a);
  sync_vault_file(b, a);
  EXPECT_EQ(a.service().reload_synced_vault().error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
  const auto locked = a.service().lock_vault();
  EXPECT_TRUE(locked.has_value() && locked->rekeyed_elsewhere);
  return locked.value_or(LockResult{});
}

const Order kOrders[] = {
    // a only locks: its backup holds what b holds, sealed anew, and is no news to b.
    {"a lock elsewhere, then a save and the file removed",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       sync_new_backups(a, b);
       b.save("Mine");
       b.lose_vault_file();
       const auto reloaded = b.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(reloaded->written_back);
       EXPECT_TRUE(b.service().lock_vault()->backup_created);
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       EXPECT_EQ(opens_from_copies(b, kPassword), (Names{"Correo", "Mine"}));
     }},
    // b's save under the password a retired, its file gone: b's lock keeps it under the only key b has.
    {"a change of the master password elsewhere, its backup first, then a save and the file removed",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_new_backups(a, b);
       b.save("Mine");
       b.lose_vault_file();
       EXPECT_EQ(b.service().reload_synced_vault().error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
       EXPECT_FALSE(fs::exists(b.app_folder / "vault.quillora")) << "nothing written under the retired key";
       const auto locked = b.service().lock_vault();
       EXPECT_TRUE(locked->backup_created);
       EXPECT_TRUE(locked->rekeyed_elsewhere);
       EXPECT_TRUE(locked->kept_at.has_value());
       EXPECT_EQ(refusal_of(b.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
       ASSERT_TRUE(b.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(held_names(b.service()), Names{"Correo"}) << "edits made apart are not merged";
     }},
    // a's save reaches b as its lock's backup before its vault file: b's lock keeps b's own content as
    // any lock does, and with the file gone a's newer save opens.
    {"a backup before its vault file, then a lock",
     [](Machine& a, Machine& b) {
       a.save("Mine");
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       sync_new_backups(a, b);
       EXPECT_TRUE(b.service().lock_vault()->backup_created);
       fs::remove(b.app_folder / "vault.quillora");
       const auto unlocked = b.service().unlock_vault(kPassword);
       ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
       EXPECT_EQ(unlocked->restored_from->kind, VaultCopyKind::Backup);
       EXPECT_EQ(held_names(b.service()), (Names{"Correo", "Mine"}));
     }},
    // While b's file is at its name, a's re-keyed backup beside it changes nothing; once the file is
    // gone, it retires b's password.
    {"a re-keyed backup before its vault file, then a lock",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_new_backups(a, b);
       const auto locked = b.service().lock_vault();
       EXPECT_TRUE(locked->backup_created);
       EXPECT_FALSE(locked->rekeyed_elsewhere);
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value()) << "the file at the name is the vault";
       ASSERT_TRUE(b.service().lock_vault().has_value());
       fs::remove(b.app_folder / "vault.quillora");
       EXPECT_EQ(refusal_of(b.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
       ASSERT_TRUE(b.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(held_names(b.service()), Names{"Correo"});
     }},
    // b's newer file reaches a before b's older backup does: that backup is no news.
    {"an old backup after a newer file",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       b.save("FromB");
       sync_vault_file(b, a);
       ASSERT_TRUE(a.service().reload_synced_vault().has_value());
       a.save("Mine");
       sync_new_backups(b, a);
       a.lose_vault_file();
       const auto reloaded = a.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(reloaded->written_back);
       EXPECT_EQ(opens_from_copies(a, kPassword), (Names{"Correo", "FromB", "Mine"}));
     }},
    {"an old backup after a newer re-keyed file",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       ASSERT_TRUE(b.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_vault_file(b, a);
       EXPECT_EQ(a.service().reload_synced_vault().error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
       sync_new_backups(b, a);
       EXPECT_TRUE(a.service().lock_vault()->rekeyed_elsewhere);
       EXPECT_EQ(refusal_of(a.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
       EXPECT_EQ(opens_from_copies(a, kNewPassword), Names{"Correo"});
       ASSERT_TRUE(a.service().lock_vault().has_value());
       fs::remove(a.app_folder / "vault.quillora");
       EXPECT_EQ(refusal_of(a.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
     }},
    // b's clock runs an hour ahead: its backup of older content is named later, and decides nothing.
    {"a clock ahead",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       a.save("Mine");
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       const auto own = a.backups();
       sync_new_backups(b, a);
       fs::remove(a.app_folder / "vault.quillora");
       const auto unlocked = a.service().unlock_vault(kPassword);
       ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
       EXPECT_EQ(held_names(a.service()), (Names{"Correo", "Mine"}));
       ASSERT_EQ(own.size(), 1u);
       EXPECT_EQ(unlocked->restored_from->saved_at, *vault_backup_time(own[0])) << "a's own backup, by a's clock";
     }},
    {"a clock ahead, and a change of the master password here",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_new_backups(b, a);
       fs::remove(a.app_folder / "vault.quillora");
       EXPECT_EQ(refusal_of(a.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
       ASSERT_TRUE(a.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(held_names(a.service()), Names{"Correo"});
     }},
    // The sync client writes the same bytes again just before a save: once the program has read the
    // file again it is no change, and the save stands when the file is later removed.
    {"the same bytes written again within the watcher's delay, then a save",
     [](Machine& a, Machine&) {
       StoragePaths& paths = *a.program->paths;
       sync_file(a, a, "vault.quillora");
       ASSERT_TRUE(eventually([&] { return paths.outside_writes_noted() == 1; })) << "the watcher read the rewrite";
       a.save("X");
       ASSERT_TRUE(eventually([&] { return !paths.outside_write_pending(); })) << "a read settled it";
       a.lose_vault_file();
       const auto reloaded = a.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(reloaded->written_back);
       EXPECT_EQ(opens_from_copies(a, kPassword), (Names{"Correo", "X"}));
     }},
    // The person puts an older backup back at the vault's name: it is the vault while it is there. A
    // lock that changed nothing writes the content it read, at its own generation: with the file gone
    // again, the newest content opens, and the copies it replaced are no news meanwhile.
    {"a restore of an older copy at the vault's name",
     [](Machine& a, Machine&) {
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       const auto older = a.backups();
       ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       a.save("Mine");
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       ASSERT_EQ(older.size(), 1u);
       fs::copy_file(a.app_folder / "backups" / older.front(), a.app_folder / "vault.quillora",
                     fs::copy_options::overwrite_existing);
       ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       EXPECT_EQ(held_names(a.service()), Names{"Correo"});
       EXPECT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value())
           << "the copies it replaced are no news";
       ASSERT_TRUE(a.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(held_names(a.service()), Names{"Correo"});
     }},
    // Edits made apart: b's file reaches a, whose reload takes it in and keeps a's own edits in a
    // backup first, with fewer saves on a than on b and with more.
    {"a reload over edits made apart, fewer here",
     [](Machine& a, Machine& b) {
       split_taken_in(a, b, {"OnlyA"}, {"OnlyB1", "OnlyB2"});
       EXPECT_EQ(sorted_names(a), (Names{"Correo", "OnlyB1", "OnlyB2"}));
     }},
    {"a reload over edits made apart, more here",
     [](Machine& a, Machine& b) {
       for (const char* name : {"OnlyA1", "OnlyA2", "OnlyA3"}) a.save(name);
       b.save("OnlyB");
       sync_new_backups(b, a);
       sync_file(b, a, "vault.quillora.bak");
       sync_vault_file(b, a);
       const auto reloaded = a.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(reloaded->kept_at.has_value());
       EXPECT_EQ(sorted_names(a), (Names{"Correo", "OnlyB"})) << "the file at the name is the vault";
       // A save here afterwards goes over the file it took in, never the one it kept.
       a.save("Later");
       sync_vault_file(a, b);
       ASSERT_TRUE(b.service().reload_synced_vault().has_value());
       EXPECT_EQ(sorted_names(b), (Names{"Correo", "Later", "OnlyB"}));
     }},
    // a's lock comes after b's backup of a newer edit has arrived: a's lock writes its backup all the
    // same, and a's edit is there once b's files replace a's.
    {"a lock after the other machine's backup",
     [](Machine& a, Machine& b) {
       a.save("OnlyA");
       b.save("OnlyB1");
       b.save("OnlyB2");
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       sync_new_backups(b, a);
       const auto locked = a.service().lock_vault();
       EXPECT_TRUE(locked->backup_created);
       EXPECT_FALSE(locked->kept_at.has_value()) << "a's file held a's edit when it locked";
       sync_file(b, a, "vault.quillora.bak");
       sync_file(b, a, "vault.quillora");
       ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       EXPECT_EQ(sorted_names(a), (Names{"Correo", "OnlyB1", "OnlyB2"}));
     }},
    // b saves under the old master password before a's re-keyed file arrives: b's lock keeps it under
    // the old key, and says so. b's save also reaches a's folder as the vault file: the new password
    // opens a's newest copy there, and the sign-in keeps b's file as a backup and puts a's content back.
    {"a save under the old master password after a change elsewhere",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_new_backups(a, b);
       b.save("BSaved");
       // The two vault files cross on their way.
       const auto rekeyed = read_whole_file(a.app_folder / "vault.quillora");
       sync_file(b, a, "vault.quillora");
       ASSERT_TRUE(write_file_atomically(b.app_folder / "vault.quillora", *rekeyed));
       b.await_event();
       EXPECT_EQ(b.service().reload_synced_vault().error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
       const auto locked = b.service().lock_vault();
       EXPECT_TRUE(locked->rekeyed_elsewhere);
       EXPECT_TRUE(locked->kept_at.has_value());
       EXPECT_EQ(refusal_of(b.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");

       const auto bsaved = read_whole_file(a.app_folder / "vault.quillora");
       const auto unlocked = a.service().unlock_vault(kNewPassword);
       ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
       ASSERT_TRUE(unlocked->restored_from.has_value());
       EXPECT_EQ(unlocked->restored_from->vault_file, VaultFileState::OlderKey) << "the file was there, under the old key";
       EXPECT_TRUE(std::ranges::any_of(a.backups(), [&](const std::string& name) {
         return read_whole_file(a.app_folder / "backups" / name) == bsaved;
       })) << "the file saved under the old password is kept as it stood";
       EXPECT_NE(read_whole_file(a.app_folder / "vault.quillora"), bsaved) << "a's own content is back at the name";
       a.save("AfterChange");
     }},
    // A backup whose header's salt is damaged passes for a newer key's: it locks out nothing while the
    // file is at its name.
    {"a damaged backup, the file there",
     [](Machine& a, Machine&) {
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       const auto backup = a.app_folder / "backups" / a.backups().front();
       std::string text(reinterpret_cast<const char*>(read_whole_file(backup)->data()), read_whole_file(backup)->size());
       const auto salt = text.find("\"salt\": \"") + 9;
       text[salt] = text[salt] == 'A' ? 'B' : 'A';
       ASSERT_TRUE(write_file_atomically(backup, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
       const auto unlocked = a.service().unlock_vault(kPassword);
       ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
       EXPECT_FALSE(unlocked->restored_from.has_value());
       EXPECT_FALSE(a.service().lock_vault()->rekeyed_elsewhere);
     }},
    // a and b change the master password apart; the backups meet in both folders, then a's file
    // reaches both: its password opens it, b's is told the master password changed, and the one both
    // replaced opens no copy on either, and is a wrong password.
    {"two changes of the master password made apart",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       ASSERT_TRUE(b.service().change_master_password(kPassword, kThirdPassword, kThirdPassword).has_value());
       sync_new_backups(a, b);
       sync_new_backups(b, a);
       sync_file(a, b, "vault.quillora");
       for (Machine* m : {&a, &b}) {
         ASSERT_TRUE(m->service().unlock_vault(kNewPassword).has_value());
         EXPECT_EQ(held_names(m->service()), Names{"Correo"});
         ASSERT_TRUE(m->service().lock_vault().has_value());
         EXPECT_EQ(refusal_of(m->service().unlock_vault(kThirdPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
         EXPECT_EQ(refusal_of(m->service().unlock_vault(kPassword)), "INVALID_MASTER_PASSWORD");
       }
     }},
    // b's newer edit has reached a only as a backup: a's change of the master password waits for it,
    // and takes it in once b's file has come.
    {"a change of the master password while behind",
     [](Machine& a, Machine& b) {
       b.save("X");
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       sync_new_backups(b, a);
       EXPECT_EQ(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).error().code(),
                 "VAULT_NEWER_COPY_PENDING");
       sync_file(b, a, "vault.quillora.bak");
       sync_vault_file(b, a);
       ASSERT_TRUE(a.service().reload_synced_vault().has_value());
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       ASSERT_TRUE(a.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(sorted_names(a), (Names{"Correo", "X"}));
     }},
    // What a's lock keeps stays, however many newer contents b's backups hold; and so does what a's
    // reload keeps, through a's next lock.
    {"a lock after six saves and locks made apart elsewhere",
     [](Machine& a, Machine& b) {
       a.save("OnlyA");
       six_saves_and_locks_reach(b, a);
       const auto locked = a.service().lock_vault();
       ASSERT_TRUE(locked.has_value());
       EXPECT_TRUE(kept_in_backup(a, locked->kept_at, "OnlyA")) << "the backup the lock names as kept";
     }},
    {"a reload after six saves and locks made apart elsewhere, then a lock",
     [](Machine& a, Machine& b) {
       a.save("OnlyA");
       six_saves_and_locks_reach(b, a);
       const auto reloaded = a.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       ASSERT_TRUE(a.service().lock_vault().has_value());
       EXPECT_TRUE(kept_in_backup(a, reloaded->kept_at, "OnlyA")) << "the backup the reload names as kept";
     }},
    // b changes the master password; a's save under the old one reaches b, whose next save keeps it as
    // a backup and leaves it as b's `.bak`. b's file and `.bak` reach a before b's backups: the `.bak`
    // is no backup, and a's lock keeps a's save in one.
    {"a save under the old master password, left elsewhere as the .bak alone",
     [](Machine& a, Machine& b) {
       changed_there_saved_here(b, a, "A-x");
       sync_vault_file(a, b);
       EXPECT_TRUE(b.service().reload_synced_vault().has_value()) << "a save under a replaced key is older";
       b.save("AfterChange");
       sync_file(b, a, "vault.quillora.bak");
       sync_vault_file(b, a);
       const auto locked = a.service().lock_vault();
       EXPECT_TRUE(locked->rekeyed_elsewhere);
       EXPECT_TRUE(locked->kept_at.has_value());
       EXPECT_TRUE(kept_in_backup(a, locked->kept_at, "A-x"));
       // a's next session, under the new password, replaces the `.bak` with its first save.
       ASSERT_TRUE(a.service().unlock_vault(kNewPassword).has_value());
       a.save("Later");
     }},
    // a's backup of its own save, damaged in the middle of its ciphertext after a's lock and before
    // a's next unlock in the same program: it holds nothing, and a's reload keeps a's save again.
    {"a backup damaged after a lock, then a reload over edits made apart",
     [](Machine& a, Machine& b) {
       a.save("OnlyA");
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       const auto backup = a.app_folder / "backups" / a.backups().back();
       auto bytes = *read_whole_file(backup);
       std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
       const std::size_t middle = (text.find("\"ciphertext\"") + text.size()) / 2;
       bytes[middle] = bytes[middle] == 'A' ? 'B' : 'A';
       ASSERT_TRUE(write_file_atomically(backup, bytes));
       ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       b.save("OnlyB");
       sync_vault_file(b, a);
       const auto reloaded = a.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(kept_in_backup(a, reloaded->kept_at, "OnlyA"));
       ASSERT_TRUE(a.service().lock_vault().has_value());
     }},
    // Both folders hold the vault as an earlier version wrote it. b's new master password and its
    // backups reach a, which unlocks and locks under the old one; then b's file reaches a's name, and
    // the old password stays out.
    {"a file from an earlier version, a change of the master password elsewhere",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().lock_vault().has_value());
       ASSERT_TRUE(b.service().lock_vault().has_value());
       for (Machine* m : {&a, &b}) {
         for (const std::string& name : m->backups()) fs::remove(m->app_folder / "backups" / name);
         fs::remove(m->app_folder / "vault.quillora.bak");
       }
       const SealedFile earlier = as_an_earlier_version_wrote(a.app_folder / "vault.quillora");
       for (Machine* m : {&a, &b}) ASSERT_TRUE(write_file_atomically(m->app_folder / "vault.quillora", earlier));
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       ASSERT_TRUE(b.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_new_backups(b, a);
       ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       ASSERT_TRUE(a.service().lock_vault().has_value());
       sync_file(b, a, "vault.quillora");
       EXPECT_EQ(refusal_of(a.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
       ASSERT_TRUE(a.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(held_names(a.service()), Names{"Correo"});
     }},
    // Many locks on a and a few on b, made apart; b's backups reach a, whose locks with nothing changed
    // then add no second copy of one content: b's last edit stays among those kept.
    {"two locks with no change after divergent backups arrive",
     [](Machine& a, Machine& b) {
       for (int i = 1; i <= 6; ++i) {
         a.save("A" + std::to_string(i));
         ASSERT_TRUE(a.service().lock_vault()->backup_created);
         ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       }
       for (int i = 1; i <= 3; ++i) {
         b.save("B" + std::to_string(i));
         ASSERT_TRUE(b.service().lock_vault()->backup_created);
         ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       }
       sync_new_backups(b, a);
       for (int i = 0; i < 2; ++i) {
         ASSERT_TRUE(a.service().lock_vault()->backup_created);
         ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       }
       const auto in_a = contents_of({&a});
       EXPECT_LE(a.backups().size(), 2 * kVaultBackupsKept);
       auto backed_up = contents_of({&a}, Copies::Backups);
       EXPECT_EQ(backed_up.size(), a.backups().size());
       std::ranges::sort(backed_up);
       EXPECT_EQ(std::ranges::adjacent_find(backed_up), backed_up.end()) << "one content kept twice";
       EXPECT_TRUE(std::ranges::find(in_a, b.saved.back()) != in_a.end()) << "b's last edit, in a's folder";
     }},
    // One true split keeps, once; saves back and forth after it, each written after reading the
    // other's, keep nothing and say nothing; and what was kept stays through every lock after them.
    {"a split, then five rounds of saves back and forth, then both lock",
     [](Machine& a, Machine& b) {
       const auto kept_at = split_taken_in(a, b, {"OnlyA"}, {"OnlyB"});
       for (int round = 1; round <= 5; ++round) {
         a.clock->advance(1min);
         b.clock->advance(1min);
         a.save("A" + std::to_string(round));
         sync_vault_file(a, b);
         const auto on_b = b.service().reload_synced_vault();
         ASSERT_TRUE(on_b.has_value()) << on_b.error().code();
         EXPECT_FALSE(on_b->kept_at.has_value()) << "b's file was read before a's save";
         b.save("B" + std::to_string(round));
         sync_vault_file(b, a);
         const auto on_a = a.service().reload_synced_vault();
         ASSERT_TRUE(on_a.has_value()) << on_a.error().code();
         EXPECT_FALSE(on_a->kept_at.has_value()) << "a's file was read before b's save";
       }
       for (Machine* m : {&a, &b}) {
         const auto locked = m->service().lock_vault();
         ASSERT_TRUE(locked.has_value());
         EXPECT_FALSE(locked->kept_at.has_value());
       }
       sync_new_backups(a, b);
       sync_new_backups(b, a);
       for (Machine* m : {&b, &a}) {
         ASSERT_TRUE(m->service().unlock_vault(kPassword).has_value());
         ASSERT_TRUE(m->service().lock_vault().has_value());
       }
       EXPECT_TRUE(kept_in_backup(a, kept_at, "OnlyA")) << "the split's backup, through every lock";
       EXPECT_LE(a.backups().size(), kVaultBackupsKept + 2) << "saves back and forth keep nothing";
     }},
    // b's clock runs a day ahead: its backups are named after a's kept change however long before it
    // they were made, and push nothing a's reload kept out of either folder.
    {"a split kept by a reload, then seven saves and locks on a machine a day ahead",
     [](Machine& a, Machine& b) {
       b.clock->advance(24h);
       const auto kept_at = split_taken_in(a, b, {"OnlyA1", "OnlyA2"}, {"OnlyB"});
       for (int i = 1; i <= 7; ++i) {
         b.clock->advance(1min);
         b.save("B" + std::to_string(i));
         ASSERT_TRUE(b.service().lock_vault()->backup_created);
         ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       }
       sync_new_backups(a, b);
       sync_new_backups(b, a);
       sync_file(b, a, "vault.quillora.bak");
       sync_vault_file(b, a);
       ASSERT_TRUE(a.service().reload_synced_vault().has_value());
       for (Machine* m : {&a, &b}) ASSERT_TRUE(m->service().lock_vault().has_value());
       EXPECT_TRUE(kept_in_backup(a, kept_at, "OnlyA2"));
       sync_new_backups(a, b);
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       ASSERT_TRUE(b.service().lock_vault().has_value());
       EXPECT_TRUE(kept_in_backup(b, kept_at, "OnlyA2")) << "b keeps it as a does";
     }},
    // After a reload that kept a split, a lock with no edit writes the content it read, at its
    // generation: six of them add no content, and the kept change stays.
    {"six locks with no edit after a reload that kept a split",
     [](Machine& a, Machine& b) {
       const auto kept_at = split_taken_in(a, b, {"OnlyA1", "OnlyA2"}, {"OnlyB"});
       for (int i = 0; i < 6; ++i) {
         a.clock->advance(1min);
         ASSERT_TRUE(a.service().lock_vault()->backup_created);
         ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       }
       ASSERT_TRUE(a.service().lock_vault().has_value());
       const std::uint64_t at_name = generation_of(a.app_folder / "vault.quillora");
       for (const std::string& name : a.backups()) {
         if (vault_backup_time(name) == kept_at) continue;
         EXPECT_EQ(generation_of(a.app_folder / "backups" / name), at_name) << "a lock writes the generation it read";
       }
       EXPECT_EQ(a.backups().size(), 2u) << "the kept change, and one copy of the vault file's content";
       EXPECT_TRUE(kept_in_backup(a, kept_at, "OnlyA2"));
     }},
    // b locked with "BZ" saved; apart, a changes the master password and locks five times, and its
    // backups, each as it is written, then its file reach b. b's lock writes its backup under the retired key, and spares it
    // and the one that held BZ already.
    {"a lock under a retired key after the new key's backups and file arrive",
     [](Machine& a, Machine& b) {
       b.save("BZ");
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_new_backups(a, b);
       for (int i = 0; i < 5; ++i) {
         a.clock->advance(1min);
         ASSERT_TRUE(a.service().unlock_vault(kNewPassword).has_value());
         ASSERT_TRUE(a.service().lock_vault()->backup_created);
         sync_new_backups(a, b);  // each as it is written
       }
       sync_vault_file(a, b);  // the change left no `.bak` under the old key
       const auto locked = b.service().lock_vault();
       ASSERT_TRUE(locked.has_value());
       EXPECT_TRUE(locked->backup_created) << "it wrote its backup";
       EXPECT_TRUE(locked->rekeyed_elsewhere);
       EXPECT_EQ(refusal_of(b.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
     }},
    // a is open under the old master password when b changes it; a's save under the old one reaches
    // b's folder before b's new file reaches a's, and takes the name there. b's sign-in puts b's own
    // content back at the name, a's file kept as a backup; once b's folder reaches a, the old
    // password is told the master password changed, on both, and what a saved under it is kept.
    {"a save under the old master password taking the name where the new one was made",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(b.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       a.save("ADespues");
       const auto adespues = read_whole_file(a.app_folder / "vault.quillora");
       sync_file(a, b, "vault.quillora");
       const auto unlocked = b.service().unlock_vault(kNewPassword);
       ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
       ASSERT_TRUE(unlocked->restored_from.has_value());
       EXPECT_EQ(unlocked->restored_from->vault_file, VaultFileState::OlderKey);
       EXPECT_EQ(sorted_names(b), Names{"Correo"});
       ASSERT_TRUE(unlocked->restored_from->kept_in.has_value()) << "the sign-in names the backup";
       EXPECT_EQ(read_whole_file(b.app_folder / "backups" / *unlocked->restored_from->kept_in), adespues)
           << "a's file is kept as it stood";
       ASSERT_TRUE(b.service().lock_vault().has_value());
       EXPECT_EQ(refusal_of(b.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED")
           << "the sign-in put the new key's content back at the name";
       new_folder_reaches(b, a);
       EXPECT_EQ(refusal_of(a.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
       ASSERT_TRUE(a.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(sorted_names(a), Names{"Correo"});
     }},
    // a saves "X", not yet synced, while b changes the master password and signs in with the new
    // one. a's file reaches b first: b keeps it and puts its own vault back, and says which backup
    // holds another machine's change made under the previous master password. b's folder then
    // reaches a, whose lock names that same backup, which stays: no twin of it is kept.
    {"a save under the old master password reaching the new one's reload, then the new folder reaching it",
     [](Machine& a, Machine& b) {
       changed_there_saved_here(b, a, "X");
       sync_vault_file(a, b);
       const auto reloaded = b.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(reloaded->kept_retired);
       ASSERT_TRUE(reloaded->kept_in.has_value()) << "b says which backup keeps a's change";
       EXPECT_EQ(vault_backup_time(*reloaded->kept_in), reloaded->kept_at);
       EXPECT_EQ(read_whole_file(b.app_folder / "backups" / *reloaded->kept_in), read_whole_file(a.app_folder / "vault.quillora"));
       EXPECT_EQ(sorted_names(b), Names{"Correo"});
       // The folder takes its time to reach a: its lock's twin of b's backup is named later. (Twins
       // named in the same microsecond are told apart by the rest of their names alone.)
       a.clock->advance(1min);
       const LockResult locked = new_folder_reaches(b, a);
       EXPECT_EQ(locked.kept_in, reloaded->kept_in) << "a's sign-in names the backup b wrote";
       EXPECT_EQ(locked.kept_at, reloaded->kept_at);
       EXPECT_TRUE(kept_in_backup(a, locked.kept_at, "X"));
       EXPECT_EQ(std::ranges::count_if(a.backups(), [&](const std::string& name) { return backup_holds(a, name, "X"); }), 1)
           << "no twin of it is kept";
     }},
    // The same, with b's folder reaching a first: a's lock keeps its save itself, and says where.
    {"the new master password's folder reaching a save under the old one",
     [](Machine& a, Machine& b) {
       changed_there_saved_here(b, a, "X");
       const LockResult locked = new_folder_reaches(b, a);
       ASSERT_TRUE(locked.kept_in.has_value());
       EXPECT_EQ(vault_backup_time(*locked.kept_in), locked.kept_at);
       EXPECT_TRUE(kept_in_backup(a, locked.kept_at, "X"));
       sync_new_backups(a, b);
       ASSERT_TRUE(b.service().lock_vault().has_value());
       EXPECT_TRUE(fs::exists(b.app_folder / "backups" / *locked.kept_in)) << "no key b holds opens it: it stays";
     }},
    // A change kept apart is under the old master password when the new one is made: it is sealed
    // again under the new one in its own backup's name, content unchanged, and the old password opens
    // nothing left in the folder.
    {"a change of the master password after a split kept a change apart",
     [](Machine& a, Machine& b) {
       const auto kept_at = split_taken_in(a, b, {"OnlyA"}, {"OnlyB"});
       ASSERT_TRUE(kept_in_backup(a, kept_at, "OnlyA"));
       std::string kept;
       for (const std::string& name : a.backups()) {
         if (vault_backup_time(name) == kept_at) kept = name;
       }
       const std::uint64_t generation = generation_of(a.app_folder / "backups" / kept);
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       SystemRandomSource random;
       CryptoVaultCipher cipher(random);
       std::vector<fs::path> files{a.app_folder / "vault.quillora", a.app_folder / "vault.quillora.bak"};
       for (const std::string& name : a.backups()) files.push_back(a.app_folder / "backups" / name);
       for (const fs::path& file : files) {
         const auto bytes = read_whole_file(file);
         if (!bytes) continue;
         EXPECT_FALSE(cipher.open_with_password(*bytes, kPassword).has_value()) << file << " opens with the old password";
       }
       const auto resealed = cipher.open_with_password(*read_whole_file(a.app_folder / "backups" / kept), kNewPassword);
       ASSERT_TRUE(resealed.has_value()) << "the kept change stays, under its own name";
       EXPECT_EQ(resealed->vault.generation, generation);
       EXPECT_TRUE(std::ranges::any_of(resealed->vault.credentials, [](const auto& c) { return c.name.view() == "OnlyA"; }));
       EXPECT_EQ(refusal_of(a.service().unlock_vault(kPassword)), "INVALID_MASTER_PASSWORD");
     }},
};

TEST(TwoMachinesOnFiles, NoOrderOfCopiesCostsASavedChangeOrUndoesANewMasterPassword) {
  for (const Order& order : kOrders) {
    SCOPED_TRACE(order.what);
    testing::TempFolder root;
    Machine a(root.path(), "a");
    Machine b(root.path(), "b");
    b.clock->advance(std::string_view(order.what).starts_with("a clock ahead") ? 1h : 0s);
    open_on_both(a, b);
    order.run(a, b);
    every_change_is_in_a_copy(a, b);
  }
}

}  // namespace
}  // namespace quillora
