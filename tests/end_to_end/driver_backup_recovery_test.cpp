// The README's way back to what a kept backup holds, walked with the program's own commands on real
// data folders: a change made apart is kept in a backup when another copy's file takes the vault's
// name; that backup, copied as the vault file of a folder of its own, opens alone with the master
// password it was saved under; its logins go out to a `.qz` file; the vault imports them, and the
// change is back. The backup stays in the folder through every lock until it is removed by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end/driver_process.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"

namespace quillora {
namespace {
namespace recovery {

namespace fs = std::filesystem;
using testing::DriverProcess;

constexpr const char* kMaster = "recovery master password";
constexpr const char* kRecoveryExportPassword = "an export password of its own";

std::string command(const char* name, const std::string& request = "") {
  if (request.empty()) return std::string(R"({"command":")") + name + R"("})";
  return std::string(R"({"command":")") + name + R"(","args":{"request":)" + request + "}}";
}
std::string quoted(const std::string& text) { return '"' + text + '"'; }

// The text of the member `name` in a one-line JSON answer, up to the next comma or brace.
std::string member(const std::string& answer, const std::string& name) {
  const std::string key = quoted(name) + ":";
  const auto at = answer.find(key);
  if (at == std::string::npos) return {};
  const auto from = at + key.size();
  return answer.substr(from, answer.find_first_of(",}", from) - from);
}

std::vector<std::string> kept_backup_names(const fs::path& backups) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(backups)) {
    if (is_vault_backup_file_name(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

std::string web_login(const char* name) {
  return command("create_credential", std::string(R"(["web",")") + name + R"(","https://example.com",")" + name +
                                          R"(","Clave-Segura-2026!","",null,false])");
}

}  // namespace recovery

using namespace recovery;

TEST(DriverBackupRecovery, AKeptChangeComesBackThroughItsBackupOpenedAloneAnExportAndAnImport) {
  testing::TempFolder scratch;
  const fs::path data_dir = scratch.path() / "data";
  const fs::path backups = data_dir / "backups";
  const std::string password = std::string(R"({"masterPassword":")") + kMaster + R"("})";
  DriverProcess vault(QUILLORA_COMMAND_DRIVER, data_dir);
  ASSERT_TRUE(vault.call(command("create_vault", password)).starts_with(R"({"ok":)"));
  ASSERT_TRUE(vault.call(web_login("Correo")).starts_with(R"({"ok":)"));

  // Another copy's file, written without reading the change made here, takes the vault's name; the
  // reload that follows the refused save keeps the change in a backup and says when.
  const auto other_copy = read_whole_file(data_dir / "vault.quillora");
  ASSERT_TRUE(other_copy.has_value());
  ASSERT_TRUE(vault.call(web_login("Hecho aparte")).starts_with(R"({"ok":)"));
  ASSERT_TRUE(write_file_atomically(data_dir / "vault.quillora", *other_copy));
  EXPECT_TRUE(vault.call(web_login("Rechazado")).find("VAULT_CHANGED_EXTERNALLY") != std::string::npos);
  const std::string reloaded = vault.call(command("reload_synced_vault"));
  const std::string kept_at = member(reloaded, "keptAt");
  ASSERT_TRUE(kept_at.starts_with("\"")) << reloaded;
  EXPECT_EQ(vault.call(command("list_credentials")).find("Hecho aparte"), std::string::npos);

  // Locks with saves between them, more than the newest five: the kept backup stays.
  for (int round = 1; round <= 6; ++round) {
    ASSERT_TRUE(vault.call(web_login(("Ronda " + std::to_string(round)).c_str())).starts_with(R"({"ok":)"));
    ASSERT_TRUE(vault.call(command("lock_vault")).starts_with(R"({"ok":{"backupCreated":true)"));
    ASSERT_TRUE(vault.call(command("unlock_vault", password)).starts_with(R"({"ok":)"));
  }
  // The backup whose name carries the time the reload told (a name tells it to the microsecond).
  const auto told = UtcInstant::parse(kept_at.substr(1, kept_at.size() - 2));
  ASSERT_TRUE(told.has_value()) << kept_at;
  std::vector<std::string> kept;
  for (const std::string& name : kept_backup_names(backups)) {
    const auto time = vault_backup_time(name);
    if (time && time->seconds == told->seconds && time->nanos / 1000 == told->nanos / 1000) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u) << "the kept backup is still in the folder: " << kept_at << " among "
                             << ::testing::PrintToString(kept_backup_names(backups));

  // It opens alone: copied as the vault file of a folder of its own, with the password it was saved
  // under. Its logins go out to a file.
  const fs::path alone_dir = scratch.path() / "alone" / "com.quillora.desktop";
  fs::create_directories(alone_dir);
  fs::copy_file(backups / kept.front(), alone_dir / "vault.quillora");
  const fs::path export_file = scratch.path() / "recuperado.qz";
  {
    DriverProcess alone(QUILLORA_COMMAND_DRIVER, alone_dir);
    ASSERT_TRUE(alone.call(command("unlock_vault", password)).starts_with(R"({"ok":)"));
    const std::string listed = alone.call(command("list_credentials"));
    ASSERT_NE(listed.find("Hecho aparte"), std::string::npos) << listed;
    std::string ids;
    for (auto at = listed.find(R"("id":")"); at != std::string::npos; at = listed.find(R"("id":")", at + 1)) {
      ids += (ids.empty() ? "" : ",") + listed.substr(at + 5, 38);
    }
    ASSERT_EQ(alone.call(R"({"command":"@dialog","args":{"save":)" + quoted(export_file.string()) + "}}"), R"({"ok":null})");
    const std::string exported = alone.call(command(
        "export_credentials", std::string(R"({"exportPassword":")") + kRecoveryExportPassword + R"(","exportPasswordConfirmation":")" +
                                  kRecoveryExportPassword + R"(","credentialIds":[)" + ids + "]}"));
    EXPECT_EQ(member(exported, "exportedCredentials"), "2") << exported;
    EXPECT_EQ(alone.finish(), 0);
  }

  // The vault imports them, the login it has already left as it is.
  ASSERT_EQ(vault.call(R"({"command":"@dialog","args":{"open":)" + quoted(export_file.string()) + "}}"), R"({"ok":null})");
  const std::string preview =
      vault.call(command("prepare_import", std::string(R"({"exportPassword":")") + kRecoveryExportPassword + R"("})"));
  const std::string import = member(preview, "importSessionId");
  ASSERT_TRUE(import.starts_with("\"")) << preview;
  const std::string imported = vault.call(command("commit_import", "[" + import + R"(,true,"skip"])"));
  EXPECT_EQ(member(imported, "importedCredentials"), "1") << imported;
  EXPECT_EQ(member(imported, "skippedCredentials"), "1") << imported;
  EXPECT_NE(vault.call(command("list_credentials")).find("Hecho aparte"), std::string::npos);

  // Once the person removes the backup, it is gone: nothing else put it back.
  fs::remove(backups / kept.front());
  ASSERT_TRUE(vault.call(command("lock_vault")).starts_with(R"({"ok":{"backupCreated":true)"));
  EXPECT_FALSE(fs::exists(backups / kept.front()));
  EXPECT_EQ(vault.finish(), 0);
}

}  // namespace
}  // namespace quillora
