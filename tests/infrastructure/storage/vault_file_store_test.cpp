#include "infrastructure/storage/vault_file_store.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::write_file;

class VaultFileStoreTest : public ::testing::Test {
 protected:
  VaultFileStoreTest()
      : data_dir(root / "data"), paths(*StoragePaths::create(data_dir, testing::MapEnvironment{})), store(paths) {}

  fs::path vault_file() const { return data_dir / "vault.quillora"; }
  fs::path bak_file() const { return data_dir / "vault.quillora.bak"; }

  TempFolder root;
  fs::path data_dir;
  std::shared_ptr<StoragePaths> paths;
  VaultFileStore store;
};

TEST_F(VaultFileStoreTest, ExistsAndLoadWithTheBakFallback) {
  EXPECT_EQ(store.exists(), false);
  ASSERT_FALSE(store.load().has_value());
  EXPECT_EQ(store.load().error().kind(), AppErrorKind::VaultNotFound);

  fs::create_directory(vault_file());  // a folder of that name counts as absent
  EXPECT_EQ(store.exists(), false);
  EXPECT_EQ(store.load().error().kind(), AppErrorKind::VaultNotFound);

  write_file(bak_file(), "previous");
  EXPECT_EQ(store.exists(), true);
  EXPECT_EQ(store.load(), bytes_of("previous"));
  EXPECT_FALSE(paths->vault_content_changed(bytes_of("previous")));

  fs::remove(vault_file());
  write_file(vault_file(), "current");
  EXPECT_EQ(store.load(), bytes_of("current"));
  EXPECT_FALSE(paths->vault_content_changed(bytes_of("current")));
}

TEST_F(VaultFileStoreTest, AnUnreadableVaultFileIsAStorageFailureWithoutFallback) {
  write_file(bak_file(), "previous");
  write_file(vault_file(), "current");
  ::chmod(vault_file().c_str(), 0);
  testing::ReadOnlyFolder read_only(data_dir);  // also drops root's power to read anything
  if (const int fd = ::open(vault_file().c_str(), O_RDONLY); fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a file unreadable here";
  }
  ASSERT_FALSE(store.load().has_value());
  EXPECT_EQ(store.load().error().kind(), AppErrorKind::StorageFailure);
}

// After a save the vault file and the `.bak` are two files of one name each, whatever way the `.bak`
// was kept, so nothing written into one can show in the other.
void expect_two_separate_files(const fs::path& vault, const fs::path& bak) {
  struct stat vault_info {}, bak_info {};
  ASSERT_EQ(::stat(vault.c_str(), &vault_info), 0);
  ASSERT_EQ(::stat(bak.c_str(), &bak_info), 0);
  EXPECT_NE(vault_info.st_ino, bak_info.st_ino);
  EXPECT_EQ(vault_info.st_nlink, 1u);
  EXPECT_EQ(bak_info.st_nlink, 1u);
}

// Small vaults, and vaults large enough to have their digest worked out beside the disk.
TEST_F(VaultFileStoreTest, SavesKeepThePreviousVersionInTheBak) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{3} << 20}) {
    SCOPED_TRACE("padded to " + std::to_string(size));
    fs::remove_all(data_dir);
    // A program that starts with no vault file: the one of the round before is gone.
    auto fresh = *StoragePaths::create(data_dir, testing::MapEnvironment{});
    VaultFileStore sized(fresh);
    const auto version = [size](std::string text) {
      text.resize(std::max(text.size(), size), '.');
      return text;
    };
    ASSERT_TRUE(sized.save(bytes_of(version("first"))).has_value());
    EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"vault.quillora"});
    EXPECT_EQ(read_text(vault_file()), version("first"));
    EXPECT_EQ(testing::mode_of(vault_file()), 0600u);

    ASSERT_TRUE(sized.save(bytes_of(version("second"))).has_value());
    EXPECT_EQ(read_text(vault_file()), version("second"));
    EXPECT_EQ(read_text(bak_file()), version("first"));
    EXPECT_EQ(testing::mode_of(bak_file()), 0600u);
    expect_two_separate_files(vault_file(), bak_file());

    ASSERT_TRUE(sized.save(bytes_of(version("third"))).has_value());
    EXPECT_EQ(read_text(vault_file()), version("third"));
    EXPECT_EQ(read_text(bak_file()), version("second"));
    expect_two_separate_files(vault_file(), bak_file());
    EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
    // The program's own save is known content.
    EXPECT_FALSE(fresh->vault_content_changed(bytes_of(version("third"))));
  }
}

// The vault folder's two files as they are, byte for byte: nothing when a file is missing.
struct FolderContent {
  std::optional<std::string> vault;
  std::optional<std::string> bak;
  std::vector<std::string> names;
  friend bool operator==(const FolderContent&, const FolderContent&) = default;
};

FolderContent content_of(const fs::path& folder) {
  const auto text = [](const fs::path& file) -> std::optional<std::string> {
    if (!fs::exists(file)) return std::nullopt;
    return read_text(file);
  };
  return {text(folder / "vault.quillora"), text(folder / "vault.quillora.bak"), names_in(folder)};
}

// What another program, machine or copy of this one may do to the vault between two saves of this
// program, and whether the next save may replace what is there: only when it is what this program
// last read or wrote. A refused save leaves every byte as the other left it, the `.bak` included.
TEST_F(VaultFileStoreTest, ASaveReplacesOnlyWhatTheProgramLastReadOrWrote) {
  struct Case {
    const char* change;
    std::function<void(const fs::path& folder)> act;
    bool replaced;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"the same bytes put in its place",
       [](const fs::path& folder) { ASSERT_TRUE(write_file_atomically(folder / "vault.quillora", bytes_of("second"))); },
       true},
      {"the same bytes written into it", [](const fs::path& folder) { write_file(folder / "vault.quillora", "second"); },
       true},
      {"another copy's save put in its place",
       [](const fs::path& folder) {
         ASSERT_TRUE(write_file_atomically(folder / "vault.quillora", bytes_of("another copy's save")));
       },
       false},
      {"an older backup copied into it", [](const fs::path& folder) { write_file(folder / "vault.quillora", "first"); },
       false},
      {"a re-keyed vault, the same size",
       [](const fs::path& folder) { ASSERT_TRUE(write_file_atomically(folder / "vault.quillora", bytes_of("SECOND"))); },
       false},
      {"the vault file deleted, the .bak left", [](const fs::path& folder) { fs::remove(folder / "vault.quillora"); },
       false},
      {"both deleted",
       [](const fs::path& folder) {
         fs::remove(folder / "vault.quillora");
         fs::remove(folder / "vault.quillora.bak");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const auto folder = root / "cases";
    fs::remove_all(folder);
    auto case_paths = *StoragePaths::create(folder, testing::MapEnvironment{});
    VaultFileStore case_store(case_paths);
    ASSERT_TRUE(case_store.save(bytes_of("first")).has_value());
    ASSERT_TRUE(case_store.save(bytes_of("second")).has_value());
    c.act(folder);
    const FolderContent outside = content_of(folder);

    const auto saved = case_store.save(bytes_of("third"));
    if (c.replaced) {
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ(read_text(folder / "vault.quillora"), "third");
      continue;
    }
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), "VAULT_CHANGED_EXTERNALLY");
    EXPECT_EQ(content_of(folder), outside);
    // A watcher that has seen the change meanwhile does not make it the program's own.
    EXPECT_TRUE(case_paths->vault_content_changed(bytes_of("after the watcher looked")));
    EXPECT_EQ(case_store.save(bytes_of("third")).error().code(), "VAULT_CHANGED_EXTERNALLY");

    // Once the program has read what is there, that is what a save may replace.
    if (case_store.load()) {
      ASSERT_TRUE(case_store.save(bytes_of("third")).has_value());
      EXPECT_EQ(read_text(folder / "vault.quillora"), "third");
    }
  }
}

// A change that lands while the new file is written, after the first look: the last look right
// before the rename still sees it.
TEST_F(VaultFileStoreTest, AChangeDuringTheSaveIsStillSeenBeforeTheRename) {
  struct Case {
    const char* change;
    std::function<void(const fs::path& vault)> act;
    std::optional<std::string> vault;
    // The `.bak` holds the content the program compared, except after a write into the vault file in
    // place: until the rename the two names share that file, so the `.bak` keeps the other's bytes.
    std::string bak;
  };
  const Case cases[] = {
      {"another copy's save put in its place",
       [](const fs::path& vault) { ASSERT_TRUE(write_file_atomically(vault, bytes_of("another copy's save"))); },
       "another copy's save", "second"},
      {"other bytes written into it", [](const fs::path& vault) { write_file(vault, "an older, longer backup"); },
       "an older, longer backup", "an older, longer backup"},
      {"the vault file deleted", [](const fs::path& vault) { fs::remove(vault); }, std::nullopt, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    fs::remove_all(data_dir);
    auto case_paths = *StoragePaths::create(data_dir, testing::MapEnvironment{});
    bool armed = false;
    VaultFileStore case_store(case_paths, [&] {
      if (std::exchange(armed, false)) c.act(vault_file());
    });
    ASSERT_TRUE(case_store.save(bytes_of("first")).has_value());
    ASSERT_TRUE(case_store.save(bytes_of("second")).has_value());
    armed = true;
    const auto saved = case_store.save(bytes_of("third"));
    ASSERT_FALSE(armed) << "the change was made";
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), "VAULT_CHANGED_EXTERNALLY");
    const FolderContent now = content_of(data_dir);
    EXPECT_EQ(now.vault, c.vault);
    EXPECT_EQ(now.bak, c.bak);
    for (const auto& name : now.names) EXPECT_TRUE(name.starts_with("vault.quillora")) << name << " was left";
  }
}

TEST_F(VaultFileStoreTest, CreateWritesOnlyWhereNoVaultIs) {
  fs::remove_all(data_dir);
  ASSERT_TRUE(store.create(bytes_of("new vault")).has_value());
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"vault.quillora"});
  EXPECT_EQ(testing::mode_of(data_dir), 0700u);
  ASSERT_TRUE(store.save(bytes_of("its first change")).has_value()) << "what create wrote is the program's own";

  for (const bool only_the_bak : {false, true}) {
    SCOPED_TRACE(only_the_bak ? "only a .bak" : "a vault file");
    if (only_the_bak) fs::remove(vault_file());
    const FolderContent before = content_of(data_dir);
    const auto created = store.create(bytes_of("another new vault"));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), AppErrorKind::VaultAlreadyExists);
    EXPECT_EQ(content_of(data_dir), before);
  }
}

// Files this process writes may not grow past `bytes` while it lives; a write past it fails (EFBIG)
// instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_handler_;
};

// A save whose new file cannot be written fails after keeping the `.bak`, which then is a second
// name of the unchanged vault file; the next save must still keep the previous version in a file of
// its own and leave no temporary name.
TEST_F(VaultFileStoreTest, ASaveAfterOneThatFailedWritingKeepsThePreviousVersion) {
  ASSERT_TRUE(store.save(bytes_of("first")).has_value());
  ASSERT_TRUE(store.save(bytes_of("second")).has_value());
  {
    FileSizeLimit limit(4);
    auto failed = store.save(bytes_of("third, too long to be written"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), AppErrorKind::StorageFailure);
  }
  EXPECT_EQ(read_text(vault_file()), "second");
  EXPECT_EQ(read_text(bak_file()), "second");
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
  EXPECT_TRUE(paths->vault_content_changed(bytes_of("third, too long to be written"))) << "digest unchanged";

  ASSERT_TRUE(store.save(bytes_of("fourth")).has_value());
  EXPECT_EQ(read_text(vault_file()), "fourth");
  EXPECT_EQ(read_text(bak_file()), "second");
  expect_two_separate_files(vault_file(), bak_file());
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
}

TEST_F(VaultFileStoreTest, TheFirstSaveCreatesAMissingFolderAndKeepsAnOldBak) {
  fs::remove_all(data_dir);
  ASSERT_TRUE(store.save(bytes_of("first")).has_value());
  EXPECT_EQ(testing::mode_of(data_dir), 0700u);

  fs::remove(vault_file());
  write_file(bak_file(), "old bak");
  ASSERT_EQ(store.load(), bytes_of("old bak"));
  ASSERT_TRUE(store.save(bytes_of("again")).has_value());
  EXPECT_EQ(read_text(bak_file()), "old bak");
}

TEST_F(VaultFileStoreTest, ASaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
  ASSERT_TRUE(store.save(bytes_of("first")).has_value());
  ASSERT_TRUE(store.save(bytes_of("second")).has_value());
  testing::ReadOnlyFolder read_only(data_dir);
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  auto result = store.save(bytes_of("third"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), AppErrorKind::StorageFailure);
  EXPECT_EQ(result.error().code(), "STORAGE_FAILURE");
  EXPECT_EQ(read_text(vault_file()), "second");
  EXPECT_EQ(read_text(bak_file()), "first");
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
  EXPECT_TRUE(paths->vault_content_changed(bytes_of("third")));
}

TEST_F(VaultFileStoreTest, AFailedRenameLeavesNoTemporaryFile) {
  fs::create_directories(vault_file() / "occupied");
  auto result = store.save(bytes_of("sealed"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), AppErrorKind::StorageFailure);
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"vault.quillora"});
}

TEST_F(VaultFileStoreTest, FollowsTheVaultWhenItMoves) {
  const auto elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "vault.quillora", "moved");
  ASSERT_TRUE(paths->persist_storage_location(StorageMode::OneDrive, elsewhere).has_value());
  EXPECT_EQ(store.load(), bytes_of("moved"));
  ASSERT_TRUE(store.save(bytes_of("saved there")).has_value());
  EXPECT_EQ(read_text(elsewhere / "vault.quillora.bak"), "moved");
  EXPECT_FALSE(fs::exists(vault_file()));
}

}  // namespace
}  // namespace quillora
