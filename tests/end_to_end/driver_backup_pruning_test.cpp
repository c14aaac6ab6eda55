// Which files in `backups` the locks of a vault keep, through the command driver on a real data
// folder: only names of the program's own form are backups, and pruning keeps the five newest by their
// names, and of the others only what no backup that stays was written from. A name from a clock far
// ahead takes one of the five places, and pushes out only contents that a later one was written from.
// Everything else in the folder is the person's and stays, and with the vault file gone the newest
// backup opens, not a hand copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "end_to_end/driver_process.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::DriverProcess;

constexpr const char* kPruningPassword = "correct horse battery staple";

std::string call_with(const char* command, const std::string& request) {
  return std::string(R"({"command":")") + command + R"(","args":{"request":)" + request + "}}";
}

std::vector<std::string> backup_names(const fs::path& backups) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(backups)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// How many folders the vault in `file` holds: each save below adds one, so it says which save it is.
std::size_t folders_in(const fs::path& file) {
  SystemRandomSource random;
  const auto bytes = read_whole_file(file);
  if (!bytes) return 0;
  auto opened = CryptoVaultCipher(random).open_with_password(*bytes, kPruningPassword);
  return opened ? opened->vault.folders.size() : 0;
}

TEST(DriverBackupPruning, TheFiveNewestByNameStayOthersGoForALaterContentAndOnlyTheProgramsOwnNamesCount) {
  testing::TempFolder scratch;
  const fs::path data_dir = scratch.path() / "data";
  const fs::path backups = data_dir / "backups";
  DriverProcess driver(QUILLORA_COMMAND_DRIVER, data_dir);
  const std::string password = std::string(R"({"masterPassword":")") + kPruningPassword + R"("})";
  ASSERT_TRUE(driver.call(call_with("create_vault", password)).starts_with(R"({"ok":{"session":)"));
  const auto save_and_lock = [&](int save) {
    ASSERT_TRUE(driver.call(call_with("create_folder", R"({"name":"F)" + std::to_string(save) + R"("})"))
                    .starts_with(R"({"ok":)"));
    ASSERT_EQ(driver.call(R"({"command":"lock_vault"})"), R"({"ok":{"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null}})");
    ASSERT_TRUE(driver.call(call_with("unlock_vault", password)).starts_with(R"({"ok":{"session":)"));
  };
  save_and_lock(1);
  // The first backup renamed as a machine whose clock reads 2099 would have named it, and the
  // person's own things beside the backups: a copy of the vault file named almost like one, notes,
  // and a folder.
  {
    const auto first = backup_names(backups);
    ASSERT_EQ(first.size(), 1u);
    const std::string ahead =
        vault_backup_file_name(UtcInstant{4'070'908'800, 0}, *Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
    fs::rename(backups / first[0], backups / ahead);
    fs::copy_file(data_dir / "vault.quillora", backups / "vault-backup-old.quillora");
    std::ofstream(backups / "notes.txt") << "mine";
    fs::create_directory(backups / "vault-backup-dir.quillora");
  }
  for (int save = 2; save <= 7; ++save) save_and_lock(save);

  std::vector<std::size_t> kept;
  for (const std::string& name : backup_names(backups)) {
    if (is_vault_backup_file_name(name)) kept.push_back(folders_in(backups / name));
  }
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::size_t>{1, 4, 5, 6, 7})) << "the one named 2099 and the four newest saves";
  EXPECT_EQ(folders_in(backups / "vault-backup-old.quillora"), 1u) << "the person's copy stays as it was";
  EXPECT_TRUE(fs::exists(backups / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(backups / "vault-backup-dir.quillora"));

  // With the vault file and its `.bak` gone, the newest backup opens: never the hand copy.
  ASSERT_EQ(driver.call(R"({"command":"lock_vault"})"), R"({"ok":{"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null}})");
  fs::remove(data_dir / "vault.quillora");
  fs::remove(data_dir / "vault.quillora.bak");
  EXPECT_TRUE(driver.call(call_with("unlock_vault", password)).find(R"("restoredFrom":{"copy":"backup")") !=
              std::string::npos);
  const std::string folders = driver.call(R"({"command":"list_folders"})");
  EXPECT_NE(folders.find(R"("name":"F7")"), std::string::npos) << folders;
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace quillora
