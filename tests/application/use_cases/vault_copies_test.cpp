// The copies of a vault on fakes. Each row leaves the vault's folder as a session may find it after
// it last read or wrote its file (other machines' saves, locks and new master passwords arriving in
// any order, a file removed, a clock off), and each of the four steps that weigh the copies runs on
// it apart, in OneDrive and in the local data folder: the reload, a save, the lock and the change of
// the master password. Whatever each answers, every change answered as saved is in a copy
// afterwards; the order of the copies decides which copy opens, and nothing more.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/vault_service_fixture.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackup;
using testing::FakeSha256Hasher;
using testing::FakeVaultCipher;
using testing::VaultServiceFixture;

using Folders = std::vector<std::string>;

constexpr const char* kPassword = VaultServiceFixture::kPassword;
constexpr const char* kOtherPassword = "another machine's new master password";
constexpr const char* kThirdPassword = "a third machine's master password";
constexpr const char* kNewestPassword = "this machine's newest master password";
constexpr const char* kPasswords[] = {kPassword, kOtherPassword, kThirdPassword, kNewestPassword};

AppErrorKind error_of(const auto& result) { return result.error().kind(); }

Folders folders_of(const Vault& vault) {
  Folders names;
  for (const VaultFolder& folder : vault.folders) names.emplace_back(folder.name.view());
  std::ranges::sort(names);
  return names;
}

// A content answered as saved: its folders, and where it was saved here, its digest.
struct Saved {
  Saved(Folders names, std::optional<Sha256Digest> digest = std::nullopt) : folders(std::move(names)), content(digest) {}
  Folders folders;
  std::optional<Sha256Digest> content;
};

// A vault kept in OneDrive or in the local data folder, opened, with "Trabajo" saved, and what the
// test knows of it: the key its master password derives, and every content answered as saved.
struct Folder : VaultServiceFixture {
  explicit Folder(bool in_onedrive) : onedrive(in_onedrive) {
    create_unlocked();
    if (onedrive) {
      EXPECT_TRUE(service.set_onedrive_sync(true));
    }
    key = cipher->open_with_password(*folder->vault_file, kPassword)->key;
    here("Trabajo");
    utc_clock->advance(1min);
  }

  // A save here: answered, and what it saved recorded.
  void here(const char* name) {
    ASSERT_TRUE(service.create_folder(name));
    saved.emplace_back(session_folders(), digest_of(saved_vault()));
  }
  static Sha256Digest digest_of(const Vault& vault) { return content_digest(vault, FakeSha256Hasher()); }
  Folders session_folders() {
    Folders names;
    const auto listed = service.list_folders();
    for (const auto& f : *listed) names.emplace_back(f.name.view());
    std::ranges::sort(names);
    return names;
  }
  Vault held() const { return saved_vault(); }

  // Another machine's save of `base` with `change`, written from it: one generation on.
  Vault elsewhere(Vault base, const std::function<void(Vault&)>& change) {
    base.lineage = lineage_after(digest_of(base), base.lineage);
    change(base);
    ++base.generation;
    base.updated_at = UtcInstant::now(*utc_clock);
    return base;
  }
  SealedFile ours(const Vault& vault) { return *cipher->seal(vault, key); }
  // `base` re-keyed elsewhere to `password`: one generation on, naming this vault's key as replaced.
  SealedFile rekeyed(Vault base, const char* password) {
    base.lineage = lineage_after(digest_of(base), base.lineage);
    base.replaced_keys.push_back(key.salt);
    ++base.generation;
    return cipher->create(base, password)->file;
  }
  void add_folder(Vault& vault, const char* name) { vault.folders.push_back(VaultFolder::create(*random, *utc_clock, name)); }

  // Whether the vault file or a backup that a known password opens holds every folder of `content`,
  // or was written from it: a change saved is there, alone or with what came after it, or its next
  // writer read it (and may have deleted what it holds on purpose). The `.bak` does not count: the
  // next save or sync replaces it.
  bool in_a_copy(const Saved& content) {
    std::vector<SealedFile> copies;
    if (folder->vault_file) copies.push_back(*folder->vault_file);
    for (const auto& backup : folder->backups) copies.push_back(backup.bytes);
    for (const SealedFile& copy : copies) {
      for (const char* password : kPasswords) {
        auto opened = cipher->open_with_password(copy, password);
        if (!opened) continue;
        const Folders there = folders_of(opened->vault);
        if (std::ranges::includes(there, content.folders)) return true;
        if (content.content && written_from(opened->vault.lineage, *content.content)) return true;
      }
    }
    return false;
  }
  // Once the session has ended (locked here where it goes on), every change answered as saved is in
  // a copy.
  void every_change_is_in_a_copy() {
    if (service.get_vault_status()->state == VaultState::Unlocked) {
      EXPECT_TRUE(service.lock_vault());
    }
    for (const Saved& content : saved) {
      EXPECT_TRUE(in_a_copy(content)) << "a change answered as saved is in no copy: "
                                      << ::testing::PrintToString(content.folders);
    }
  }

  // What the backup named `name`, written at `at`, holds, opened with a known password; nothing where
  // there is no such backup.
  std::optional<Vault> backup_named(const std::string& name, const std::optional<UtcInstant>& at) {
    const auto found = std::ranges::find(folder->backups, name, &FakeBackup::name);
    if (found == folder->backups.end() || found->time != at) return std::nullopt;
    for (const char* password : kPasswords) {
      if (auto opened = cipher->open_with_password(found->bytes, password)) return std::move(opened->vault);
    }
    return std::nullopt;
  }

  bool onedrive;
  VaultKeyMaterial key;
  std::vector<Saved> saved;
  SealedFile to_come;  // another machine's file on its way
};

struct ReloadAnswer {
  std::optional<AppErrorKind> error = std::nullopt;
  bool written_back = false;
  bool kept = false;  // a saved change the vault leaves out is in a backup, and the answer names it
  bool retired = false;  // what was kept is the file that came, saved under a retired master password
};
struct LockAnswer {
  bool backup = true;
  bool rekeyed = false;
  bool kept = false;        // the lock's backup is the one copy of what the session held
  bool file_anew = false;   // the missing vault file written anew from the session
};
// What the next unlock with `password` opens once the session is locked: the folders, or a refusal
// (`retired`: the master password was changed, told as such in OneDrive, a wrong password locally).
struct Opens {
  const char* password;
  std::optional<Folders> folders = std::nullopt;
  bool retired = false;
};

struct Row {
  const char* what;
  std::function<void(Folder&)> make;
  ReloadAnswer reload;  // in OneDrive; locally too where `make` left a refused save
  std::optional<AppErrorKind> save = std::nullopt;
  LockAnswer lock = {};
  std::optional<AppErrorKind> rekey = std::nullopt;
  std::vector<Opens> opens = {};
  bool refused_last = false;  // `make` ends with a save refused, which a reload in the local folder follows
  std::function<void(Folder&)> arrives = {};  // what reaches the folder after the lock, before `opens`
};

void remove_file(Folder& f) { f.folder->vault_file.reset(); }
void drop_folders(Vault& vault) { vault.folders.clear(); }

const Folders kTrabajo{"Trabajo"};
const Folders kSixApart{"B1", "B2", "B3", "B4", "B5", "B6", "Trabajo"};

// The vault as a machine still on an earlier version wrote it: no generation, no key named.
SealedFile written_before_generations(Folder& f) {
  Vault earlier = f.held();
  earlier.generation = 0;
  earlier.replaced_keys.clear();
  return f.ours(earlier);
}

// `here` saved here, and another machine's one edit made apart from what the session held before them
// arriving as the vault file.
std::function<void(Folder&)> edits_apart(std::vector<const char*> here) {
  return [here](Folder& f) {
    const Vault base = f.held();
    for (const char* name : here) f.here(name);
    f.folder->put_vault_file(f.ours(f.elsewhere(base, [&](Vault& vault) { f.add_folder(vault, "OnlyB"); })));
    f.saved.push_back(Folders{"OnlyB", "Trabajo"});
  };
}

// The reload that takes in the file that came: in the local data folder, after the save it refused.
void reload_after(Folder& f) {
  if (!f.onedrive) {
    EXPECT_EQ(error_of(f.service.create_folder("Refused")), AppErrorKind::VaultChangedExternally);
  }
  const auto reloaded = f.service.reload_synced_vault();
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
  EXPECT_TRUE(reloaded->kept_at) << "a true split keeps, once";
}

const Row kRows[] = {
    {.what = "the file deleted, nothing else",
     .make = remove_file,
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, kTrabajo}}},
    // Every lock seals anew: a copy of what the session holds is no news, whoever sealed it.
    {.what = "another machine's lock of what the session holds, then the file removed",
     .make = [](Folder& f) {
       f.folder->put_backup(f.ours(f.held()));
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, kTrabajo}}},
    {.what = "another copy of the program's .bak of what the session holds, then the file removed",
     .make = [](Folder& f) {
       f.folder->bak_file = f.ours(f.held());
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, kTrabajo}}},
    // A session behind its folder writes no file anew, but its lock keeps what it held.
    {.what = "another machine's save, its lock backup arriving before its file, then the file removed",
     .make = [](Folder& f) {
       f.folder->put_backup(f.ours(f.elsewhere(f.held(), drop_folders)));
       remove_file(f);
     },
     .reload = {.error = AppErrorKind::VaultGoneAfterOutsideChange},
     .save = AppErrorKind::VaultGoneAfterOutsideChange,
     .lock = {.kept = true},
     .rekey = AppErrorKind::NewerCopyPending,
     .opens = {{kPassword, Folders{}}}},
    {.what = "a stale machine's lock backup of an earlier change, arriving after the file, then the file removed",
     .make = [](Folder& f) {
       Vault earlier = f.held();
       drop_folders(earlier);
       --earlier.generation;
       f.folder->put_backup(f.ours(earlier));
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, kTrabajo}}},
    {.what = "another machine's lock of an earlier change, named by a clock a day ahead, then the file removed",
     .make = [](Folder& f) {
       Vault earlier = f.held();
       drop_folders(earlier);
       --earlier.generation;
       SealedFile sealed = f.ours(earlier);
       std::lock_guard lock(f.folder->mutex);
       f.folder->add_backup(UtcInstant{UtcInstant::now(*f.utc_clock).seconds + 86400, 0}, std::move(sealed));
       f.folder->vault_file.reset();
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, kTrabajo}}},
    // Under the vault's own salt, a copy that the key does not open is damaged, not a newer key's.
    {.what = "a damaged copy under the vault's own key, then the file removed",
     .make = [](Folder& f) {
       SealedFile damaged = f.ours(f.elsewhere(f.held(), drop_folders));
       damaged[VAULT_SALT_LEN] ^= 0x01;
       f.folder->put_backup(std::move(damaged));
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, kTrabajo}}},
    {.what = "a later change of this vault in the .bak, then the file removed",
     .make = [](Folder& f) {
       f.folder->bak_file = f.ours(f.elsewhere(f.held(), drop_folders));
       remove_file(f);
     },
     .reload = {.error = AppErrorKind::VaultGoneAfterOutsideChange},
     .save = AppErrorKind::VaultGoneAfterOutsideChange,
     .lock = {.kept = true},
     .rekey = AppErrorKind::NewerCopyPending,
     .opens = {{kPassword, Folders{}}}},
    // With nothing at the file's name, a newer key beside it retires this one.
    {.what = "another machine's new master password and its backup, then the file removed by the sync client",
     .make = [](Folder& f) {
       f.folder->put_backup(f.rekeyed(f.held(), kOtherPassword));
       remove_file(f);
     },
     .reload = {.error = AppErrorKind::SyncReauthenticationRequired},
     .save = AppErrorKind::VaultGoneAfterOutsideChange,
     .lock = {.rekeyed = true, .kept = true},
     .rekey = AppErrorKind::SyncReauthenticationRequired,
     .opens = {{kPassword, std::nullopt, true}, {kOtherPassword, kTrabajo}}},
    // While the file is at its name, a copy beside it that no key at hand opens changes nothing.
    {.what = "another machine's new master password, its backup arriving before its file",
     .make = [](Folder& f) { f.folder->put_backup(f.rekeyed(f.held(), kOtherPassword)); },
     .reload = {},
     .lock = {},
     .opens = {{kPassword, kTrabajo}, {kOtherPassword, kTrabajo}}},
    {.what = "another machine's new master password and its backup, the file there",
     .make = [](Folder& f) {
       const SealedFile rekeyed = f.rekeyed(f.held(), kOtherPassword);
       f.folder->put_vault_file(rekeyed);
       f.folder->put_backup(rekeyed);
     },
     .reload = {.error = AppErrorKind::SyncReauthenticationRequired},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.rekeyed = true, .kept = true},
     .rekey = AppErrorKind::SyncReauthenticationRequired,
     .opens = {{kPassword, std::nullopt, true}, {kOtherPassword, kTrabajo}}},
    {.what = "a backup under a key the vault's master password replaced, then the file deleted",
     .make = [](Folder& f) {
       ASSERT_TRUE(f.service.lock_vault());
       const SealedFile retired = f.cipher->create(f.held(), kOtherPassword)->file;
       Vault naming = f.elsewhere(f.held(), [&](Vault& vault) {
         vault.replaced_keys.push_back(KeySalt(retired.begin(), retired.begin() + VAULT_SALT_LEN));
       });
       f.folder->vault_file = f.ours(naming);
       f.folder->put_backup(retired);
       ASSERT_TRUE(f.service.unlock_vault(kPassword));
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, kTrabajo}}},
    {.what = "another machine's save seen by the watcher, then the file removed",
     .make = [](Folder& f) {
       f.folder->put_vault_file(f.ours(f.elsewhere(f.held(), drop_folders)));
       ++f.folder->outside_contents_seen;
       remove_file(f);
     },
     .reload = {.error = AppErrorKind::VaultGoneAfterOutsideChange},
     .save = AppErrorKind::VaultGoneAfterOutsideChange,
     .lock = {.kept = true},
     .rekey = AppErrorKind::NewerCopyPending,
     .opens = {{kPassword, kTrabajo}}},
    {.what = "a write by others seen coming to the name and gone before it was read",
     .make = [](Folder& f) {
       f.folder->outside_write_pending = true;
       remove_file(f);
     },
     .reload = {.error = AppErrorKind::VaultGoneAfterOutsideChange},
     .save = AppErrorKind::VaultGoneAfterOutsideChange,
     .lock = {.kept = true},
     .rekey = AppErrorKind::NewerCopyPending,
     .opens = {{kPassword, kTrabajo}}},
    // The save's first look reads the file: the same bytes written again are no change.
    {.what = "the same bytes written again at the name, a save, then the file removed",
     .make = [](Folder& f) {
       f.folder->outside_write_pending = true;
       f.here("X");
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, Folders{"Trabajo", "X"}}}},
    {.what = "a save refused over another machine's change, then the file removed",
     .make = [](Folder& f) {
       f.folder->put_vault_file(f.ours(f.elsewhere(f.held(), drop_folders)));
       EXPECT_EQ(error_of(f.service.create_folder("Refused")), AppErrorKind::VaultChangedExternally);
       remove_file(f);
     },
     .reload = {.error = AppErrorKind::VaultGoneAfterOutsideChange},
     .save = AppErrorKind::VaultGoneAfterOutsideChange,
     .lock = {.kept = true},
     .rekey = AppErrorKind::NewerCopyPending,
     .opens = {{kPassword, kTrabajo}},
     .refused_last = true},
    // A restore of an older copy at the name, once taken in, stands above every copy: the copies it
    // replaced are older now, whatever their generations said.
    {.what = "an older copy restored at the name, taken in by a reload, then the file removed",
     .make = [](Folder& f) {
       Vault older = f.held();
       drop_folders(older);
       --older.generation;
       f.folder->put_backup(f.ours(f.held()));
       f.folder->put_vault_file(f.ours(older));
       EXPECT_EQ(error_of(f.service.create_folder("Refused")), AppErrorKind::VaultChangedExternally);
       const std::string holder = f.folder->backups.back().name;
       const auto reloaded = f.service.reload_synced_vault();
       ASSERT_TRUE(reloaded);
       EXPECT_EQ(reloaded->kept_in, holder) << "the backup that holds what the session had is named, none written";
       EXPECT_EQ(f.folder->backups.size(), 1u);
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, Folders{}}}},
    {.what = "another machine's save read in beside its later backup under a new master password, then the file removed",
     .make = [](Folder& f) {
       const Vault theirs = f.elsewhere(f.held(), drop_folders);
       f.folder->put_vault_file(f.ours(theirs));
       EXPECT_EQ(error_of(f.service.create_folder("Refused")), AppErrorKind::VaultChangedExternally);
       f.folder->put_backup(f.rekeyed(theirs, kOtherPassword));  // synced ahead of the re-keyed vault file
       const auto reloaded = f.service.reload_synced_vault();
       ASSERT_TRUE(reloaded) << "the file at the name is the vault";
       EXPECT_FALSE(reloaded->kept_at) << "the file was written after reading what the session had";
       remove_file(f);
     },
     .reload = {.error = AppErrorKind::SyncReauthenticationRequired},
     .save = AppErrorKind::VaultGoneAfterOutsideChange,
     .lock = {.rekeyed = true, .kept = true},
     .rekey = AppErrorKind::SyncReauthenticationRequired,
     .opens = {{kPassword, std::nullopt, true}, {kOtherPassword, Folders{}}}},
    // What the session read or wrote itself never puts it behind, whatever the times say.
    {.what = "another machine's save read in, stamped by a clock an hour ahead, then one here, then the file removed",
     .make = [](Folder& f) {
       f.folder->put_vault_file(f.ours(f.elsewhere(f.held(), [&](Vault& vault) {
         f.add_folder(vault, "Del otro equipo");
         vault.updated_at = UtcInstant{UtcInstant::now(*f.utc_clock).seconds + 3600, 0};
       })));
       EXPECT_EQ(error_of(f.service.create_folder("Mine")), AppErrorKind::VaultChangedExternally);
       ASSERT_TRUE(f.service.reload_synced_vault());
       f.here("Mine");  // the `.bak` is the other machine's save now
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, Folders{"Del otro equipo", "Mine", "Trabajo"}}}},
    {.what = "this machine's clock stepped back an hour before its save, then the file removed",
     .make = [](Folder& f) {
       f.utc_clock->advance(-1h);
       f.here("Mine");
       remove_file(f);
     },
     .reload = {.written_back = true},
     .lock = {.file_anew = true},
     .opens = {{kPassword, Folders{"Mine", "Trabajo"}}}},
    // Edits made apart are not merged: the file that came is the vault, and what the session held
    // goes to a backup before anything replaces it, whichever of the two the order puts first.
    {.what = "an edit here, and another machine's edit made apart arriving as the file",
     .make = edits_apart({"OnlyA"}),
     .reload = {.kept = true},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.kept = true},
     .rekey = AppErrorKind::VaultChangedExternally,
     .opens = {{kPassword, Folders{"OnlyB", "Trabajo"}}}},
    {.what = "three edits here, and another machine's one edit made apart arriving as the file",
     .make = edits_apart({"OnlyA1", "OnlyA2", "OnlyA3"}),
     .reload = {.kept = true},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.kept = true},
     .rekey = AppErrorKind::VaultChangedExternally,
     .opens = {{kPassword, Folders{"OnlyB", "Trabajo"}}}},
    // A lock behind its folder writes its backup as any lock does: the other machine's file that
    // comes next would leave the edit made here in no copy otherwise.
    {.what = "an edit here, and another machine's later lock of two edits made apart",
     .make = [](Folder& f) {
       const Vault base = f.held();
       f.here("OnlyA");
       f.folder->put_backup(f.ours(f.elsewhere(f.elsewhere(base, [&](Vault& vault) { f.add_folder(vault, "OnlyB"); }),
                                               [](Vault&) {})));
       f.saved.push_back(Folders{"OnlyB", "Trabajo"});
     },
     .reload = {},
     .lock = {},
     .rekey = AppErrorKind::NewerCopyPending,
     .opens = {{kPassword, Folders{"OnlyA", "Trabajo"}}}},
    // A save under the old master password before the new one's file arrives is kept under the old
    // key: the lock writes what no copy holds.
    {.what = "another machine's new master password, a save here before its file arrives",
     .make = [](Folder& f) {
       const SealedFile rekeyed = f.rekeyed(f.held(), kOtherPassword);
       f.folder->put_backup(rekeyed);
       f.here("BSaved");
       f.folder->put_vault_file(rekeyed);
     },
     .reload = {.error = AppErrorKind::SyncReauthenticationRequired},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.rekeyed = true, .kept = true},
     .rekey = AppErrorKind::SyncReauthenticationRequired,
     .opens = {{kPassword, std::nullopt, true}, {kOtherPassword, kTrabajo}}},
    // A header's salt is not vouched for: damaged, a backup looks like a newer key's, and locks out
    // nothing while the file is there.
    {.what = "a backup whose salt is damaged, the file there",
     .make = [](Folder& f) {
       SealedFile damaged = f.ours(f.held());
       damaged[0] ^= 0x01;
       f.folder->put_backup(std::move(damaged));
     },
     .reload = {},
     .lock = {},
     .opens = {{kPassword, kTrabajo}}},
    // What a reload or a lock keeps stays, however many newer contents the other machine's backups
    // hold: none of them was written from it.
    {.what = "an edit here, and six saves made apart elsewhere, each locked, arriving with the file",
     .make = [](Folder& f) {
       Vault theirs = f.held();
       f.here("OnlyA");
       for (int i = 1; i <= 6; ++i) {
         f.utc_clock->advance(1min);
         const std::string name = "B" + std::to_string(i);
         theirs = f.elsewhere(theirs, [&](Vault& vault) { f.add_folder(vault, name.c_str()); });
         f.folder->put_backup(f.ours(theirs));
       }
       f.folder->put_vault_file(f.ours(theirs));
       f.saved.push_back(kSixApart);
       f.utc_clock->advance(1min);
     },
     .reload = {.kept = true},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.kept = true},
     .rekey = AppErrorKind::NewerCopyPending,
     .opens = {{kPassword, kSixApart}}},
    // A file written after reading what the session holds holds it, as its writer left it: nothing is
    // kept, and nothing said, whatever it changed.
    {.what = "another machine's save written after reading what the session holds, arriving as the file",
     .make = [](Folder& f) {
       f.folder->put_vault_file(f.ours(f.elsewhere(f.held(), [&](Vault& vault) { f.add_folder(vault, "FromB"); })));
       f.saved.push_back(Folders{"FromB", "Trabajo"});
     },
     .reload = {},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {},
     .rekey = AppErrorKind::VaultChangedExternally,
     .opens = {{kPassword, Folders{"FromB", "Trabajo"}}}},
    {.what = "another machine's deletion made after reading what the session holds, arriving as the file",
     .make = [](Folder& f) { f.folder->put_vault_file(f.ours(f.elsewhere(f.held(), drop_folders))); },
     .reload = {},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {},
     .rekey = AppErrorKind::VaultChangedExternally,
     .opens = {{kPassword, Folders{}}}},
    // A change kept apart stays until the person removes it: no number of later saves and locks, nor
    // their names, pushes it out.
    {.what = "edits made apart, the file taken in by a reload, then six rounds of a save and a lock here",
     .make = [](Folder& f) {
       edits_apart({"OnlyA"})(f);
       reload_after(f);
       for (int round = 1; round <= 6; ++round) {
         f.utc_clock->advance(1min);
         f.here(("Round" + std::to_string(round)).c_str());
         const auto locked = f.service.lock_vault();
         ASSERT_TRUE(locked);
         EXPECT_FALSE(locked->kept_at) << "the file holds what the session held";
         ASSERT_TRUE(f.service.unlock_vault(kPassword).has_value());
       }
     },
     .reload = {},
     .lock = {},
     .opens = {{kPassword, Folders{"OnlyB", "Round1", "Round2", "Round3", "Round4", "Round5", "Round6", "Trabajo"}}}},
    // Copies no key at hand opens are never removed, and take no place: a change of the master password
    // here keeps what was kept before it, whatever the other machine's copies beside it.
    {.what = "a change kept apart, and eight locks under another machine's new master password beside it",
     .make = [](Folder& f) {
       edits_apart({"OnlyA"})(f);
       reload_after(f);
       Vault theirs = f.held();
       theirs.replaced_keys.push_back(f.key.salt);
       const VaultKeyMaterial other = f.cipher->create(theirs, kOtherPassword)->key;
       for (int lock = 1; lock <= 8; ++lock) {
         f.utc_clock->advance(1min);
         theirs = f.elsewhere(theirs, [&](Vault& vault) { f.add_folder(vault, ("B" + std::to_string(lock)).c_str()); });
         f.folder->put_backup(*f.cipher->seal(theirs, other));
       }
     },
     .reload = {},
     .lock = {},
     .opens = {{kPassword, Folders{"OnlyB", "Trabajo"}}}},
    // A lock under a retired key writes its backup and spares it, and every backup that already held
    // what the session holds stays through its pruning.
    {.what = "a save here, locked; another machine's new master password, five saves and locks under it, then its file",
     .make = [](Folder& f) {
       const Vault base = f.held();
       f.here("BZ");
       ASSERT_TRUE(f.service.lock_vault()->backup_created);
       ASSERT_TRUE(f.service.unlock_vault(kPassword).has_value());
       Vault theirs = base;
       theirs.replaced_keys.push_back(f.key.salt);
       const VaultKeyMaterial other = f.cipher->create(theirs, kOtherPassword)->key;
       for (int lock = 1; lock <= 5; ++lock) {
         f.utc_clock->advance(1min);
         theirs = f.elsewhere(theirs, [&](Vault& vault) { f.add_folder(vault, ("A" + std::to_string(lock)).c_str()); });
         f.folder->put_backup(*f.cipher->seal(theirs, other));
       }
       f.folder->put_vault_file(*f.cipher->seal(theirs, other));
     },
     .reload = {.error = AppErrorKind::SyncReauthenticationRequired},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.rekeyed = true, .kept = true},
     .rekey = AppErrorKind::SyncReauthenticationRequired,
     .opens = {{kPassword, std::nullopt, true}, {kOtherPassword, Folders{"A1", "A2", "A3", "A4", "A5", "Trabajo"}}}},
    // Another machine kept this machine's save, which had come as the vault file, as a backup, then
    // changed the master password without it: the lock names that backup and keeps no twin of it.
    {.what = "a save here kept as a backup elsewhere, then the master password changed there without it",
     .make = [](Folder& f) {
       const Vault base = f.held();
       f.here("X");
       f.folder->put_backup(*f.folder->vault_file);
       f.folder->put_vault_file(f.rekeyed(base, kOtherPassword));
     },
     .reload = {.error = AppErrorKind::SyncReauthenticationRequired},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.rekeyed = true, .kept = true},
     .rekey = AppErrorKind::SyncReauthenticationRequired,
     .opens = {{kPassword, std::nullopt, true}, {kOtherPassword, kTrabajo}}},
    // A save under a password this machine's new one retired took the vault file's name: the session
    // puts its own content back there, that file kept as a backup, and the retired password opens
    // nothing from then on.
    {.what = "a new master password here, then a save made elsewhere under the old one taking the name",
     .make = [](Folder& f) {
       const Vault base = f.held();
       ASSERT_TRUE(f.service.change_master_password(kPassword, kNewestPassword, kNewestPassword));
       ASSERT_TRUE(f.service.unlock_vault(kNewestPassword).has_value());
       f.folder->put_vault_file(f.ours(f.elsewhere(base, [&](Vault& vault) { f.add_folder(vault, "ADespues"); })));
       f.saved.push_back(Folders{"ADespues", "Trabajo"});
     },
     .reload = {.kept = true, .retired = true},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {},
     .rekey = AppErrorKind::InvalidMasterPassword,
     .opens = {{kPassword, std::nullopt, true}, {kNewestPassword, kTrabajo}}},
    // Another machine changed the master password, and its next save kept this machine's save as its
    // `.bak`; the two arrive before its backups do. The `.bak` goes with the next save: only a backup
    // keeps what the session held.
    {.what = "a save here after a change of the master password elsewhere, left only in the .bak that arrives",
     .make = [](Folder& f) {
       const SealedFile rekeyed = f.rekeyed(f.held(), kOtherPassword);
       f.here("A-x");
       const SealedFile mine = *f.folder->vault_file;
       f.folder->put_vault_file(rekeyed);
       std::lock_guard lock(f.folder->mutex);
       f.folder->bak_file = mine;
     },
     .reload = {.error = AppErrorKind::SyncReauthenticationRequired},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.rekeyed = true, .kept = true},
     .rekey = AppErrorKind::SyncReauthenticationRequired,
     .opens = {{kPassword, std::nullopt, true}, {kOtherPassword, kTrabajo}}},
    // A backup read once, then changed in its middle (a damaged disk, a sync client's partial write):
    // what it held before is known no longer, and it holds nothing now.
    {.what = "a backup of what the session holds, read, then damaged, and another machine's edit made apart",
     .make = [](Folder& f) {
       const Vault base = f.held();
       f.here("OnlyA");
       ASSERT_TRUE(f.service.lock_vault()->backup_created);
       ASSERT_TRUE(f.service.unlock_vault(kPassword).has_value());
       {
         std::lock_guard lock(f.folder->mutex);
         SealedFile& backup = f.folder->backups.back().bytes;
         const std::string_view only_a = "OnlyA";
         const auto at = std::search(backup.begin(), backup.end(), only_a.begin(), only_a.end());
         ASSERT_NE(at, backup.end());
         at[1] = 'N';
       }
       f.folder->put_vault_file(f.ours(f.elsewhere(base, [&](Vault& vault) { f.add_folder(vault, "OnlyB"); })));
       f.saved.push_back(Folders{"OnlyB", "Trabajo"});
     },
     .reload = {.kept = true},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.kept = true},
     .rekey = AppErrorKind::VaultChangedExternally,
     .opens = {{kPassword, Folders{"OnlyB", "Trabajo"}}}},
    // The vault file as an earlier version wrote it, another machine's new master password beside it:
    // opening it names no key it cannot read, so once that machine's file arrives the old password is
    // told the master password changed.
    {.what = "a file from an earlier version, another machine's new master password beside it, its file arriving later",
     .make = [](Folder& f) {
       ASSERT_TRUE(f.service.lock_vault());
       Vault earlier = FakeVaultCipher::contents(written_before_generations(f));
       // Every copy as that version left it.
       f.folder->vault_file = written_before_generations(f);
       f.folder->bak_file.reset();
       f.folder->backups = {{"backup-0", UtcInstant::now(*f.utc_clock), written_before_generations(f)}};
       earlier.replaced_keys.push_back(f.key.salt);
       earlier.generation = 1;
       f.to_come = f.cipher->create(earlier, kOtherPassword)->file;
       f.folder->put_backup(f.to_come);
       ASSERT_TRUE(f.service.unlock_vault(kPassword).has_value());
     },
     .reload = {},
     .lock = {},
     .opens = {{kPassword, std::nullopt, true}, {kOtherPassword, kTrabajo}},
     .arrives = [](Folder& f) { f.folder->put_vault_file(f.to_come); }},
    // Two machines change the master password apart: the file that arrives decides, and only its
    // password opens it; the other two are told that the master password changed.
    {.what = "two changes of the master password made apart, one machine's file arriving",
     .make = [](Folder& f) {
       const SealedFile second = f.rekeyed(f.held(), kOtherPassword);
       f.folder->put_backup(second);
       f.folder->put_backup(f.rekeyed(f.held(), kThirdPassword));
       f.folder->put_vault_file(second);
     },
     .reload = {.error = AppErrorKind::SyncReauthenticationRequired},
     .save = AppErrorKind::VaultChangedExternally,
     .lock = {.rekeyed = true, .kept = true},
     .rekey = AppErrorKind::SyncReauthenticationRequired,
     .opens = {{kOtherPassword, kTrabajo}, {kThirdPassword, std::nullopt, true}, {kPassword, std::nullopt, true}}},
};

// A fresh folder for `row` in the mode, made as the row says.
struct Made {
  explicit Made(const Row& row, bool onedrive) : f(onedrive) { row.make(f); }
  Folder f;
};

// Every row, in the OneDrive folder and kept locally, each on a folder of its own.
template <class Step>
void each_case(Step step) {
  for (const bool onedrive : {true, false}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.what) + (onedrive ? ", in OneDrive" : ", kept locally"));
      Made made(row, onedrive);
      step(row, onedrive, made.f);
    }
  }
}

TEST(VaultCopies, AReloadTakesInTheFileAndKeepsWhatNoCopyHolds) {
  each_case([](const Row& row, bool onedrive, Folder& f) {
    const auto file_before = f.folder->vault_file;
    const auto reloaded = f.service.reload_synced_vault();
    const bool reloads = onedrive || row.refused_last;
    const std::optional<AppErrorKind> error = reloads ? row.reload.error : AppErrorKind::OneDriveNotFound;
    if (error) {
      ASSERT_FALSE(reloaded.has_value());
      EXPECT_EQ(error_of(reloaded), *error);
      EXPECT_EQ(f.folder->vault_file, file_before) << "nothing written in the file's place";
    } else {
      ASSERT_TRUE(reloaded.has_value()) << reloaded.error().code();
      EXPECT_EQ(reloaded->written_back, row.reload.written_back);
      EXPECT_EQ(reloaded->kept_at.has_value(), row.reload.kept);
      EXPECT_EQ(reloaded->kept_in.has_value(), row.reload.kept);
      EXPECT_EQ(reloaded->kept_retired, row.reload.retired);
      if (reloaded->kept_in) {
        EXPECT_TRUE(f.backup_named(*reloaded->kept_in, reloaded->kept_at)) << "the notice leads to the backup";
      }
    }
    f.every_change_is_in_a_copy();
  });
}

TEST(VaultCopies, ASaveWritesAMissingFileAnewOnlyWhileTheSessionHoldsTheNewestContentSeen) {
  each_case([](const Row& row, bool, Folder& f) {
    const auto file_before = f.folder->vault_file;
    Folders held = f.session_folders();
    const auto created = f.service.create_folder("Personal");
    if (row.save) {
      ASSERT_FALSE(created.has_value());
      EXPECT_EQ(error_of(created), *row.save);
      EXPECT_EQ(f.folder->vault_file, file_before);
      EXPECT_EQ(f.session_folders(), held) << "the refused change is not kept";
    } else {
      ASSERT_TRUE(created.has_value()) << created.error().code();
      held.push_back("Personal");
      std::ranges::sort(held);
      EXPECT_EQ(folders_of(f.saved_vault()), held);
      f.saved.emplace_back(held, Folder::digest_of(f.saved_vault()));
    }
    f.every_change_is_in_a_copy();
  });
}

TEST(VaultCopies, ALockKeepsWhatTheSessionHeldAndTheOrderDecidesWhatOpensNext) {
  each_case([](const Row& row, bool onedrive, Folder& f) {
    const Folders mine = f.session_folders();
    const bool file_there = f.folder->vault_file.has_value();
    const auto locked = f.service.lock_vault();
    ASSERT_TRUE(locked.has_value());
    EXPECT_EQ(locked->backup_created, row.lock.backup);
    EXPECT_EQ(locked->rekeyed_elsewhere, row.lock.rekeyed)
        << "the sign-in says why the password it was opened with no longer opens it";
    EXPECT_EQ(locked->kept_at.has_value(), row.lock.kept);
    EXPECT_EQ(locked->kept_in.has_value(), row.lock.kept);
    if (locked->kept_in) {
      const auto named = f.backup_named(*locked->kept_in, locked->kept_at);
      ASSERT_TRUE(named) << "the notice leads to the backup";
      EXPECT_EQ(folders_of(*named), mine) << "the backup named holds what the session held";
    }
    if (!file_there) {
      ASSERT_EQ(f.folder->vault_file.has_value(), row.lock.file_anew);
      if (row.lock.file_anew) {
        EXPECT_EQ(folders_of(f.saved_vault()), mine);
      }
    }
    f.every_change_is_in_a_copy();
    if (row.arrives) row.arrives(f);

    // The next unlock opens the newest copy: the session's own, or what moved the folder past it.
    const auto file = f.folder->vault_file;
    const auto bak = f.folder->bak_file;
    const auto backups = f.folder->backups;
    for (const Opens& opens : row.opens) {
      SCOPED_TRACE(opens.password);
      f.folder->vault_file = file;
      f.folder->bak_file = bak;
      f.folder->backups = backups;
      const auto unlocked = f.service.unlock_vault(opens.password);
      if (opens.retired) {
        EXPECT_EQ(error_of(unlocked), onedrive ? AppErrorKind::SyncReauthenticationRequired
                                               : AppErrorKind::InvalidMasterPassword);
        continue;
      }
      ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
      EXPECT_EQ(f.session_folders(), *opens.folders);
      ASSERT_TRUE(f.service.lock_vault());
    }
  });
}

TEST(VaultCopies, AChangeOfTheMasterPasswordWaitsForANewerChangeAndLosesNone) {
  each_case([](const Row& row, bool, Folder& f) {
    const Folders mine = f.session_folders();
    const auto changed = f.service.change_master_password(kPassword, kNewestPassword, kNewestPassword);
    if (row.rekey) {
      EXPECT_EQ(error_of(changed), *row.rekey);
      EXPECT_EQ(f.service.get_vault_status()->state, VaultState::Unlocked) << "the session goes on";
    } else {
      ASSERT_TRUE(changed.has_value()) << changed.error().code();
      // Every copy the old password opened is held under the new one now, or sealed again under it.
      for (const FakeBackup& backup : f.folder->backups) {
        EXPECT_FALSE(f.cipher->open_with_password(backup.bytes, kPassword)) << backup.name << " opens with the old password";
      }
      EXPECT_FALSE(f.folder->bak_file && f.cipher->open_with_password(*f.folder->bak_file, kPassword));
      ASSERT_TRUE(f.service.unlock_vault(kNewestPassword).has_value());
      EXPECT_EQ(f.session_folders(), mine);
    }
    f.every_change_is_in_a_copy();
  });
}


// A change of the master password has both keys at hand: of the copies under the old one, those a
// backup under the new one holds go, and a change kept apart is sealed again under the new one in its
// own backup's name, what it holds unchanged. The old password then opens no copy.
TEST(VaultCopies, AChangeOfTheMasterPasswordLeavesNoCopyUnderTheOldOne) {
  for (const bool onedrive : {true, false}) {
    SCOPED_TRACE(onedrive ? "in OneDrive" : "kept locally");
    Folder f(onedrive);
    ASSERT_TRUE(f.service.lock_vault()->backup_created);  // held by what follows: it goes
    ASSERT_TRUE(f.service.unlock_vault(kPassword).has_value());
    edits_apart({"OnlyA"})(f);
    reload_after(f);
    ASSERT_EQ(f.folder->backups.size(), 2u);
    const FakeBackup kept = f.folder->backups.back();
    const Vault kept_vault = FakeVaultCipher::contents(kept.bytes);
    ASSERT_TRUE(std::ranges::includes(folders_of(kept_vault), Folders{"OnlyA"}));
    f.here("Later");

    f.cipher->clear_calls();
    ASSERT_TRUE(f.service.change_master_password(kPassword, kNewestPassword, kNewestPassword));
    EXPECT_EQ(f.cipher->count("verify_password") + f.cipher->count("new_key") + f.cipher->count("derive_key") +
                  f.cipher->count("open_with_password"),
              2)
        << "the old key checked once and the new one made once: sealing again derives nothing";
    EXPECT_EQ(f.cipher->count("reseal"), 1);
    for (const FakeBackup& backup : f.folder->backups) {
      EXPECT_FALSE(f.cipher->open_with_password(backup.bytes, kPassword)) << backup.name << " opens with the old password";
    }
    EXPECT_FALSE(f.folder->bak_file && f.cipher->open_with_password(*f.folder->bak_file, kPassword));
    const auto resealed = std::ranges::find(f.folder->backups, kept.name, &FakeBackup::name);
    ASSERT_NE(resealed, f.folder->backups.end()) << "the change kept apart stays under its own name";
    EXPECT_EQ(resealed->time, kept.time);
    const auto opened = f.cipher->open_with_password(resealed->bytes, kNewestPassword);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(Folder::digest_of(opened->vault), Folder::digest_of(kept_vault)) << "the same content, generation and lineage";
    EXPECT_EQ(f.folder->backups.size(), 2u) << "the change's own backup, and the change kept apart";
    EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)), AppErrorKind::InvalidMasterPassword)
        << "no copy is left to tell the old password by";
    f.every_change_is_in_a_copy();
  }
}

// With the vault file gone, the change writes it anew and the `.bak` stays as it was: where it holds
// what no backup holds, that goes to a backup under the new master password before the `.bak` goes.
TEST(VaultCopies, AChangeOfTheMasterPasswordKeepsWhatTheOldBakHeldUnderTheNewOne) {
  for (const bool onedrive : {true, false}) {
    SCOPED_TRACE(onedrive ? "in OneDrive" : "kept locally");
    Folder f(onedrive);
    Vault apart = f.held();
    --apart.generation;
    apart.lineage.clear();
    f.add_folder(apart, "SoloEnElBak");
    f.folder->bak_file = f.ours(apart);
    remove_file(f);
    ASSERT_TRUE(f.service.change_master_password(kPassword, kNewestPassword, kNewestPassword));
    EXPECT_FALSE(f.folder->bak_file.has_value());
    const auto holds_apart = std::ranges::any_of(f.folder->backups, [&](const FakeBackup& backup) {
      const auto opened = f.cipher->open_with_password(backup.bytes, kNewestPassword);
      return opened && Folder::digest_of(opened->vault) == Folder::digest_of(apart);
    });
    EXPECT_TRUE(holds_apart) << "what only the .bak held, unchanged, under the new master password";
    for (const FakeBackup& backup : f.folder->backups) EXPECT_FALSE(f.cipher->open_with_password(backup.bytes, kPassword));
  }
}

// A backup under the old master password that another program writes once the change has written its
// vault file (a lock of a session open under it, which may have named it to its person) is not the
// change's to judge: it stays, as a copy no key at hand opens does.
TEST(VaultCopies, AChangeOfTheMasterPasswordLeavesABackupThatCameMeanwhile) {
  for (const bool onedrive : {true, false}) {
    SCOPED_TRACE(onedrive ? "in OneDrive" : "kept locally");
    Folder f(onedrive);
    const SealedFile theirs = f.ours(f.held());
    std::string came;
    f.backups->on_call("write_backup", [&] {
      if (!came.empty()) return;
      f.folder->put_backup(theirs);
      came = f.folder->backups.back().name;
    });
    ASSERT_TRUE(f.service.change_master_password(kPassword, kNewestPassword, kNewestPassword));
    const auto kept = std::ranges::find(f.folder->backups, came, &FakeBackup::name);
    ASSERT_NE(kept, f.folder->backups.end()) << "the backup that came meanwhile stays";
    EXPECT_EQ(kept->bytes, theirs);
  }
}

// Twins (one key, generation and content) written by two machines: each machine's pruning keeps the
// same one, the oldest by name, whichever of them its own call wrote, so that no two machines each
// remove the twin the other keeps.
TEST(VaultCopies, EveryMachineKeepsTheSameTwin) {
  Folder f(true);
  f.folder->put_backup(f.ours(f.held()));
  const std::string oldest = f.folder->backups.back().name;
  f.utc_clock->advance(1min);
  f.folder->put_backup(f.ours(f.held()));
  const std::string newest = f.folder->backups.back().name;
  const std::vector<FakeBackup> twins = f.folder->backups;
  VaultCopies copies({f.repository, f.backups, f.cipher, f.hasher, f.utc_clock});
  for (const std::string& spared : {std::string(), oldest, newest}) {
    SCOPED_TRACE("written by the pruning call: " + (spared.empty() ? std::string("neither") : spared));
    f.folder->backups = twins;
    VaultCopies::KeyRing keys(f.key);
    VaultCopies::Survey survey = copies.survey(keys, false);
    for (VaultCopies::CopyFacts& copy : survey.copies) copy.spared = copy.backup_name == spared;
    ASSERT_TRUE(copies.prune(survey));
    ASSERT_EQ(f.folder->backups.size(), 1u);
    EXPECT_EQ(f.folder->backups.front().name, oldest);
  }
}

// Sessions of many saves, each ended by a lock, with changes of the master password among them: with
// nothing made apart, at most five backups stay, under the newest master password alone, however many
// saves come between two locks.
TEST(VaultCopies, TheBackupsStayFewHoweverManySavesASessionMakes) {
  const struct {
    const char* what;
    int saves;
    std::vector<int> changes_after;  // the sessions after whose lock the master password changes
  } cases[] = {
      {"eight sessions of seventy saves", 70, {}},
      {"eight sessions of seventy saves, two changes of the master password", 70, {2, 5}},
      {"eight sessions of two saves, a change of the master password after each", 2, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const bool onedrive : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (onedrive ? ", in OneDrive" : ", kept locally"));
      Folder f(onedrive);
      std::vector<std::string> passwords{kPassword};
      const auto folder = f.service.create_folder("Renamed 0");
      ASSERT_TRUE(folder.has_value());
      int named = 0;
      for (int session = 0; session < 8; ++session) {
        for (int save = 0; save < c.saves; ++save) {
          ASSERT_TRUE(f.service.rename_folder(folder->id.to_string(), "Renamed " + std::to_string(++named)));
        }
        f.utc_clock->advance(1min);
        ASSERT_TRUE(f.service.lock_vault()->backup_created);
        ASSERT_TRUE(f.service.unlock_vault(passwords.back()).has_value());
        if (std::ranges::find(c.changes_after, session) != c.changes_after.end()) {
          const std::string next = "master password number " + std::to_string(passwords.size());
          ASSERT_TRUE(f.service.change_master_password(passwords.back(), next, next));
          passwords.push_back(next);
          ASSERT_TRUE(f.service.unlock_vault(passwords.back()).has_value());
        }
      }
      const Folders last = f.session_folders();
      ASSERT_TRUE(f.service.lock_vault());
      EXPECT_LE(f.folder->backups.size(), kVaultBackupsKept);
      bool newest_kept = false;
      for (const FakeBackup& backup : f.folder->backups) {
        for (std::size_t i = 0; i + 1 < passwords.size(); ++i) {
          EXPECT_FALSE(f.cipher->open_with_password(backup.bytes, passwords[i])) << backup.name << " under a retired password";
        }
        const auto opened = f.cipher->open_with_password(backup.bytes, passwords.back());
        ASSERT_TRUE(opened.has_value()) << backup.name;
        newest_kept = newest_kept || folders_of(opened->vault) == last;
      }
      EXPECT_TRUE(newest_kept) << "the last lock's content is in a backup";
    }
  }
}

// After a reload that kept a change made apart, locks with nothing changed write the content the
// session read, at its generation: no new content, one copy of it, and the kept change stays.
TEST(VaultCopies, ALockThatChangedNothingWritesTheContentItRead) {
  for (const bool onedrive : {true, false}) {
    SCOPED_TRACE(onedrive ? "in OneDrive" : "kept locally");
    Folder f(onedrive);
    edits_apart({"OnlyA1", "OnlyA2"})(f);
    reload_after(f);
    ASSERT_EQ(f.folder->backups.size(), 1u);
    const Vault kept = FakeVaultCipher::contents(f.folder->backups.front().bytes);
    const Vault file = f.saved_vault();
    for (int lock = 0; lock < 6; ++lock) {
      f.utc_clock->advance(1min);
      const auto locked = f.service.lock_vault();
      ASSERT_TRUE(locked && locked->backup_created);
      EXPECT_FALSE(locked->kept_at);
      ASSERT_TRUE(f.service.unlock_vault(kPassword).has_value());
    }
    ASSERT_TRUE(f.service.lock_vault());
    std::vector<Sha256Digest> contents;
    for (const FakeBackup& backup : f.folder->backups) contents.push_back(Folder::digest_of(FakeVaultCipher::contents(backup.bytes)));
    std::ranges::sort(contents);
    std::vector<Sha256Digest> expected{Folder::digest_of(kept), Folder::digest_of(file)};
    std::ranges::sort(expected);
    EXPECT_EQ(contents, expected) << "the kept change, and one copy of the content the locks read";
    f.every_change_is_in_a_copy();
  }
}

// A save made elsewhere under the password this machine retired took the vault file's name while the
// vault was locked: the sign-in with the new password opens its own copy, puts it back at the name and
// keeps that file as a backup, and the old password opens nothing from then on.
TEST(VaultCopies, ASignInOverASaveUnderTheRetiredPasswordPutsItsOwnContentBack) {
  for (const bool onedrive : {true, false}) {
    SCOPED_TRACE(onedrive ? "in OneDrive" : "kept locally");
    Folder f(onedrive);
    const Vault base = f.held();
    ASSERT_TRUE(f.service.change_master_password(kPassword, kNewestPassword, kNewestPassword));
    const SealedFile retired = f.ours(f.elsewhere(base, [&](Vault& vault) { f.add_folder(vault, "ADespues"); }));
    f.folder->put_vault_file(retired);
    f.saved.push_back(Folders{"ADespues", "Trabajo"});

    const auto unlocked = f.service.unlock_vault(kNewestPassword);
    ASSERT_TRUE(unlocked.has_value()) << unlocked.error().code();
    ASSERT_TRUE(unlocked->restored_from);
    EXPECT_EQ(unlocked->restored_from->vault_file, VaultFileState::OlderKey);
    EXPECT_TRUE(f.cipher->open_with_password(*f.folder->vault_file, kNewestPassword)) << "its own content at the name";
    ASSERT_TRUE(unlocked->restored_from->kept_in) << "the sign-in names the backup that keeps that file";
    const auto kept = std::ranges::find(f.folder->backups, *unlocked->restored_from->kept_in, &FakeBackup::name);
    ASSERT_NE(kept, f.folder->backups.end());
    EXPECT_EQ(kept->bytes, retired);
    ASSERT_TRUE(f.service.lock_vault());
    EXPECT_EQ(error_of(f.service.unlock_vault(kPassword)),
              onedrive ? AppErrorKind::SyncReauthenticationRequired : AppErrorKind::InvalidMasterPassword);
    f.every_change_is_in_a_copy();
  }
}

}  // namespace
}  // namespace quillora
