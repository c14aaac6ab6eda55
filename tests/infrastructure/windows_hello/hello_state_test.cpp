/*
 * Pins down how a HelloState becomes text, how it is read back and how it is kept on disk. The
 * first three tests work on strings alone: the writer's exact output, the layouts the reader
 * takes, and the texts it answers with nullopt. The last three go through write_hello_state and
 * read_hello_state in a temporary folder, checking replacement, permissions, a failed write and
 * the one error code shared by states that cannot be used.
 */
#include "infrastructure/windows_hello/hello_state.hpp"

#include <gtest/gtest.h>

#include "infrastructure/result_code.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

using testing::bytes_of;
using testing::code_of;
using testing::mode_of;
using testing::names_in;
using testing::read_text;
using testing::ReadOnlyFolder;
using testing::TempFolder;
using testing::write_file;

constexpr const char* kVaultId = "0f8e2a4c-1b3d-4e5f-8a7b-9c0d1e2f3a4b";

TEST(HelloStateFile, WritesTheCompactFormByteForByte) {
  // The counts 0 and 255 are the two ends of the accepted range; 256 is refused on reading below.
  EXPECT_EQ(write_hello_state_text(HelloState{kVaultId, "AAEC", 0}),
            "{\"vaultId\":\"0f8e2a4c-1b3d-4e5f-8a7b-9c0d1e2f3a4b\",\"protectedContext\":\"AAEC\","
            "\"helloUsesSinceMaster\":0}");
  EXPECT_EQ(write_hello_state_text(HelloState{kVaultId, "AAEC", 255}),
            "{\"vaultId\":\"0f8e2a4c-1b3d-4e5f-8a7b-9c0d1e2f3a4b\",\"protectedContext\":\"AAEC\","
            "\"helloUsesSinceMaster\":255}");
}

TEST(HelloStateFile, ReadsEveryLayoutOfTheSameState) {
  const HelloState expected{"id", "ctx", 7};
  const std::string_view readable[] = {
      R"({"vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":7})",
      " {\t\"helloUsesSinceMaster\" : 7 ,\r\n\"protectedContext\":\"ctx\",\"vaultId\":\"id\"}\n",
      R"({"extra":{"nested":[1,"x"]},"vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":7})",
      R"(["id","ctx",7])",
      R"({"vaultId":"\u0069d","protectedContext":"ctx","helloUsesSinceMaster":7})",
  };
  for (const auto text : readable) EXPECT_EQ(read_hello_state_text(bytes_of(text)), expected) << text;
}

// The count must be written as a plain integer: 3.0 and 1e1 are refused although their values are
// whole. A repeated key, text after the object, and an array of two or four elements are refused
// too, rather than read in part.
TEST(HelloStateFile, RefusesEveryBreach) {
  const std::string_view unreadable[] = {
      "",
      R"({"vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":256})",
      R"({"vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":-1})",
      R"({"vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":3.0})",
      R"({"vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":1e1})",
      R"({"vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":"3"})",
      R"({"vaultId":"id","helloUsesSinceMaster":3})",
      R"({"vaultId":"id","vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":3})",
      R"({"vaultId":1,"protectedContext":"ctx","helloUsesSinceMaster":3})",
      R"({"vaultId":"id","protectedContext":null,"helloUsesSinceMaster":3})",
      R"({"vaultId":"id","protectedContext":"ctx","helloUsesSinceMaster":3} x)",
      R"(["id","ctx"])",
      R"(["id","ctx",3,4])",
      R"("id")",
  };
  for (const auto text : unreadable) EXPECT_EQ(read_hello_state_text(bytes_of(text)), std::nullopt) << text;
}

TEST(HelloStateFile, ReplacesTheFileWithAPrivateOneAndLeavesNothingElse) {
  TempFolder folder;
  // Nothing here creates the data folder, so the first write has to do it, with the mode checked
  // below.
  const auto path = folder / "data" / kWindowsHelloStateFileName;
  ASSERT_TRUE(write_hello_state(path, HelloState{kVaultId, "AAEC", 3}));
  ASSERT_TRUE(write_hello_state(path, HelloState{kVaultId, "AAEC", 4}));
  EXPECT_EQ(read_hello_state(path), (HelloState{kVaultId, "AAEC", 4}));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{kWindowsHelloStateFileName});
}

TEST(HelloStateFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const auto path = folder / kWindowsHelloStateFileName;
  ASSERT_TRUE(write_hello_state(path, HelloState{kVaultId, "AAEC", 3}));
  const std::string before = read_text(path);
  {
    ReadOnlyFolder read_only(folder.path());
    // Permission bits do not hold back a privileged user such as root; the write would then
    // succeed and the test would prove nothing.
    if (!read_only.effective()) GTEST_SKIP() << "the folder cannot be made read-only here";
    EXPECT_EQ(code_of(write_hello_state(path, HelloState{kVaultId, "AAEC", 0})), "STORAGE_FAILURE");
  }
  EXPECT_EQ(read_text(path), before);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{kWindowsHelloStateFileName});
}

TEST(HelloStateFile, AMissingDamagedOrFolderStateIsUnavailable) {
  TempFolder folder;
  const auto path = folder / kWindowsHelloStateFileName;
  EXPECT_EQ(code_of(read_hello_state(path)), "WINDOWS_HELLO_UNAVAILABLE");
  write_file(path, "{\"vaultId\":");
  EXPECT_EQ(code_of(read_hello_state(path)), "WINDOWS_HELLO_UNAVAILABLE");
  // A folder cannot be created under a name that a file still holds, so the damaged file goes
  // first.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(code_of(read_hello_state(path)), "WINDOWS_HELLO_UNAVAILABLE");
}

}  // namespace
}  // namespace quillora
