// The command driver as an outside check uses it: lines in, one answer line per call, the real
// adapters in a temporary data folder, and the recording doubles of the clipboard and the dialogs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// Runs the driver on `lines` over `data_dir` and gives its output lines.
std::vector<std::string> drive(const fs::path& data_dir, const std::vector<std::string>& lines,
                               const fs::path& scratch) {
  {
    // The braces around this stream close it, and so flush it, before the driver starts to read
    // the file.
    std::ofstream input(scratch / "input.jsonl");
    for (const auto& line : lines) input << line << '\n';
  }
  // Single quotes keep the shell from splitting or expanding the paths, which must therefore
  // contain no single quote themselves. Input and output lie in the scratch folder, beside the
  // data folder and not in it.
  const std::string command = "'" + std::string(QUILLORA_COMMAND_DRIVER) + "' --data-dir '" + data_dir.string() +
                              "' < '" + (scratch / "input.jsonl").string() + "' > '" +
                              (scratch / "output.jsonl").string() + "'";
  // Holds for refused commands too: a refusal is an answer line, not a failed run.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream output(scratch / "output.jsonl");
  std::vector<std::string> out;
  for (std::string line; std::getline(output, line);) out.push_back(line);
  return out;
}

// Finds a string value by plain text search, without a JSON parser. For {"vaultId":"ab"} the
// marker starts at 1 and is 11 long, so the value begins at 12 and ends before the next quote,
// giving ab. It suits values without escaped quotes.
std::string field(const std::string& line, std::string_view key) {
  const std::string marker = "\"" + std::string(key) + "\":\"";
  const auto start = line.find(marker);
  // A missing key and a value that is not a string both give an empty text, so two absent fields
  // would compare equal.
  if (start == std::string::npos) return {};
  const auto begin = start + marker.size();
  return line.substr(begin, line.find('"', begin) - begin);
}

constexpr const char* kPassword = "correct horse battery staple";

TEST(CommandDriver, AnswersTheVaultStatusOfAFreshFolder) {
  testing::TempFolder scratch;
  // The data folder does not exist before the run, and asking for the status does not need it to.
  EXPECT_EQ(drive(scratch.path() / "data", {R"({"command":"get_vault_status"})"}, scratch.path()),
            std::vector<std::string>{R"({"ok":{"state":"notInitialized"}})"});
}

// All ten lines go to one process, so the vault made by the first is the one the later lines lock
// and unlock. The order of the lines matters, and each refusal must leave the driver ready for the
// next.
TEST(CommandDriver, CreateLockUnlockAndTheRefusals) {
  testing::TempFolder scratch;
  const fs::path data_dir = scratch.path() / "data";
  const auto out = drive(data_dir,
                         {
                             std::string(R"({"command":"create_vault","args":{"request":{"masterPassword":")") +
                                 kPassword + R"("}}})",
                             R"({"command":"lock_vault"})",
                             R"({"command":"get_vault_status","args":{"request":5}})",
                             R"({"command":"unlock_vault","args":{"request":{}}})",
                             R"({"command":"unlock_vault","args":{"request":{"masterPassword":"not the password"}}})",
                             std::string(R"({"command":"unlock_vault","args":{"request":[")") + kPassword + R"("]}})",
                             R"({"command":"Unlock_vault"})",
                             R"({"command":"set_window_content_protection","args":{"request":{"enabled":false}}})",
                             R"(not json)",
                             R"({"command":"get_app_settings"})",
                         },
                         scratch.path());
  ASSERT_EQ(out.size(), 10u);
  // Finding the prefix at position 0 means the line starts with it; the id after it is new on each
  // run and cannot be spelled out.
  EXPECT_EQ(out[0].rfind(R"({"ok":{"session":{"vaultId":")", 0), 0u) << out[0];
  EXPECT_TRUE(field(out[0], "unlockedAt").ends_with("+00:00")) << out[0];
  EXPECT_EQ(out[1], R"({"ok":{"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null}})");
  // This command was sent a request of 5, which it has no use for, and answers all the same.
  EXPECT_EQ(out[2], R"({"ok":{"state":"locked"}})");
  // Arguments that do not fit the command give a plain text as the error, while a refusal by the
  // application, as on the next line, gives an object with a code and a message.
  EXPECT_EQ(out[3], R"({"error":"invalid args `request` for command `unlock_vault`: missing field `masterPassword`"})");
  EXPECT_EQ(out[4], R"({"error":{"code":"INVALID_MASTER_PASSWORD","message":"La contraseña maestra actual no es válida."}})");
  // This request was an array holding just the password, and it is accepted like the object with
  // the named field. The check on the first answer ensures that the ids compared here are not both
  // empty.
  EXPECT_EQ(field(out[5], "vaultId"), field(out[0], "vaultId"));
  // Command names are matched with regard to case.
  EXPECT_EQ(out[6], R"({"error":"Command Unlock_vault not found"})");
  EXPECT_EQ(out[7], R"({"ok":null})");
  // A line that is not JSON still gets its own answer, so answers and lines keep the same
  // numbering.
  EXPECT_EQ(out[8], R"({"error":"command_driver: each line must be one JSON object"})");
  EXPECT_EQ(out[9], R"({"ok":{"language":"es","theme":"dark"}})");
  EXPECT_TRUE(fs::exists(data_dir / "vault.quillora"));
  // The single backup comes from lock_vault; the run ends with the vault open, which adds no
  // other.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir / "backups"), fs::directory_iterator()), 1);
}

// Commands that start with @ speak to the recording doubles: one reads the clipboard, the other
// sets what the next dialog returns.
TEST(CommandDriver, TheClipboardAndTheDialogsAreScripted) {
  testing::TempFolder scratch;
  // This file exists but has the wrong extension, while missing.qz has an accepted one and does
  // not exist. The two imports thus fail at different checks.
  std::ofstream(scratch.path() / "notes.txt") << "not a transfer file";
  const std::string create =
      std::string(R"({"command":"create_vault","args":{"request":{"masterPassword":")") + kPassword + R"("}}})";
  const std::string prepare = R"({"command":"prepare_import","args":{"request":{"exportPassword":"export password!"}}})";
  const auto out = drive(scratch.path() / "data",
                         {
                             create,
                             R"({"command":"@clipboard"})",
                             R"({"command":"copy_generated_password","args":{"request":{"password":"p4ss"}}})",
                             R"({"command":"@clipboard"})",
                             prepare,
                             R"({"command":"@dialog","args":{"open":")" + (scratch.path() / "notes.txt").string() + R"("}})",
                             prepare,
                             R"({"command":"@dialog","args":{"open":")" + (scratch.path() / "missing.qz").string() + R"("}})",
                             prepare,
                             R"({"command":"@dialog","args":{"rename":"x"}})",
                         },
                         scratch.path());
  ASSERT_EQ(out.size(), 10u);
  // Nothing has been copied yet, so the clipboard reads as null and not as an empty text.
  EXPECT_EQ(out[1], R"({"ok":null})");
  EXPECT_EQ(out[2], R"({"ok":null})");
  EXPECT_EQ(out[3], R"({"ok":"p4ss"})");
  // Nothing scripted: the dialog is cancelled.
  EXPECT_EQ(out[4], R"({"ok":{"cancelled":true,"importSessionId":null,"fileName":null,"totalCredentials":0,)"
                    R"("duplicateCredentials":0,"credentials":[]}})");
  EXPECT_EQ(out[5], R"({"ok":null})");
  // Only the start is compared, which fixes the code and leaves the message free to change.
  EXPECT_EQ(out[6].rfind(R"({"error":{"code":"INVALID_IMPORT_EXTENSION",)", 0), 0u) << out[6];
  EXPECT_EQ(out[8].rfind(R"({"error":{"code":"INVALID_IMPORT_FILE",)", 0), 0u) << out[8];
  // An argument that @dialog does not know is refused by the driver itself, so the error is plain
  // text without a code.
  EXPECT_EQ(out[9].rfind(R"({"error":"command_driver: @dialog takes)", 0), 0u) << out[9];
}

}  // namespace
}  // namespace quillora
