// The README's way back to what a kept backup holds, walked with the program's own commands on real
// data folders: changes made apart (an edit of a login the vault still holds, a new login) are kept in
// a backup when another copy's file takes the vault's name; that backup, found by the name the reload
// gave and copied as the vault file of a folder of its own, opens alone with the master password it
// was saved under; its logins go out to a `.qz` file; the vault imports them with duplicate detection
// off, so that each comes in beside the login the vault holds and nothing the vault holds changes, not
// even an edit made after the split; the person keeps the one they want of each pair. The backup stays
// in the folder through every lock until it is removed by hand, and is not written again after.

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
std::string ok(const std::string& json) { return R"({"ok":)" + json + "}"; }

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

// The ids, in the list's order, of the credentials named `name` in list_credentials' answer.
std::vector<std::string> ids_named(const std::string& listed, const std::string& name) {
  const std::string id_key = R"("id":")";
  const std::string after_id = R"(","name":)" + quoted(name) + ",";
  constexpr std::size_t kIdLength = 36;
  std::vector<std::string> ids;
  for (auto at = listed.find(id_key); at != std::string::npos; at = listed.find(id_key, at + 1)) {
    const auto id_at = at + id_key.size();
    if (listed.compare(id_at + kIdLength, after_id.size(), after_id) == 0) ids.push_back(listed.substr(id_at, kIdLength));
  }
  return ids;
}

std::string all_ids(const std::string& listed) {
  std::string ids;
  for (auto at = listed.find(R"("id":")"); at != std::string::npos; at = listed.find(R"("id":")", at + 1)) {
    ids += (ids.empty() ? "" : ",") + listed.substr(at + 5, 38);
  }
  return ids;
}

std::string web_login(const std::string& name, const std::string& password = "Clave-Segura-2026!") {
  return command("create_credential",
                 R"(["web",)" + quoted(name) + R"(,"https://example.com",)" + quoted(name) + "," + quoted(password) + R"(,"",null,false])");
}

// An edit of the password of a login that web_login made, everything else as it was.
std::string web_edit(const std::string& id, const std::string& name, const std::string& password) {
  return command("update_credential", R"({"type":"web","credentialId":)" + quoted(id) + R"(,"name":)" + quoted(name) +
                                          R"(,"url":"https://example.com","username":)" + quoted(name) +
                                          R"(,"password":)" + quoted(password) + R"(,"description":"","folderId":null,"favorite":false})");
}

// The id in a credential summary answered by create_credential or update_credential.
std::string summary_id(const std::string& answer) {
  const std::string id = member(answer, "id");
  return id.size() > 2 ? id.substr(1, id.size() - 2) : std::string();
}

std::string reveal(DriverProcess& driver, const std::string& id) {
  return driver.call(command("reveal_password", R"({"credentialId":)" + quoted(id) + "}"));
}

}  // namespace recovery

using namespace recovery;

TEST(DriverBackupRecovery, KeptEditsComeBackBesideTheVaultsLoginsAndLeaveLaterEditsAsTheyAre) {
  testing::TempFolder scratch;
  const fs::path data_dir = scratch.path() / "data";
  const fs::path backups = data_dir / "backups";
  const std::string password = std::string(R"({"masterPassword":")") + kMaster + R"("})";
  DriverProcess vault(QUILLORA_COMMAND_DRIVER, data_dir);
  ASSERT_TRUE(vault.call(command("create_vault", password)).starts_with(R"({"ok":)"));
  const std::string correo = summary_id(vault.call(web_login("Correo", "Correo-Clave-01")));
  const std::string banco = summary_id(vault.call(web_login("Banco", "Banco-Clave-01")));
  ASSERT_FALSE(correo.empty());
  ASSERT_FALSE(banco.empty());

  // Another copy's file, written without reading the changes made here (an edit of a login that copy
  // holds too, and a new login), takes the vault's name; the reload that follows the refused save
  // keeps the changes in a backup and names it.
  const auto other_copy = read_whole_file(data_dir / "vault.quillora");
  ASSERT_TRUE(other_copy.has_value());
  ASSERT_EQ(summary_id(vault.call(web_edit(correo, "Correo", "Correo-Clave-02"))), correo);
  ASSERT_TRUE(vault.call(web_login("Hecho aparte")).starts_with(R"({"ok":)"));
  ASSERT_TRUE(write_file_atomically(data_dir / "vault.quillora", *other_copy));
  EXPECT_TRUE(vault.call(web_login("Rechazado")).find("VAULT_CHANGED_EXTERNALLY") != std::string::npos);
  const std::string reloaded = vault.call(command("reload_synced_vault"));
  const std::string kept_in = member(reloaded, "keptIn");
  ASSERT_TRUE(kept_in.starts_with("\"")) << reloaded;
  const std::string kept = kept_in.substr(1, kept_in.size() - 2);
  ASSERT_TRUE(is_vault_backup_file_name(kept)) << reloaded;
  EXPECT_EQ(vault.call(command("list_credentials")).find("Hecho aparte"), std::string::npos);
  EXPECT_EQ(reveal(vault, correo), ok(R"("Correo-Clave-01")")) << "the edit made apart is out of the vault";

  // After the split, the vault goes on: another login is edited, and locks with saves between them,
  // more than the newest five, follow. The kept backup stays.
  ASSERT_EQ(summary_id(vault.call(web_edit(banco, "Banco", "Banco-Clave-02"))), banco);
  for (int round = 1; round <= 6; ++round) {
    ASSERT_TRUE(vault.call(web_login("Ronda " + std::to_string(round))).starts_with(R"({"ok":)"));
    ASSERT_TRUE(vault.call(command("lock_vault")).starts_with(R"({"ok":{"backupCreated":true)"));
    ASSERT_TRUE(vault.call(command("unlock_vault", password)).starts_with(R"({"ok":)"));
  }
  ASSERT_TRUE(fs::exists(backups / kept)) << "the kept backup is still in the folder: " << kept << " among "
                                          << ::testing::PrintToString(kept_backup_names(backups));

  // It opens alone: copied as the vault file of a folder of its own, with the password it was saved
  // under. It holds the edit; all its logins go out to a file.
  const fs::path restore_root = scratch.path() / "quillora-restore";
  const fs::path alone_dir = restore_root / "com.quillora.desktop";
  fs::create_directories(alone_dir);
  fs::copy_file(backups / kept, alone_dir / "vault.quillora");
  const fs::path export_file = scratch.path() / "recuperado.qz";
  {
    DriverProcess alone(QUILLORA_COMMAND_DRIVER, alone_dir);
    ASSERT_TRUE(alone.call(command("unlock_vault", password)).starts_with(R"({"ok":)"));
    const std::string listed = alone.call(command("list_credentials"));
    ASSERT_EQ(ids_named(listed, "Hecho aparte").size(), 1u) << listed;
    ASSERT_EQ(ids_named(listed, "Correo"), std::vector<std::string>{correo}) << listed;
    ASSERT_EQ(ids_named(listed, "Banco"), std::vector<std::string>{banco}) << listed;
    EXPECT_EQ(reveal(alone, correo), ok(R"("Correo-Clave-02")"));
    EXPECT_EQ(reveal(alone, banco), ok(R"("Banco-Clave-01")"));
    ASSERT_EQ(alone.call(R"({"command":"@dialog","args":{"save":)" + quoted(export_file.string()) + "}}"), R"({"ok":null})");
    const std::string exported = alone.call(command(
        "export_credentials", std::string(R"({"exportPassword":")") + kRecoveryExportPassword + R"(","exportPasswordConfirmation":")" +
                                  kRecoveryExportPassword + R"(","credentialIds":[)" + all_ids(listed) + "]}"));
    EXPECT_EQ(member(exported, "exportedCredentials"), "3") << exported;
    EXPECT_EQ(alone.finish(), 0);
  }

  // The vault imports them with duplicate detection off. The preview finds the two logins the vault
  // holds by website and username; skipping them would drop the edit, overwriting them would undo the
  // later one. Off, every login comes in as a new one beside them.
  ASSERT_EQ(vault.call(R"({"command":"@dialog","args":{"open":)" + quoted(export_file.string()) + "}}"), R"({"ok":null})");
  const std::string preview =
      vault.call(command("prepare_import", std::string(R"({"exportPassword":")") + kRecoveryExportPassword + R"("})"));
  EXPECT_EQ(member(preview, "duplicateCredentials"), "2") << preview;
  const std::string import = member(preview, "importSessionId");
  ASSERT_TRUE(import.starts_with("\"")) << preview;
  const std::string imported = vault.call(command("commit_import", "[" + import + R"(,false,"skip"])"));
  EXPECT_EQ(member(imported, "importedCredentials"), "3") << imported;
  EXPECT_EQ(member(imported, "overwrittenCredentials"), "0") << imported;
  EXPECT_EQ(member(imported, "skippedCredentials"), "0") << imported;

  // Each login beside its twin: the kept edit is back in the imported one, and the vault's own logins
  // are as they were, the later edit included.
  const std::string listed = vault.call(command("list_credentials"));
  EXPECT_EQ(ids_named(listed, "Hecho aparte").size(), 1u) << listed;
  const std::vector<std::string> correos = ids_named(listed, "Correo");
  const std::vector<std::string> bancos = ids_named(listed, "Banco");
  ASSERT_EQ(correos.size(), 2u) << listed;
  ASSERT_EQ(bancos.size(), 2u) << listed;
  ASSERT_EQ(std::ranges::count(correos, correo), 1) << listed;
  ASSERT_EQ(std::ranges::count(bancos, banco), 1) << listed;
  const std::string correo_back = correos[0] == correo ? correos[1] : correos[0];
  const std::string banco_back = bancos[0] == banco ? bancos[1] : bancos[0];
  EXPECT_EQ(reveal(vault, correo_back), ok(R"("Correo-Clave-02")"));
  EXPECT_EQ(reveal(vault, correo), ok(R"("Correo-Clave-01")"));
  EXPECT_EQ(reveal(vault, banco), ok(R"("Banco-Clave-02")"));
  EXPECT_EQ(reveal(vault, banco_back), ok(R"("Banco-Clave-01")"));

  // The person keeps the newer of each pair and deletes the other.
  EXPECT_EQ(vault.call(command("delete_credential", R"({"credentialId":)" + quoted(correo) + "}")), ok(quoted(correo)));
  EXPECT_EQ(vault.call(command("delete_credential", R"({"credentialId":)" + quoted(banco_back) + "}")),
            ok(quoted(banco_back)));

  // Then the `.qz` file, the restore folder and the backup go. Once removed, the backup is gone:
  // nothing else put it back. The vault, read again, holds one of each login, with the values kept.
  fs::remove(export_file);
  fs::remove_all(restore_root);
  fs::remove(backups / kept);
  ASSERT_TRUE(vault.call(command("lock_vault")).starts_with(R"({"ok":{"backupCreated":true)"));
  EXPECT_FALSE(fs::exists(backups / kept));
  ASSERT_TRUE(vault.call(command("unlock_vault", password)).starts_with(R"({"ok":)"));
  const std::string after = vault.call(command("list_credentials"));
  EXPECT_EQ(ids_named(after, "Correo"), std::vector<std::string>{correo_back}) << after;
  EXPECT_EQ(ids_named(after, "Banco"), std::vector<std::string>{banco}) << after;
  EXPECT_EQ(ids_named(after, "Hecho aparte").size(), 1u) << after;
  EXPECT_EQ(reveal(vault, correo_back), ok(R"("Correo-Clave-02")"));
  EXPECT_EQ(reveal(vault, banco), ok(R"("Banco-Clave-02")"));
  EXPECT_EQ(vault.finish(), 0);
}

}  // namespace
}  // namespace quillora
