#include "infrastructure/storage/vault_file_store.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_environment.hpp"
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

TEST_F(VaultFileStoreTest, SavesKeepThePreviousVersionInTheBak) {
  ASSERT_TRUE(store.save(bytes_of("first")).has_value());
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"vault.quillora"});
  EXPECT_EQ(read_text(vault_file()), "first");
  EXPECT_EQ(testing::mode_of(vault_file()), 0600u);

  ASSERT_TRUE(store.save(bytes_of("second")).has_value());
  EXPECT_EQ(read_text(vault_file()), "second");
  EXPECT_EQ(read_text(bak_file()), "first");
  EXPECT_EQ(testing::mode_of(bak_file()), 0600u);
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
  // The program's own save is known content.
  EXPECT_FALSE(paths->vault_content_changed(bytes_of("second")));
}

TEST_F(VaultFileStoreTest, TheFirstSaveCreatesAMissingFolderAndKeepsAnOldBak) {
  fs::remove_all(data_dir);
  ASSERT_TRUE(store.save(bytes_of("first")).has_value());
  EXPECT_EQ(testing::mode_of(data_dir), 0700u);

  fs::remove(vault_file());
  write_file(bak_file(), "old bak");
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
