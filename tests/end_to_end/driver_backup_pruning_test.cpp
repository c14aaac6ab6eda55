// Which files in `backups` the backup written when the vault is locked prunes, through the command
// driver: every regular file whose stem begins with "vault-backup-" and whose extension is
// "quillora" in any case counts, and the first ones in byte order of name go until five remain.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "end_to_end/driver_process.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::DriverProcess;

constexpr const char* kPruningPassword = "correct horse battery staple";

// A name of the program's own form from 2020, so it sorts before the backup the test run writes.
std::string dated(int day) {
  return "vault-backup-202001" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
         "T120000.000000Z-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.quillora";
}

bool is_new_backup(const std::string& name) {
  return name.size() == 82 && name.starts_with("vault-backup-20") && !name.starts_with("vault-backup-2020") &&
         name.ends_with(".quillora");
}

TEST(DriverBackupPruning, EveryBackupShapedNameCountsAndTheFirstInByteOrderGo) {
  testing::TempFolder scratch;
  const fs::path data_dir = scratch.path() / "data";
  const fs::path backups = data_dir / "backups";
  DriverProcess driver(QUILLORA_COMMAND_DRIVER, data_dir);
  ASSERT_TRUE(driver.call(std::string(R"({"command":"create_vault","args":{"request":{"masterPassword":")") +
                          kPruningPassword + R"("}}})")
                  .starts_with(R"({"ok":{"session":)"));
  const std::string unlock =
      std::string(R"({"command":"unlock_vault","args":{"request":{"masterPassword":")") + kPruningPassword + R"("}}})";
  bool unlocked = true;

  struct Row {
    const char* what;
    std::vector<std::string> files;    // in `backups` before the lock
    std::vector<std::string> folders;  // likewise, as folders
    std::set<std::string> kept;        // besides the new backup
  };
  const std::vector<Row> rows = {
      {"eight of the program's form and a note: the three oldest go",
       {dated(1), dated(2), dated(3), dated(4), dated(5), dated(6), dated(7), "notes.txt"},
       {},
       {dated(4), dated(5), dated(6), dated(7), "notes.txt"}},
      {"a stem of only the prefix sorts first and goes first",
       {"vault-backup-.quillora", dated(1), dated(2), dated(3), dated(4), dated(5)},
       {},
       {dated(2), dated(3), dated(4), dated(5)}},
      {"any stem and a capital extension count; this one sorts last and stays",
       {"vault-backup-zzz.QUILLORA", dated(1), dated(2), dated(3), dated(4), dated(5)},
       {},
       {"vault-backup-zzz.QUILLORA", dated(3), dated(4), dated(5)}},
      {"the stem ends at the last dot",
       {"vault-backup-notes.txt.quillora", dated(1), dated(2), dated(3), dated(4), dated(5)},
       {},
       {"vault-backup-notes.txt.quillora", dated(3), dated(4), dated(5)}},
      {"other extensions, another case of the prefix and folders never count",
       {"vault-backup-x.quillora.txt", "VAULT-BACKUP-x.quillora", "vault-backup-x.quillor", "vault-backup-x", dated(1),
        dated(2), dated(3), dated(4), dated(5)},
       {"vault-backup-dir.quillora"},
       {"vault-backup-x.quillora.txt", "VAULT-BACKUP-x.quillora", "vault-backup-x.quillor", "vault-backup-x",
        "vault-backup-dir.quillora", dated(2), dated(3), dated(4), dated(5)}},
      {"five counted with the new one: nothing goes",
       {"vault-backup-a.quillora", dated(1), dated(2), dated(3)},
       {},
       {"vault-backup-a.quillora", dated(1), dated(2), dated(3)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (!unlocked) {
      ASSERT_TRUE(driver.call(unlock).starts_with(R"({"ok":{"session":)"));
    }
    fs::remove_all(backups);
    fs::create_directories(backups);
    for (const auto& name : row.files) std::ofstream(backups / name) << "old";
    for (const auto& name : row.folders) fs::create_directory(backups / name);

    EXPECT_EQ(driver.call(R"({"command":"lock_vault"})"), R"({"ok":{"backupCreated":true,"rekeyedElsewhere":false}})");
    unlocked = false;
    std::set<std::string> kept;
    int new_backups = 0;
    for (const auto& entry : fs::directory_iterator(backups)) {
      const std::string name = entry.path().filename().string();
      if (is_new_backup(name)) {
        ++new_backups;
      } else {
        kept.insert(name);
      }
    }
    EXPECT_EQ(new_backups, 1);
    EXPECT_EQ(kept, row.kept);
  }
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace quillora
