#include "infrastructure/storage/atomic_file_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

// Each source copied over a target that held "old": the copy is whole or the target is untouched.
TEST(AtomicFileWriter, CopiesAFileWholeOrLeavesTheTargetUntouched) {
  constexpr std::size_t kLimit = 64;
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const TempFolder&)> source;  // made in the folder
    FileCopy expected;
  };
  const auto file_of = [](std::string name, std::string content) {
    return [=](const TempFolder& folder) {
      testing::write_file(folder / name, content);
      return folder / name;
    };
  };
  const Case cases[] = {
      {"an empty file", file_of("source", ""), FileCopy::Copied},
      {"a small file", file_of("source", "sealed vault"), FileCopy::Copied},
      {"a file of exactly the limit", file_of("source", std::string(kLimit, 'v')), FileCopy::Copied},
      {"a file one byte over the limit", file_of("source", std::string(kLimit + 1, 'v')), FileCopy::TooLarge},
      {"a missing file", [](const TempFolder& folder) { return folder / "missing"; }, FileCopy::Failed},
      {"a folder",
       [](const TempFolder& folder) {
         std::filesystem::create_directory(folder / "folder");
         return folder / "folder";
       },
       FileCopy::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto source = c.source(folder);
    const auto before = names_in(folder.path());
    testing::write_file(folder / "target", "old");
    const std::string content = c.expected == FileCopy::Copied ? read_text(source) : "old";
    EXPECT_EQ(copy_file_atomically(source, folder / "target", kLimit), c.expected);
    EXPECT_EQ(read_text(folder / "target"), content);
    auto expected_names = before;
    expected_names.push_back("target");
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names_in(folder.path()), expected_names) << "no temporary file is left";
    if (c.expected == FileCopy::Copied) {
      EXPECT_EQ(mode_of(folder / "target"), 0600u);
    }
  }
}

// Between two file systems the kernel's range copy gives up; the copy must still happen in one step.
TEST(AtomicFileWriter, CopiesAFileFromAnotherFileSystem) {
  TempFolder folder;
  const std::filesystem::path shm = "/dev/shm";
  struct stat here {}, there {};
  if (::stat(folder.path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const auto source = shm / ("quillora-copy-" + std::to_string(::getpid()));
  const std::string content(300000, 'q');
  testing::write_file(source, content);
  const auto copied = copy_file_atomically(source, folder / "target", 1 << 20);
  std::filesystem::remove(source);
  EXPECT_EQ(copied, FileCopy::Copied);
  EXPECT_EQ(read_text(folder / "target"), content);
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
