/*
 * Composes the real program state over a scratch folder and checks both outcomes: a vault not yet
 * initialized in a private data folder, or a storage error when that folder cannot be made.
 */
#include "bootstrap/program_composition.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "bootstrap/startup_app_handle.hpp"

namespace quillora {
namespace {

using testing::StartupAppHandle;

class ProgramComposition : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders. Remains of an earlier run under the same id are removed before the folder is made.
    root_ = std::filesystem::temp_directory_path() /
            ("quillora-composition-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
};

TEST_F(ProgramComposition, ComposesALockedProgramOverTheDataFolder) {
  StartupAppHandle app;
  const auto data_dir = root_ / "com.quillora.desktop";
  auto composed = compose_program(data_dir, app);
  ASSERT_TRUE(composed) << composed.error().describe();
  ASSERT_NE(composed->state, nullptr);
  EXPECT_EQ(composed->state->vault_service->get_vault_status()->state, VaultState::NotInitialized);
  struct stat info {};
  ASSERT_EQ(::stat(data_dir.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries; 0700 leaves access to the owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Nothing was copied, so the end of the main loop touches no clipboard; it only lets go of the app.
  ASSERT_TRUE(composed->after_main_loop);
  composed->after_main_loop();
  EXPECT_TRUE(app.log().empty());
}

TEST_F(ProgramComposition, ADataFolderThatCannotBeMadeIsAStorageFailure) {
  StartupAppHandle app;
  // A regular file as the parent makes folder creation fail even for root, which a permission bit
  // would not.
  const auto not_a_folder = root_ / "a-file";
  std::ofstream(not_a_folder) << "not a folder";
  auto composed = compose_program(not_a_folder / "com.quillora.desktop", app);
  ASSERT_FALSE(composed);
  EXPECT_EQ(composed.error().describe(), "storage operation failed");
}

}  // namespace
}  // namespace quillora
