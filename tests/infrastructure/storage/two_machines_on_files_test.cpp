// Two machines, each with its own data folder and OneDrive folder, which the test's own sync step keeps
// in step file by file: it may bring a backup before its vault file, an old backup after a newer file,
// or remove the vault file as a sync client that replaces it does. Which copy is newer is read from the
// copies themselves, so no lock elsewhere, arrival order or clock costs a saved change, and none
// undoes a new master password.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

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
};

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
  ASSERT_TRUE(a.service().create_credential(web_login("Correo")).has_value());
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

const Order kOrders[] = {
    // a only locks: its backup holds what b holds, sealed anew, and is no news to b.
    {"a lock elsewhere, then a save and the file removed",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       sync_new_backups(a, b);
       ASSERT_TRUE(b.service().create_credential(web_login("Mine")).has_value());
       b.lose_vault_file();
       const auto reloaded = b.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(reloaded->written_back);
       EXPECT_TRUE(b.service().lock_vault()->backup_created);
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       EXPECT_EQ(opens_from_copies(b, kPassword), (std::vector<std::string>{"Correo", "Mine"}));
     }},
    {"a change of the master password elsewhere, its backup first, then a save and the file removed",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_new_backups(a, b);
       ASSERT_TRUE(b.service().create_credential(web_login("Mine")).has_value());
       b.lose_vault_file();
       EXPECT_EQ(b.service().reload_synced_vault().error().code(), "SYNC_REAUTHENTICATION_REQUIRED");
       EXPECT_FALSE(fs::exists(b.app_folder / "vault.quillora")) << "nothing written under the retired key";
       const auto locked = b.service().lock_vault();
       EXPECT_FALSE(locked->backup_created);
       EXPECT_TRUE(locked->rekeyed_elsewhere);
       EXPECT_EQ(refusal_of(b.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
       ASSERT_TRUE(b.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(held_names(b.service()), std::vector<std::string>{"Correo"}) << "edits made apart are not merged";
     }},
    // a's save reaches b as its lock's backup before its vault file: b's lock writes nothing older over
    // it, and with the file gone a's save opens.
    {"a backup before its vault file, then a lock",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().create_credential(web_login("Mine")).has_value());
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       sync_new_backups(a, b);
       EXPECT_FALSE(b.service().lock_vault()->backup_created);
       fs::remove(b.app_folder / "vault.quillora");
       const auto unlocked = b.service().unlock_vault(kPassword);
       ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
       EXPECT_EQ(unlocked->restored_from->kind, VaultCopyKind::Backup);
       EXPECT_EQ(held_names(b.service()), (std::vector<std::string>{"Correo", "Mine"}));
     }},
    {"a re-keyed backup before its vault file, then a lock",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(a.service().change_master_password(kPassword, kNewPassword, kNewPassword).has_value());
       sync_new_backups(a, b);
       const auto locked = b.service().lock_vault();
       EXPECT_FALSE(locked->backup_created);
       EXPECT_TRUE(locked->rekeyed_elsewhere);
       fs::remove(b.app_folder / "vault.quillora");
       EXPECT_EQ(refusal_of(b.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
       ASSERT_TRUE(b.service().unlock_vault(kNewPassword).has_value());
       EXPECT_EQ(held_names(b.service()), std::vector<std::string>{"Correo"});
     }},
    // b's newer file reaches a before b's older backup does: that backup is no news.
    {"an old backup after a newer file",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       ASSERT_TRUE(b.service().unlock_vault(kPassword).has_value());
       ASSERT_TRUE(b.service().create_credential(web_login("FromB")).has_value());
       sync_vault_file(b, a);
       ASSERT_TRUE(a.service().reload_synced_vault().has_value());
       ASSERT_TRUE(a.service().create_credential(web_login("Mine")).has_value());
       sync_new_backups(b, a);
       a.lose_vault_file();
       const auto reloaded = a.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(reloaded->written_back);
       EXPECT_EQ(opens_from_copies(a, kPassword), (std::vector<std::string>{"Correo", "FromB", "Mine"}));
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
       EXPECT_EQ(opens_from_copies(a, kNewPassword), std::vector<std::string>{"Correo"});
       ASSERT_TRUE(a.service().lock_vault().has_value());
       fs::remove(a.app_folder / "vault.quillora");
       EXPECT_EQ(refusal_of(a.service().unlock_vault(kPassword)), "SYNC_REAUTHENTICATION_REQUIRED");
     }},
    // b's clock runs an hour ahead: its backup of older content is named later, and decides nothing.
    {"a clock ahead",
     [](Machine& a, Machine& b) {
       ASSERT_TRUE(b.service().lock_vault()->backup_created);
       ASSERT_TRUE(a.service().create_credential(web_login("Mine")).has_value());
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       const auto own = a.backups();
       sync_new_backups(b, a);
       fs::remove(a.app_folder / "vault.quillora");
       const auto unlocked = a.service().unlock_vault(kPassword);
       ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
       EXPECT_EQ(held_names(a.service()), (std::vector<std::string>{"Correo", "Mine"}));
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
       EXPECT_EQ(held_names(a.service()), std::vector<std::string>{"Correo"});
     }},
    // The sync client writes the same bytes again just before a save: once the program has read the
    // file again it is no change, and the save stands when the file is later removed.
    {"the same bytes written again within the watcher's delay, then a save",
     [](Machine& a, Machine&) {
       StoragePaths& paths = *a.program->paths;
       sync_file(a, a, "vault.quillora");
       ASSERT_TRUE(eventually([&] { return paths.outside_writes_noted() == 1; })) << "the watcher read the rewrite";
       ASSERT_TRUE(a.service().create_credential(web_login("X")).has_value());
       ASSERT_TRUE(eventually([&] { return !paths.outside_write_pending(); })) << "a read settled it";
       a.lose_vault_file();
       const auto reloaded = a.service().reload_synced_vault();
       ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
       EXPECT_TRUE(reloaded->written_back);
       EXPECT_EQ(opens_from_copies(a, kPassword), (std::vector<std::string>{"Correo", "X"}));
     }},
    // The person puts an older backup back at the vault's name: opened, it stands above the copies
    // it replaced, also once the file is gone again.
    {"a restore of an older copy at the vault's name",
     [](Machine& a, Machine&) {
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       const auto older = a.backups();
       ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       ASSERT_TRUE(a.service().create_credential(web_login("Mine")).has_value());
       ASSERT_TRUE(a.service().lock_vault()->backup_created);
       ASSERT_EQ(older.size(), 1u);
       fs::copy_file(a.app_folder / "backups" / older.front(), a.app_folder / "vault.quillora",
                     fs::copy_options::overwrite_existing);
       ASSERT_TRUE(a.service().unlock_vault(kPassword).has_value());
       EXPECT_EQ(held_names(a.service()), std::vector<std::string>{"Correo"});
       EXPECT_EQ(opens_from_copies(a, kPassword), std::vector<std::string>{"Correo"});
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
  }
}

}  // namespace
}  // namespace quillora
