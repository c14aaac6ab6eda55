/*
 * Checks how vault backups are named and how the writer stores, lists, reads and removes them,
 * using real files in a temporary folder. The first tests need no folder: they turn an instant and
 * a UUID into a name, judge whether a name counts, and take the time back out of it. The fixture's
 * tests then drive one writer over a `backups` folder below the vault folder, which does not exist
 * until a test or the writer makes it. Names link the two halves, since the writer accepts a file
 * for reading or removal by its name's form as well as by what kind of file it is.
 */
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

// Dereferences the parse result unchecked, so callers must pass a well-formed UUID.
Uuid uuid_of(std::string_view text) { return *Uuid::parse(text); }

TEST(VaultBackupNames, NameHasTheTimeCutToMicrosecondsAndTheUuid) {
  const auto name = vault_backup_file_name(kTime, uuid_of("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
  // The time ends in 246813500 ns. Cutting gives .246813, where rounding would have given .246814.
  EXPECT_EQ(name, "vault-backup-20311127T164558.246813Z-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.quillora");
  // 13 characters of prefix, 23 of time, a hyphen, 36 of UUID and 9 of extension make 82. The
  // width is the same for every time, so names sort as text in time order.
  EXPECT_EQ(name.size(), 82u);
  EXPECT_TRUE(is_vault_backup_file_name(name));
  // 999 ns is less than one microsecond, so the fraction becomes zero.
  EXPECT_EQ(vault_backup_file_name(UtcInstant{0, 999}, uuid_of("00000000-0000-4000-8000-000000000000")),
            "vault-backup-19700101T000000.000000Z-00000000-0000-4000-8000-000000000000.quillora");
  // A clock past the year 9999 still names a backup the program counts.
  const auto far = vault_backup_file_name(UtcInstant{300'000'000'000, 0}, uuid_of("00000000-0000-4000-8000-000000000000"));
  // 300,000,000,000 seconds fall in the twelfth millennium, whose five-digit year would break the
  // fixed width. The time is held at the last microsecond of 9999 instead, and the name still
  // passes the form check below.
  EXPECT_EQ(far, "vault-backup-99991231T235959.999999Z-00000000-0000-4000-8000-000000000000.quillora");
  EXPECT_TRUE(is_vault_backup_file_name(far));
}

// Only the program's own names count: anything else in the folder is the person's, never counted,
// read or pruned, however much it looks like a backup.
TEST(VaultBackupNames, OnlyNamesOfTheProgramsOwnFormWithAReadableTimeCount) {
  const std::string good = "vault-backup-20311127T164558.246813Z-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.quillora";
  // 73 is everything before the extension: 13 + 23 + 1 + 36. In the cases below, `substr(36)`
  // likewise keeps the hyphen, the UUID and the extension, so that only the time part is altered.
  const std::string stem = good.substr(0, 73);
  // Letter case is free in the extension alone: a capital in the prefix or in the UUID makes the
  // name foreign. The UUID must also have version digit 4 and a fitting variant digit, so 1 in the
  // first place or c in the second is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {good, true},
      {stem + ".QUILLORA", true},
      {stem + ".QuilLora", true},
      {"vault-backup-old.quillora", false},  // a copy the person put there
      {"vault-backup-.quillora", false},
      {"vault-backup-zzz.quillora", false},
      {"vault-backup-20311127T164558.246813Z.quillora", false},  // no identifier
      {"vault-backup-20311327T164558.246813Z" + good.substr(36), false},  // month 13
      {"vault-backup-2031112xT164558.246813Z" + good.substr(36), false},
      {"vault-backup-20311127T164558.246813Z-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.quillora", false},
      {"vault-backup-20311127T164558.246813Z-0f1e2d3c-4b5a-1978-8695-a4b3c2d1e0f9.quillora", false},  // not version 4
      {"vault-backup-20311127T164558.246813Z-0f1e2d3c-4b5a-4978-c695-a4b3c2d1e0f9.quillora", false},  // variant
      {"vault-backup-notes.txt", false},
      {stem + ".txt", false},
      {stem + ".quillora2", false},
      {good + ".bak", false},
      {"x" + good, false},
      {stem, false},
      {"Vault" + good.substr(5), false},
      {"vault-backup-\xff.quillora", false},
  };
  for (const auto& [name, counts] : cases) EXPECT_EQ(is_vault_backup_file_name(name), counts) << name;
}

TEST(VaultBackupNames, TheTimeANameCarries) {
  const std::string good = "vault-backup-20311127T164558.246813Z-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.quillora";
  // The name holds microseconds only, so the last 500 ns of `kTime` do not come back: 246813500 is
  // read as 246813000.
  EXPECT_EQ(vault_backup_time(good), (UtcInstant{1953564358, 246813000}));
  EXPECT_EQ(vault_backup_time(vault_backup_file_name(UtcInstant{0, 999}, uuid_of("00000000-0000-4000-8000-000000000000"))),
            (UtcInstant{0, 0}));
  for (const std::string& other : {std::string("vault-backup-.quillora"), std::string("vault-backup-old.quillora"),
                                   good.substr(0, 73) + ".txt"}) {
    // A name that does not count carries no time either, even when its time part could be read, as
    // in the one ending in .txt.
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
    // The UUID is fixed, so the same seconds give the same name again and a test can name a file
    // it put there earlier. For example, 100 gives a time part of 19700101T000140.000000Z.
    return vault_backup_file_name(UtcInstant{seconds, 0}, uuid_of("11111111-1111-4111-8111-111111111111"));
  }
  void put_backups(std::initializer_list<std::int64_t> times) {
    fs::create_directories(backups);
    for (auto t : times) write_file(backups / backup_name(t), "old");
  }

  // Members are initialised in the order declared here, and each path is built from the one before
  // it, with the writer last. Moving `root` or `data_dir` down would build the others from an
  // object not yet constructed.
  TempFolder root;
  fs::path data_dir;
  fs::path backups;
  // Shared with the writer, so a storage location changed through this pointer also changes where
  // the writer works.
  std::shared_ptr<StoragePaths> paths;
  std::shared_ptr<testing::FakeRandomSource> random;
  VaultBackupWriter writer;
};

// Writing touches nothing else in the folder: which backups stay is decided by what they hold.
TEST_F(VaultBackupWriterTest, WritesTheBytesUnderTheTimestampedNameAndNothingElse) {
  // The writer has to make the folder itself here. Calling `put_backups` first would create it
  // with default permissions, and the 0700 check below would no longer test the writer.
  const auto name = writer.write_backup(bytes_of("sealed"), kTime);
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(name->starts_with("vault-backup-20311127T164558.246813Z-"));
  EXPECT_TRUE(is_vault_backup_file_name(*name));
  EXPECT_EQ(read_text(backups / *name), "sealed");
  EXPECT_EQ(testing::mode_of(backups / *name), 0600u);
  EXPECT_EQ(testing::mode_of(backups), 0700u);

  put_backups({1, 2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(writer.write_backup(bytes_of("another"), kTime).has_value());
  // One first backup, seven old ones and one more make 9. Both written backups carry the same
  // time, so only their UUIDs keep them apart; equal UUIDs would leave at most 8 names.
  EXPECT_EQ(names_in(backups).size(), 9u);
}

// A backup's name is its writer's own time, whatever the names already there say: one named by a
// clock far ahead decides nothing.
TEST_F(VaultBackupWriterTest, ANewBackupIsNamedByItsWritersClockAlone) {
  put_backups({4'070'908'800});  // 2099
  const auto name = writer.write_backup(bytes_of("new"), kTime);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(vault_backup_time(*name), (UtcInstant{kTime.seconds, 246813000}));
}

// Only a backup of the program's own goes: a link or a folder under a backup's name, and anything
// named otherwise, stay the person's.
TEST_F(VaultBackupWriterTest, RemovesOnlyABackupOfItsOwn) {
  // Backup 1 is the one removed; backup 2 has an equally valid name and must outlive every call
  // below.
  put_backups({1, 2});
  write_file(backups / "vault-backup-old.quillora", "mine");
  write_file(root / "elsewhere.quillora", "not this vault's");
  const std::string linked = backup_name(3);
  fs::create_symlink(root / "elsewhere.quillora", backups / linked);
  const std::string folder = backup_name(4);
  fs::create_directory(backups / folder);

  EXPECT_TRUE(writer.remove_backup(backup_name(1)).has_value());
  EXPECT_FALSE(fs::exists(backups / backup_name(1)));
  EXPECT_TRUE(writer.remove_backup(backup_name(1)).has_value()) << "already gone is no failure";
  // The first and last are refused for their names, the last also because it would lead out of the
  // folder. `linked` and `folder` have valid names, so only a look at the kind of file can refuse
  // them.
  for (const std::string& refused : {std::string("vault-backup-old.quillora"), linked, folder,
                                     std::string("../vault-backup-x.quillora")}) {
    EXPECT_EQ(writer.remove_backup(refused).error().kind(), AppErrorKind::BackupFailure) << refused;
  }
  EXPECT_TRUE(fs::exists(backups / "vault-backup-old.quillora"));
  EXPECT_TRUE(fs::is_symlink(backups / linked));
  EXPECT_TRUE(fs::exists(root / "elsewhere.quillora"));
  EXPECT_TRUE(fs::is_directory(backups / folder));
  EXPECT_TRUE(fs::exists(backups / backup_name(2)));
}

TEST_F(VaultBackupWriterTest, AnUncreatableBackupsFolderIsABackupFailure) {
  // A regular file at the folder's path makes its creation fail whatever rights the process has,
  // so no skip is needed here, unlike in the read-only test.
  write_file(backups, "a file where the folder belongs");
  auto result = writer.write_backup(bytes_of("sealed"), kTime);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), AppErrorKind::BackupFailure);
}

TEST_F(VaultBackupWriterTest, AReadOnlyBackupsFolderIsABackupFailureWithNoTemporaryFile) {
  // The folder must exist and hold a file before it becomes read-only, so that the failure comes
  // from writing into it and not from creating it.
  put_backups({1});
  testing::ReadOnlyFolder read_only(backups);
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  auto result = writer.write_backup(bytes_of("sealed"), kTime);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), AppErrorKind::BackupFailure);
  // The exact list shows that neither a new backup nor a temporary name stayed behind.
  EXPECT_EQ(names_in(backups), std::vector<std::string>{backup_name(1)});
}

TEST_F(VaultBackupWriterTest, FollowsTheVaultFolder) {
  const auto elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_TRUE(paths->persist_storage_location(StorageMode::OneDrive, elsewhere).has_value());
  // The writer was built before the move, so it has to ask for the location at the time of the
  // write. The old place does not even get an empty folder.
  ASSERT_TRUE(writer.write_backup(bytes_of("sealed"), kTime).has_value());
  EXPECT_EQ(names_in(elsewhere / "backups").size(), 1u);
  EXPECT_FALSE(fs::exists(backups));
}

// The backups are the regular files of the program's own names, each listed with the time its name
// carries and read only by such a name, never through a link.
TEST_F(VaultBackupWriterTest, ListsOnlyTheProgramsOwnBackupsAndReadsThemByName) {
  // A missing folder is an empty list and no error, as before the first backup.
  EXPECT_EQ(writer.list_backups()->size(), 0u) << "no folder yet";
  put_backups({300, 100});
  write_file(backups / "vault-backup-old.quillora", "a hand copy");
  write_file(backups / "notes.txt", "not a backup");
  fs::create_directory(backups / vault_backup_file_name(UtcInstant{400, 0}, uuid_of("22222222-2222-4222-8222-222222222222")));
  write_file(root / "elsewhere.quillora", "not this vault's");
  const std::string linked = vault_backup_file_name(UtcInstant{500, 0}, uuid_of("33333333-3333-4333-8333-333333333333"));
  fs::create_symlink(root / "elsewhere.quillora", backups / linked);

  auto listed = writer.list_backups();
  ASSERT_TRUE(listed.has_value());
  // The test relies on no order of the listing and sorts it by name, which is also by time: 100 s
  // reads 000140 and 300 s reads 000500.
  std::ranges::sort(*listed, {}, &BackupEntry::name);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, backup_name(100));
  EXPECT_EQ((*listed)[0].saved_at, (UtcInstant{100, 0}));
  EXPECT_EQ((*listed)[1].name, backup_name(300));

  const auto read = writer.read_backup(backup_name(300));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes, bytes_of("old"));
  EXPECT_EQ(read->version, VaultFileVersion{*StoragePaths::digest_of(bytes_of("old"))});
  // `backup_name(200)` has a valid form but no file. Reading it is a failure, whereas removing a
  // backup that is already gone succeeds.
  for (const std::string& refused : {std::string("notes.txt"), std::string("vault-backup-old.quillora"),
                                     std::string("../vault-backup-x.quillora"), backup_name(200), linked}) {
    EXPECT_EQ(writer.read_backup(refused).error().kind(), AppErrorKind::BackupFailure) << refused;
  }
}

// A backup read in pieces is first told by its stamp: one the reader knows is not read at all. A
// backup just written is not settled, so its stamp vouches for nothing yet; one replaced by another
// file has another stamp.
TEST_F(VaultBackupWriterTest, AReadInPiecesTellsTheStampFirstAndReadsNothingOfAKnownBackup) {
  put_backups({100});
  const std::string name = backup_name(100);
  std::string handed;
  const auto take = [&](std::span<const std::uint8_t> piece) { handed.append(piece.begin(), piece.end()); };
  std::optional<FileStamp> told;
  // The first callback answers whether the stamp is already known: false lets the read go on and
  // hand its pieces to `take`, true ends it there.
  const auto read = writer.read_backup_in_pieces(name, [&](const FileStamp& stamp) {
    told = stamp;
    return false;
  }, take);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(*read, *told);
  EXPECT_EQ(handed, "old");
  EXPECT_FALSE(read->settled) << "written a moment ago";

  handed.clear();
  const auto known = writer.read_backup_in_pieces(name, [&](const FileStamp& stamp) { return stamp == *told; }, take);
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(*known, *told);
  EXPECT_EQ(handed, "") << "known by its stamp, read no further";

  // Old and new content are both 3 bytes long, so size cannot tell them apart. The two files exist
  // side by side until the rename, which gives the replacement an inode of its own.
  write_file(backups / "replacement", "new");
  fs::rename(backups / "replacement", backups / name);
  const auto replaced = writer.read_backup_in_pieces(name, [&](const FileStamp& stamp) { return stamp == *told; }, take);
  ASSERT_TRUE(replaced.has_value());
  // Compares the fields alone, so a change in `settled` could not make this pass.
  EXPECT_NE(replaced->fields, told->fields);
  EXPECT_EQ(handed, "new");
}

}  // namespace
}  // namespace quillora
