/*
 * Runs the storage functions that write, copy, link and rename files against real temporary
 * folders, and checks what is left on disk as well as the outcome returned. A typical case
 * arranges a source and a target, makes one call, then compares the target's content, its mode and
 * the names in the folder, where a forgotten temporary file would show up as an extra name. Other
 * writers and refused links are imitated by callbacks and link functions passed into the call, so
 * the moment of a clash is fixed and needs no second process. The last tests cover the helpers for
 * private folders and for reading regular files.
 */
#include "infrastructure/storage/atomic_file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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

// The first write meets a free name and the second an existing file, so both ways to the final
// name are taken. The second text is longer than the first, and the comparison is with the whole
// content.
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

// A regular file cannot be renamed over a directory, so a directory standing at the target's name
// makes the last step fail after the new content was prepared. The file inside shows that the
// directory was not emptied to make room.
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
  // A bare name has no folder part, and the call fails instead of taking the current directory for
  // it.
  EXPECT_FALSE(write_file_atomically("file-without-folder", bytes_of("x")));
}

TEST(AtomicFileWriter, FailsInAReadOnlyFolder) {
  TempFolder folder;
  testing::write_file(folder / "file", "old");
  // Declared after `folder`, so it is destroyed first and its hold on the folder ends before the
  // folder is cleaned up.
  testing::ReadOnlyFolder read_only(folder.path());
  // Permission bits do not hold back root, so a run with such rights skips the test rather than
  // failing it.
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  EXPECT_FALSE(write_file_atomically(folder / "file", bytes_of("new")));
  EXPECT_EQ(read_text(folder / "file"), "old");
}

// A conditional write leaves the target as another writer left it: when the caller's last look says
// no, and, where the new file may take only a free name, when the name was taken, also by a file
// that appeared after the caller looked (in the rename itself).
TEST(AtomicFileWriter, AConditionalWriteNeverReplacesWhatItWasToldToKeep) {
  TempFolder folder;
  const auto target = folder / "file";
  // `still_wanted` is the caller's last look, run while the write is under way; a null one means
  // that no look is asked for. `target_there_before` tells whether the name is taken from the
  // start or only by the callback.
  struct Case {
    const char* refusal;
    Placement placement;
    std::function<LastLook()> still_wanted;
    bool target_there_before;
  };
  const Case cases[] = {
      {"the last look says no", Placement::Replace, [] { return LastLook::Refuse; }, true},
      {"the name is taken", Placement::KeepExisting, nullptr, true},
      {"the name is taken while the file is written", Placement::KeepExisting,
       [&] {
         // Writing the target from inside the last look puts the other writer's file there after
         // the write began, and Proceed then leaves only KeepExisting to protect it.
         testing::write_file(target, "theirs");
         return LastLook::Proceed;
       },
       false},
      {"the last look finds the name free, and it is taken before the rename", Placement::Replace,
       [&] {
         // The placement is Replace here, so the answer ProceedToAFreeName alone must keep the
         // rename from going over the file that has just appeared.
         testing::write_file(target, "theirs");
         return LastLook::ProceedToAFreeName;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    // Clears what the previous case left, or the cases that need a free name would start with a
    // taken one. Removing a missing file is no error, so the first pass is fine.
    std::filesystem::remove(target);
    if (c.target_there_before) testing::write_file(target, "theirs");
    // Set by the third condition, a callback that must not run when the write is refused.
    bool announced = false;
    WriteConditions conditions{c.placement, c.still_wanted, [&] { announced = true; }};
    EXPECT_EQ(write_file_atomically(target, bytes_of("ours"), conditions), FileWrite::Refused);
    EXPECT_EQ(read_text(target), "theirs");
    EXPECT_FALSE(announced);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"file"});
  }

  // The opposite case: with the name free again and both callbacks empty, KeepExisting does write.
  std::filesystem::remove(target);
  EXPECT_EQ(write_file_atomically(target, bytes_of("ours"), WriteConditions{Placement::KeepExisting, {}, {}}),
            FileWrite::Written);
  EXPECT_EQ(read_text(target), "ours");

  testing::write_file(folder / "moving", "moving");
  // A refusal must leave both files in place: the target keeps its content, and "moving" is still
  // there for the next rename to a free name.
  EXPECT_EQ(rename_without_replacing(folder / "moving", target), FileWrite::Refused);
  EXPECT_EQ(read_text(target), "ours");
  EXPECT_EQ(rename_without_replacing(folder / "moving", folder / "moved"), FileWrite::Written);
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"file", "moved"}));
}

using SourceMaker = std::function<std::filesystem::path(const TempFolder&)>;

// Makes the source of a copy case: `name` holding `content` in the case's folder, private as the
// program writes its files, or open to others with `mode`.
SourceMaker file_of(std::string name, std::string content, unsigned mode = 0600) {
  // Captures by value, because the closure is kept in the case tables and outlives the parameters
  // of this function.
  return [=](const TempFolder& folder) {
    testing::write_file(folder / name, content);
    // Sets the mode after the file exists, so that the process's umask has no say in it.
    std::filesystem::permissions(folder / name, std::filesystem::perms(mode));
    return folder / name;
  };
}

// A copy case's folder: its source, the names there with it, and "target" holding "old".
struct Arranged {
  std::filesystem::path source;
  std::vector<std::string> before;
};
Arranged arrange(const TempFolder& folder, const SourceMaker& make_source) {
  // Braced initialisers are evaluated from left to right, so the source exists before the names
  // are listed. "target" is written afterwards and is therefore not in `before`;
  // expect_target_beside adds it.
  Arranged arranged{make_source(folder), names_in(folder.path())};
  testing::write_file(folder / "target", "old");
  return arranged;
}

// The folder holds the names it held before the case plus "target": no temporary file is left, and a
// kept file is private.
void expect_target_beside(const TempFolder& folder, std::vector<std::string> before, bool kept) {
  // The lists are compared position by position, so the added name has to be sorted into place:
  // {"source"} becomes {"source", "target"}, and the empty list of the missing file becomes
  // {"target"}.
  before.push_back("target");
  std::sort(before.begin(), before.end());
  EXPECT_EQ(names_in(folder.path()), before) << "no temporary file is left";
  if (kept) {
    EXPECT_EQ(mode_of(folder / "target"), 0600u);
  }
}

// Each source copied over a target that held "old": the copy is whole or the target is untouched.
TEST(AtomicFileWriter, CopiesAFileWholeOrLeavesTheTargetUntouched) {
  // The limit is inclusive: 64 bytes are copied, and 65 give TooLarge with "old" still in the
  // target.
  constexpr std::size_t kLimit = 64;
  struct Case {
    const char* name;
    SourceMaker source;
    FileCopy expected;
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
    const auto [source, before] = arrange(folder, c.source);
    // The source is read only where a copy is expected, since in the failing cases it may be
    // missing or a folder; there the target must still hold "old".
    const std::string content = c.expected == FileCopy::Copied ? read_text(source) : "old";
    EXPECT_EQ(copy_file_atomically(source, folder / "target", kLimit), c.expected);
    EXPECT_EQ(read_text(folder / "target"), content);
    expect_target_beside(folder, before, c.expected == FileCopy::Copied);
  }
}

// Between two file systems the kernel's range copy gives up; the copy must still happen in one step.
TEST(AtomicFileWriter, CopiesAFileFromAnotherFileSystem) {
  TempFolder folder;
  const std::filesystem::path shm = "/dev/shm";
  struct stat here {}, there {};
  // Equal device numbers mean that both folders lie on one file system, where this test would
  // prove nothing about crossing between two.
  if (::stat(folder.path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // The process id keeps test runs going on at the same time from sharing one source file.
  const auto source = shm / ("quillora-copy-" + std::to_string(::getpid()));
  const std::string content(300000, 'q');
  testing::write_file(source, content);
  // The limit of 1 << 20 is 1,048,576 bytes, well above the 300,000 copied, so size cannot be the
  // reason for a failure.
  const auto copied = copy_file_atomically(source, folder / "target", 1 << 20);
  // The source lies outside the TempFolder, which will not clean it up, so it is removed before
  // any check.
  std::filesystem::remove(source);
  EXPECT_EQ(copied, FileCopy::Copied);
  EXPECT_EQ(read_text(folder / "target"), content);
}

// The file system refusing a hard link the way `error` says.
template <int error>
int refuse_link(const char*, const char*) {
  // Follows the convention of link(2), -1 with the reason in errno. The reason is a template
  // argument, so each refusal is a plain function with the two parameters a link operation takes.
  errno = error;
  return -1;
}

// With flags of 0, linkat does not follow a symbolic link: it would link the symbolic link itself,
// not the file it points to.
int link_without_following(const char* existing, const char* new_name) {
  return ::linkat(AT_FDCWD, existing, AT_FDCWD, new_name, 0);
}

// Uses lstat, so a symbolic link is reported as itself and a target that became one would fail the
// S_ISREG check.
struct stat status_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Device and inode together identify a file; two names with the same pair are hard links to one
// file, while a copy has an inode of its own.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto first = status_of(a);
  const auto second = status_of(b);
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Each source kept as "target", which held "old": a second name of the source's file where a link
// serves, a copy where it cannot, nothing changed where the source may not be kept.
TEST(AtomicFileWriter, KeepsAFileUnderASecondNameOrCopiesItWhereNoLinkServes) {
  constexpr std::size_t kLimit = 64;
  enum class Kept { Linked, Copied, Unchanged };
  struct Case {
    const char* name;
    SourceMaker source;
    detail::LinkOperation link;
    Kept kept;
  };
  const auto file = file_of("source", "sealed vault");
  // "source" as a second name of a file in a subfolder: a symbolic link or a hard link.
  const auto name_of_a_file_elsewhere = [](bool symbolic) {
    return [symbolic](const TempFolder& folder) {
      std::filesystem::create_directory(folder / "elsewhere");
      file_of("elsewhere/file", "sealed vault")(folder);
      if (symbolic) {
        std::filesystem::create_symlink(folder / "elsewhere" / "file", folder / "source");
      } else {
        std::filesystem::create_hard_link(folder / "elsewhere" / "file", folder / "source");
      }
      return folder / "source";
    };
  };
  // A link is expected only for a private regular file with a single name and at most 64 bytes. A
  // symbolic link, a second hard link or mode 0644 leads to a copy, as does each refusal by errno.
  // The limit holds although a link would copy no bytes, so 65 bytes leave the target unchanged.
  const Case cases[] = {
      {"a file", file, link_without_following, Kept::Linked},
      {"a file of exactly the limit", file_of("source", std::string(kLimit, 'v')), link_without_following,
       Kept::Linked},
      {"links not supported", file, refuse_link<EPERM>, Kept::Copied},
      {"links refused between mounts", file, refuse_link<EXDEV>, Kept::Copied},
      {"too many links", file, refuse_link<EMLINK>, Kept::Copied},
      {"links not supported by the file system", file, refuse_link<EOPNOTSUPP>, Kept::Copied},
      {"a symbolic link to a file elsewhere", name_of_a_file_elsewhere(true),
       link_without_following, Kept::Copied},
      {"a file with another name elsewhere", name_of_a_file_elsewhere(false),
       link_without_following, Kept::Copied},
      {"a file others may read", file_of("source", "sealed vault", 0644), link_without_following, Kept::Copied},
      {"a file one byte over the limit", file_of("source", std::string(kLimit + 1, 'v')), link_without_following,
       Kept::Unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto [source, before] = arrange(folder, c.source);
    const std::string content = read_text(source);

    EXPECT_EQ(detail::link_or_copy_file_atomically(source, folder / "target", kLimit, c.link),
              c.kept == Kept::Unchanged ? FileCopy::TooLarge : FileCopy::Copied);
    EXPECT_EQ(read_text(folder / "target"), c.kept == Kept::Unchanged ? "old" : content);
    EXPECT_EQ(same_file(source, folder / "target"), c.kept == Kept::Linked);
    EXPECT_TRUE(S_ISREG(status_of(folder / "target").st_mode));
    // The mode is checked only for a copy, which must be 0600 even when the source was 0644. A
    // linked target shares the source's mode, and an unchanged one is still the file that arrange
    // wrote.
    expect_target_beside(folder, before, c.kept == Kept::Copied);
  }
}

// A file that already has the temporary name drawn first is left alone, and another name is drawn.
TEST(AtomicFileWriter, ATakenTemporaryNameIsDrawnAgain) {
  // Static, so that the lambda below can use it without a capture and still serve as a plain link
  // function.
  static std::filesystem::path occupied;
  const detail::LinkOperation link_after_a_clash = [](const char* existing, const char* new_name) {
    // Only the first call plants a file under the name it was given, so the real linkat then fails
    // because the name exists. The next call finds `occupied` set and links normally.
    if (occupied.empty()) {
      occupied = new_name;
      testing::write_file(occupied, "someone else's");
    }
    return ::linkat(AT_FDCWD, existing, AT_FDCWD, new_name, 0);
  };
  // A static outlives the test, and a repeat in the same process would otherwise find the old name
  // and plant nothing.
  occupied.clear();
  TempFolder folder;
  file_of("source", "sealed vault")(folder);
  EXPECT_EQ(detail::link_or_copy_file_atomically(folder / "source", folder / "target", 64, link_after_a_clash),
            FileCopy::Copied);
  EXPECT_TRUE(same_file(folder / "source", folder / "target"));
  // An empty name would mean that the link function was never called and no clash took place.
  ASSERT_FALSE(occupied.empty());
  EXPECT_EQ(read_text(occupied), "someone else's");
  EXPECT_EQ(names_in(folder.path()),
            (std::vector<std::string>{occupied.filename().string(), "source", "target"}));
}

// When the target is already a second name of the source's file, it stays so and nothing is left.
TEST(AtomicFileWriter, KeepingAFileUnderANameItAlreadyHasChangesNothing) {
  TempFolder folder;
  file_of("source", "sealed vault")(folder);
  std::filesystem::create_hard_link(folder / "source", folder / "target");
  EXPECT_EQ(link_or_copy_file_atomically(folder / "source", folder / "target", 64), FileCopy::Copied);
  EXPECT_TRUE(same_file(folder / "source", folder / "target"));
  // Renaming one hard link over another of the same file does nothing and leaves both names, so a
  // temporary link would survive the rename unless removed separately. It would raise this count
  // to 3.
  EXPECT_EQ(status_of(folder / "source").st_nlink, 2u);
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"source", "target"}));
}

TEST(PrivateFiles, CreatesMissingFoldersPrivateAndKeepsExistingOnes) {
  TempFolder folder;
  // Starts the existing folder at 0755 to show that only the folders newly made, "a" and "a/b",
  // get 0700.
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  const auto nested = folder / "a" / "b";
  ASSERT_TRUE(create_private_directories(nested));
  EXPECT_EQ(mode_of(folder / "a"), 0700u);
  EXPECT_EQ(mode_of(nested), 0700u);
  EXPECT_EQ(mode_of(folder.path()), 0755u);
  EXPECT_TRUE(create_private_directories(nested));

  testing::write_file(folder / "file", "x");
  // A file in the way is a failure both as the last part of the path and as a parent.
  EXPECT_FALSE(create_private_directories(folder / "file"));
  EXPECT_FALSE(create_private_directories(folder / "file" / "below"));
}

TEST(PrivateFiles, ReadsRegularFilesOnly) {
  TempFolder folder;
  testing::write_file(folder / "file", std::string(100'000, 'q'));
  EXPECT_EQ(read_whole_file(folder / "file")->size(), 100'000u);
  EXPECT_FALSE(read_whole_file(folder.path()).has_value());
  EXPECT_FALSE(read_whole_file(folder / "missing").has_value());
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so the refusal
  // must also come without blocking.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_whole_file(folder / "fifo").has_value());
  EXPECT_FALSE(is_regular_file_at(folder / "fifo"));

  std::filesystem::create_symlink(folder / "file", folder / "link");
  // Symbolic links are followed here: the link counts as the regular file it points to.
  EXPECT_TRUE(is_regular_file_at(folder / "link"));
  EXPECT_TRUE(is_directory_at(folder.path()));
  EXPECT_FALSE(is_directory_at(folder / "file"));
}

}  // namespace
}  // namespace quillora
