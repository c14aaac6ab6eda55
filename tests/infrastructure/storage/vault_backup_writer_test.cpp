#include "infrastructure/storage/vault_backup_writer.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_environment.hpp"
#include "fakes/fake_random_source.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::write_file;

// 2031-11-27T16:45:58.2468135Z
constexpr UtcInstant kTime{1953564358, 246813500};

Uuid uuid_of(std::string_view text) { return *Uuid::parse(text); }

TEST(VaultBackupNames, NameHasTheTimeCutToMicrosecondsAndTheUuid) {
  const auto name = vault_backup_file_name(kTime, uuid_of("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
  EXPECT_EQ(name, "vault-backup-20311127T164558.246813Z-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.quillora");
  EXPECT_EQ(name.size(), 82u);
  EXPECT_TRUE(is_vault_backup_file_name(name));
  EXPECT_EQ(vault_backup_file_name(UtcInstant{0, 999}, uuid_of("00000000-0000-4000-8000-000000000000")),
            "vault-backup-19700101T000000.000000Z-00000000-0000-4000-8000-000000000000.quillora");
}

TEST(VaultBackupNames, AStemStartingWithThePrefixAndTheExtensionInAnyCaseCount) {
  const std::string good = "vault-backup-20311127T164558.246813Z-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.quillora";
  const std::vector<std::pair<std::string, bool>> cases = {
      {good, true},
      {good.substr(0, 73) + ".QUILLORA", true},
      {good.substr(0, 73) + ".QuilLora", true},
      {"vault-backup-.quillora", true},  // a stem of only the prefix
      {"vault-backup-zzz.quillora", true},
      {"vault-backup-notes.txt.quillora", true},  // the stem ends at the last dot
      {"vault-backup-\xc3\xb1.quillora", true},
      {"vault-backup-notes.txt", false},
      {good.substr(0, 73) + ".txt", false},
      {good.substr(0, 73) + ".quillora2", false},
      {good.substr(0, 73) + ".quillor", false},
      {good + ".bak", false},
      {good.substr(0, 73), false},  // no extension
      {"Vault" + good.substr(5), false},  // the prefix in exact case only
      {"vault-backup.quillora", false},
      {".quillora", false},
      {"vault-backup-\xff.quillora", false},  // a stem that is not UTF-8
      {"vault-backup-x.quill\xc3\xb3ra", false},
  };
  for (const auto& [name, counts] : cases) EXPECT_EQ(is_vault_backup_file_name(name), counts) << name;
}

TEST(VaultBackupNames, TheTimeANameCarries) {
  const std::string good = "vault-backup-20311127T164558.246813Z-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.quillora";
  EXPECT_EQ(vault_backup_time(good), (UtcInstant{1953564358, 246813000}));
  EXPECT_EQ(vault_backup_time(vault_backup_file_name(UtcInstant{0, 999}, uuid_of("00000000-0000-4000-8000-000000000000"))),
            (UtcInstant{0, 0}));
  for (const std::string& other : std::vector<std::string>{"vault-backup-.quillora", "vault-backup-zzz.quillora", "vault-backup-20311127T164558.246813Z.quillora",
                                  "vault-backup-2031112xT164558.246813Z-x.quillora", "vault-backup-20311327T164558.246813Z-x.quillora",
                                  good.substr(0, 73) + ".txt"}) {
    EXPECT_EQ(vault_backup_time(other), std::nullopt) << other;
  }
}

class VaultBackupWriterTest : public ::testing::Test {
 protected:
  VaultBackupWriterTest()
      : data_dir(root / "data"),
        backups(data_dir / "backups"),
        paths(*StoragePaths::create(data_dir, testing::MapEnvironment{})),
        random(std::make_shared<testing::FakeRandomSource>()),
        writer(paths, random) {}

  // A backup of this program's form whose name sorts by `seconds`.
  std::string backup_name(std::int64_t seconds) const {
    return vault_backup_file_name(UtcInstant{seconds, 0}, uuid_of("11111111-1111-4111-8111-111111111111"));
  }
  void put_backups(std::initializer_list<std::int64_t> times) {
    fs::create_directories(backups);
    for (auto t : times) write_file(backups / backup_name(t), "old");
  }

  TempFolder root;
  fs::path data_dir;
  fs::path backups;
  std::shared_ptr<StoragePaths> paths;
  std::shared_ptr<testing::FakeRandomSource> random;
  VaultBackupWriter writer;
};

TEST_F(VaultBackupWriterTest, WritesTheBytesUnderTheTimestampedName) {
  ASSERT_TRUE(writer.write_backup(bytes_of("sealed"), kTime).has_value());
  const auto names = names_in(backups);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("vault-backup-20311127T164558.246813Z-"));
  EXPECT_EQ(names[0].size(), 82u);
  EXPECT_TRUE(is_vault_backup_file_name(names[0]));
  EXPECT_EQ(read_text(backups / names[0]), "sealed");
  EXPECT_EQ(testing::mode_of(backups / names[0]), 0600u);
  EXPECT_EQ(testing::mode_of(backups), 0700u);
}

TEST_F(VaultBackupWriterTest, PrunesToTheNewestFiveAndLeavesOtherFiles) {
  put_backups({1, 2, 3, 4, 5, 6, 7});
  write_file(backups / "notes.txt", "mine");
  ASSERT_TRUE(writer.write_backup(bytes_of("new"), kTime).has_value());
  auto names = names_in(backups);
  EXPECT_EQ(names.size(), 6u);
  EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());
  for (auto gone : {1, 2, 3}) EXPECT_FALSE(fs::exists(backups / backup_name(gone)));
  for (auto kept : {4, 5, 6, 7}) EXPECT_TRUE(fs::exists(backups / backup_name(kept)));
}

TEST_F(VaultBackupWriterTest, EveryNameOfTheBackupShapeCountsAndIsPrunedInByteOrder) {
  // "vault-backup-.quillora" sorts before every time and goes first; "vault-backup-zzz.quillora" sorts
  // after every time and stays among the last five. A folder and a text file never count.
  fs::create_directories(backups);
  for (const char* name : {"vault-backup-.quillora", "vault-backup-zzz.quillora", "vault-backup-notes.txt"}) {
    write_file(backups / name, "mine");
  }
  fs::create_directory(backups / (backup_name(0) + ".quillora"));
  put_backups({1, 2, 3, 4});
  ASSERT_TRUE(writer.write_backup(bytes_of("new"), kTime).has_value());  // seven count: two go
  EXPECT_FALSE(fs::exists(backups / "vault-backup-.quillora"));
  EXPECT_FALSE(fs::exists(backups / backup_name(1)));
  EXPECT_TRUE(fs::exists(backups / backup_name(2)));
  ASSERT_TRUE(writer.write_backup(bytes_of("newer"), UtcInstant{kTime.seconds + 1, 0}).has_value());
  EXPECT_FALSE(fs::exists(backups / backup_name(2)));
  for (auto kept : {3, 4}) EXPECT_TRUE(fs::exists(backups / backup_name(kept)));
  EXPECT_TRUE(fs::exists(backups / "vault-backup-zzz.quillora"));
  EXPECT_TRUE(fs::exists(backups / "vault-backup-notes.txt"));
  EXPECT_TRUE(fs::is_directory(backups / (backup_name(0) + ".quillora")));
  EXPECT_EQ(names_in(backups).size(), 5u + 2);
}

TEST_F(VaultBackupWriterTest, BackupsWithCapitalExtensionsCountAndArePruned) {
  put_backups({2, 3, 4, 5});
  const auto capital = backup_name(1).substr(0, 73) + ".QUILLORA";
  write_file(backups / capital, "old");
  ASSERT_TRUE(writer.write_backup(bytes_of("new"), kTime).has_value());
  EXPECT_EQ(names_in(backups).size(), 5u);
  ASSERT_TRUE(writer.write_backup(bytes_of("newer"), kTime).has_value());
  EXPECT_FALSE(fs::exists(backups / capital));
}

TEST_F(VaultBackupWriterTest, FiveOrFewerAreAllKept) {
  put_backups({1, 2, 3});
  ASSERT_TRUE(writer.write_backup(bytes_of("a"), kTime).has_value());
  ASSERT_TRUE(writer.write_backup(bytes_of("b"), kTime).has_value());
  EXPECT_EQ(names_in(backups).size(), 5u);
  EXPECT_TRUE(fs::exists(backups / backup_name(1)));
}

TEST_F(VaultBackupWriterTest, AnUncreatableBackupsFolderIsABackupFailure) {
  write_file(backups, "a file where the folder belongs");
  auto result = writer.write_backup(bytes_of("sealed"), kTime);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), AppErrorKind::BackupFailure);
}

TEST_F(VaultBackupWriterTest, AReadOnlyBackupsFolderIsABackupFailureWithNoTemporaryFile) {
  put_backups({1});
  testing::ReadOnlyFolder read_only(backups);
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  auto result = writer.write_backup(bytes_of("sealed"), kTime);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), AppErrorKind::BackupFailure);
  EXPECT_EQ(names_in(backups), std::vector<std::string>{backup_name(1)});
}

TEST_F(VaultBackupWriterTest, FollowsTheVaultFolder) {
  const auto elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_TRUE(paths->persist_storage_location(StorageMode::OneDrive, elsewhere).has_value());
  ASSERT_TRUE(writer.write_backup(bytes_of("sealed"), kTime).has_value());
  EXPECT_EQ(names_in(elsewhere / "backups").size(), 1u);
  EXPECT_FALSE(fs::exists(backups));
}

// The unlock reads the backups where the vault file is missing: the newest first in the order they
// were written, which their names keep (a file's time never reorders them), each only by a name from
// the listing and never through a link.
TEST_F(VaultBackupWriterTest, ListsTheBackupsNewestFirstAndReadsThemByName) {
  EXPECT_EQ(writer.list_backups()->size(), 0u) << "no folder yet";
  put_backups({300, 100});
  write_file(backups / "vault-backup-mine.quillora", "told by its file's time");
  write_file(backups / "notes.txt", "not a backup");
  fs::create_directory(backups / vault_backup_file_name(UtcInstant{400, 0}, uuid_of("22222222-2222-4222-8222-222222222222")));
  // A copy elsewhere, linked under a backup's name, newer by its name.
  write_file(root / "elsewhere.quillora", "not this vault's");
  const std::string linked = vault_backup_file_name(UtcInstant{500, 0}, uuid_of("33333333-3333-4333-8333-333333333333"));
  fs::create_symlink(root / "elsewhere.quillora", backups / linked);
  // Touched as a plain copy of the folder or a sync client's download does: no reason to be newer.
  fs::last_write_time(backups / backup_name(100), fs::file_time_type::clock::now() + std::chrono::hours(1));

  const auto listed = writer.list_backups();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].name, "vault-backup-mine.quillora") << "byte order of names, as pruning keeps them";
  EXPECT_GT((*listed)[0].saved_at, (UtcInstant{1'000'000'000, 0})) << "told by its file's time";
  EXPECT_EQ((*listed)[1].name, backup_name(300));
  EXPECT_EQ((*listed)[1].saved_at, (UtcInstant{300, 0}));
  EXPECT_EQ((*listed)[2].name, backup_name(100));

  const auto read = writer.read_backup(backup_name(300));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes, bytes_of("old"));
  EXPECT_EQ(read->version, VaultFileVersion{*StoragePaths::digest_of(bytes_of("old"))});
  for (const std::string& refused :
       {std::string("notes.txt"), std::string("../vault-backup-x.quillora"), backup_name(200), linked}) {
    EXPECT_EQ(writer.read_backup(refused).error().kind(), AppErrorKind::BackupFailure) << refused;
  }
}

// A new backup is named after every backup already there, so it is listed first whatever the clock
// that names it says: this machine's stepped back, or another machine's ran ahead.
TEST_F(VaultBackupWriterTest, ANewBackupIsNamedAfterEveryBackupThere) {
  struct Case {
    const char* what;
    UtcInstant clock;
    UtcInstant named;
  };
  const Case cases[] = {
      {"a clock ahead of every backup", UtcInstant{kTime.seconds + 3600, 0}, UtcInstant{kTime.seconds + 3600, 0}},
      {"a clock stepped back behind the newest", UtcInstant{kTime.seconds - 3600, 0}, UtcInstant{kTime.seconds + 60, 1000}},
      {"a clock at the newest's own microsecond", UtcInstant{kTime.seconds + 60, 500}, UtcInstant{kTime.seconds + 60, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(backups);
    put_backups({kTime.seconds - 7200, kTime.seconds + 60});
    ASSERT_TRUE(writer.write_backup(bytes_of("new"), c.clock).has_value());
    const auto listed = writer.list_backups();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ(writer.read_backup((*listed)[0].name)->bytes, bytes_of("new"));
    EXPECT_EQ((*listed)[0].saved_at, c.named);
  }
}

}  // namespace
}  // namespace quillora
