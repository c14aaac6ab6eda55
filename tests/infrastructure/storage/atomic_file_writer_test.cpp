#include "infrastructure/storage/atomic_file_writer.hpp"

#include <gtest/gtest.h>

#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

using testing::bytes_of;
using testing::mode_of;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;

TEST(AtomicFileWriter, CreatesThenReplacesThePrivateFileAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const auto target = folder / "file.json";
  ASSERT_TRUE(write_file_atomically(target, bytes_of("first")));
  ASSERT_TRUE(write_file_atomically(target, bytes_of("second, longer")));
  EXPECT_EQ(read_text(target), "second, longer");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"file.json"});
}

TEST(AtomicFileWriter, WritesAnEmptyFile) {
  TempFolder folder;
  ASSERT_TRUE(write_file_atomically(folder / "empty", {}));
  EXPECT_EQ(read_text(folder / "empty"), "");
}

TEST(AtomicFileWriter, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "target");
  testing::write_file(folder / "target" / "inside", "kept");
  EXPECT_FALSE(write_file_atomically(folder / "target", bytes_of("new")));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(read_text(folder / "target" / "inside"), "kept");
}

TEST(AtomicFileWriter, FailsWithoutAFolder) {
  TempFolder folder;
  EXPECT_FALSE(write_file_atomically(folder / "missing" / "file", bytes_of("x")));
  EXPECT_FALSE(write_file_atomically("file-without-folder", bytes_of("x")));
}

TEST(AtomicFileWriter, FailsInAReadOnlyFolder) {
  TempFolder folder;
  testing::write_file(folder / "file", "old");
  testing::ReadOnlyFolder read_only(folder.path());
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  EXPECT_FALSE(write_file_atomically(folder / "file", bytes_of("new")));
  EXPECT_EQ(read_text(folder / "file"), "old");
}

TEST(PrivateFiles, CreatesMissingFoldersPrivateAndKeepsExistingOnes) {
  TempFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  const auto nested = folder / "a" / "b";
  ASSERT_TRUE(create_private_directories(nested));
  EXPECT_EQ(mode_of(folder / "a"), 0700u);
  EXPECT_EQ(mode_of(nested), 0700u);
  EXPECT_EQ(mode_of(folder.path()), 0755u);
  EXPECT_TRUE(create_private_directories(nested));

  testing::write_file(folder / "file", "x");
  EXPECT_FALSE(create_private_directories(folder / "file"));
  EXPECT_FALSE(create_private_directories(folder / "file" / "below"));
}

TEST(PrivateFiles, ReadsRegularFilesOnly) {
  TempFolder folder;
  testing::write_file(folder / "file", std::string(100'000, 'q'));
  EXPECT_EQ(read_whole_file(folder / "file")->size(), 100'000u);
  EXPECT_FALSE(read_whole_file(folder.path()).has_value());
  EXPECT_FALSE(read_whole_file(folder / "missing").has_value());
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_whole_file(folder / "fifo").has_value());
  EXPECT_FALSE(is_regular_file_at(folder / "fifo"));

  std::filesystem::create_symlink(folder / "file", folder / "link");
  EXPECT_TRUE(is_regular_file_at(folder / "link"));
  EXPECT_TRUE(is_directory_at(folder.path()));
  EXPECT_FALSE(is_directory_at(folder / "file"));
}

}  // namespace
}  // namespace quillora
