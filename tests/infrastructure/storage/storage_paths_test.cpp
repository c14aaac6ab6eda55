/*
 * Tests which folder StoragePaths takes as the vault's, how that choice is stored, and how it
 * tells the program's own reads and writes from those of others. The reader and writer of the
 * setting are checked alone first, then the choice made at creation and its change through
 * persist_storage_location. The last tests feed digests and marks straight to StoragePaths, mostly
 * with no vault file on disk. Each StoragePaths starts with fresh counts, but files left in the
 * fixture's folder carry over between the rounds of one test.
 */
#include "infrastructure/storage/storage_paths.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/sync_location_file.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/watcher_check.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::MapEnvironment;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::watcher_sees_change;
using testing::write_file;

// An object gives the mode under its key, which must appear exactly once, while other keys are
// passed over; an array gives it as its single element. The value is the exact name as a string,
// or an object with that name as its one key and null as its value. Only whitespace may stand
// around the whole.
TEST(SyncLocationFile, ReadsOnlyTheStrictForms) {
  struct Case {
    std::string_view text;
    // Empty where the text must be refused.
    std::optional<StorageMode> mode;
  };
  // Refusals include a name in the wrong case, a repeated key even with equal values, an array of
  // no or two elements, and a leading UTF-8 byte order mark, which does not count as whitespace.
  const Case cases[] = {
      {"{\n  \"mode\": \"local\"\n}", StorageMode::Local},
      {"{\"mode\":\"oneDrive\"}", StorageMode::OneDrive},
      {" \t\r\n{ \"mode\" : \"oneDrive\" } \n", StorageMode::OneDrive},
      {"{\"mode\":\"oneDrive\",\"extra\":[1,{\"x\":null}]}", StorageMode::OneDrive},
      {"[\"oneDrive\"]", StorageMode::OneDrive},
      {"{\"mode\":{\"oneDrive\":null}}", StorageMode::OneDrive},
      {"{\"mode\":\"OneDrive\"}", std::nullopt},
      {"{\"mode\":\"onedrive\"}", std::nullopt},
      {"{}", std::nullopt},
      {"{\"mode\":\"local\",\"mode\":\"local\"}", std::nullopt},
      {"{\"mode\":\"local\"} x", std::nullopt},
      {"{\"mode\":\"local\"}{}", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"[]", std::nullopt},
      {"[\"local\",\"local\"]", std::nullopt},
      {"\"local\"", std::nullopt},
      {"{\"mode\":null}", std::nullopt},
      {"{\"mode\":{\"oneDrive\":1}}", std::nullopt},
      {"{\"mode\":{\"oneDrive\":null,\"local\":null}}", std::nullopt},
      {"\xEF\xBB\xBF{\"mode\":\"local\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_sync_location(bytes_of(c.text)), c.mode) << c.text;
  }
}

TEST(SyncLocationFile, WritesThePrettyFormWithoutFinalLineFeed) {
  EXPECT_EQ(write_sync_location(StorageMode::Local), "{\n  \"mode\": \"local\"\n}");
  EXPECT_EQ(write_sync_location(StorageMode::OneDrive), "{\n  \"mode\": \"oneDrive\"\n}");
  // Two for the brace and line feed, 2 spaces, 6 for the quoted key, 2 for the colon and space, 7
  // for the quoted value, 2 for the line feed and brace: 21. The other name is three letters
  // longer, hence 24. A final line feed would add one.
  EXPECT_EQ(write_sync_location(StorageMode::Local).size(), 21u);
  EXPECT_EQ(write_sync_location(StorageMode::OneDrive).size(), 24u);
}

class StoragePathsTest : public ::testing::Test {
 protected:
  // The data folder is named but not made, so that a test can see create() make it.
  StoragePathsTest() : data_dir(root / "data"), onedrive(root / "OneDrive") {
    fs::create_directories(onedrive / "Documents");
    environment.values["OneDrive"] = onedrive.string();
  }

  // Each call stands for a new start of the program: nothing is remembered but what the files say.
  // A failure is recorded here and null returned.
  std::shared_ptr<StoragePaths> create() {
    auto paths = StoragePaths::create(data_dir, environment);
    EXPECT_TRUE(paths.has_value());
    return paths ? *paths : nullptr;
  }
  fs::path app_folder() const { return onedrive / "Documents" / ".quillora"; }
  // Any bytes will do as content, since these tests compare bytes and digests and never open the
  // vault.
  void put_onedrive_vault(std::string_view content = "sealed") {
    fs::create_directories(app_folder());
    write_file(app_folder() / "vault.quillora", content);
  }

  // Declared first because the constructor builds the other paths from it.
  TempFolder root;
  fs::path data_dir;
  fs::path onedrive;
  MapEnvironment environment;
};

TEST_F(StoragePathsTest, WithoutSyncLocationTheVaultIsInTheNewPrivateDataFolder) {
  auto paths = create();
  EXPECT_EQ(paths->data_dir(), data_dir);
  EXPECT_EQ(paths->sync_location_path(), data_dir / "sync-location.json");
  EXPECT_EQ(paths->current_vault_dir(), data_dir);
  EXPECT_EQ(paths->mode(), StorageMode::Local);
  EXPECT_EQ(testing::mode_of(data_dir), 0700u);
  // A missing setting is not written out on start.
  EXPECT_TRUE(names_in(data_dir).empty());
}

TEST_F(StoragePathsTest, AnExistingDataFolderOpenToOthersIsRestrictedToItsOwner) {
  // The last mode already keeps others out, but carries the sticky bit: mode_of reports the
  // special bits too, so 01700 left as it was would fail the comparison with 0700.
  for (const fs::perms mode : {fs::perms(0755), fs::perms(0777), fs::perms(0711), fs::perms(0700) | fs::perms::sticky_bit}) {
    fs::create_directories(data_dir);
    fs::permissions(data_dir, mode);
    // mkdtemp makes the root 0700; opening it to 0755 makes a wrong tightening of the parent
    // visible below.
    fs::permissions(root.path(), fs::perms(0755));
    write_file(data_dir / "vault.quillora", "sealed");
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(testing::mode_of(data_dir), 0700u) << std::oct << static_cast<unsigned>(mode);
    EXPECT_EQ(testing::mode_of(root.path()), 0755u) << "a parent is not the program's to change";
    EXPECT_EQ(read_text(data_dir / "vault.quillora"), "sealed");
  }
}

TEST_F(StoragePathsTest, MalformedSyncLocationGivesLocalAndStaysByteIdentical) {
  // With a vault waiting in OneDrive, a lenient reading of the setting would really switch to it.
  // Without one, the fallback to local would hide the difference.
  put_onedrive_vault();
  for (std::string_view text : {"{\"mode\":\"OneDrive\"}", "{}", "{\"mode\":\"oneDrive\",\"mode\":\"oneDrive\"}",
                                "{\"mode\":\"oneDrive\"}trailing", ""}) {
    fs::create_directories(data_dir);
    write_file(data_dir / "sync-location.json", text);
    auto paths = create();
    EXPECT_EQ(paths->mode(), StorageMode::Local) << text;
    EXPECT_EQ(paths->current_vault_dir(), data_dir) << text;
    EXPECT_EQ(read_text(data_dir / "sync-location.json"), text);
  }
}

TEST_F(StoragePathsTest, OneDriveModeWithTheVaultInTheAppFolder) {
  put_onedrive_vault();
  fs::create_directories(data_dir);
  write_file(data_dir / "sync-location.json", "{\"mode\":\"oneDrive\",\"more\":[1,2]}");
  auto paths = create();
  EXPECT_EQ(paths->mode(), StorageMode::OneDrive);
  EXPECT_EQ(paths->current_vault_dir(), app_folder());
  // The vault found there is already seen, so the watcher stays silent about it.
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("sealed")));
}

TEST_F(StoragePathsTest, OneDriveModeWithoutAVaultThereFallsBackToLocalAndKeepsTheFile) {
  fs::create_directories(data_dir);
  write_file(data_dir / "sync-location.json", "[\"oneDrive\"]");
  fs::create_directories(app_folder() / "vault.quillora");  // a folder, not a vault file
  // Two reasons for the same fallback: first the vault's name is held by a folder, then no
  // OneDrive folder is known from the environment at all.
  for (bool without_onedrive : {false, true}) {
    if (without_onedrive) environment.values.clear();
    auto paths = create();
    EXPECT_EQ(paths->mode(), StorageMode::Local);
    EXPECT_EQ(paths->current_vault_dir(), data_dir);
    // The setting stays as it was, so a later start can follow it once the vault is there.
    EXPECT_EQ(read_text(data_dir / "sync-location.json"), "[\"oneDrive\"]");
  }
}

TEST_F(StoragePathsTest, AnUncreatableDataFolderIsAStorageFailure) {
  // A regular file in the parent's place stops the creation even for root, whom permission bits
  // would not.
  write_file(root / "file", "x");
  auto paths = StoragePaths::create(root / "file" / "data", environment);
  ASSERT_FALSE(paths.has_value());
  EXPECT_EQ(paths.error().kind(), AppErrorKind::StorageFailure);
}

TEST_F(StoragePathsTest, PersistWritesTheFileAtomicallyAndMovesTheRecord) {
  auto paths = create();
  // Placed after create(), so its content has not been seen yet. That the watcher finds no change
  // further down shows that persisting the location itself took the vault there as seen.
  put_onedrive_vault("in onedrive");
  ASSERT_TRUE(paths->persist_storage_location(StorageMode::OneDrive, app_folder()).has_value());
  EXPECT_EQ(read_text(paths->sync_location_path()), "{\n  \"mode\": \"oneDrive\"\n}");
  EXPECT_EQ(paths->current_vault_dir(), app_folder());
  EXPECT_EQ(paths->mode(), StorageMode::OneDrive);
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("in onedrive")));

  ASSERT_TRUE(paths->persist_storage_location(StorageMode::Local, data_dir).has_value());
  EXPECT_EQ(read_text(paths->sync_location_path()).size(), 21u);
  EXPECT_EQ(paths->current_vault_dir(), data_dir);
  EXPECT_EQ(paths->mode(), StorageMode::Local);
  // The single name also shows that no temporary file of the atomic write was left behind.
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"sync-location.json"});
  EXPECT_EQ(testing::mode_of(paths->sync_location_path()), 0600u);
}

TEST_F(StoragePathsTest, AFailedPersistChangesNeitherFileNorMemory) {
  auto paths = create();
  // Gives the file a known content to compare with; it must come before the folder turns
  // read-only.
  ASSERT_TRUE(paths->persist_storage_location(StorageMode::Local, data_dir).has_value());
  testing::ReadOnlyFolder read_only(data_dir);
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  // OneDrive lies outside the read-only folder, so the vault can still be put there and only the
  // write of the setting fails.
  put_onedrive_vault();
  auto result = paths->persist_storage_location(StorageMode::OneDrive, app_folder());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), AppErrorKind::StorageFailure);
  EXPECT_EQ(read_text(paths->sync_location_path()), "{\n  \"mode\": \"local\"\n}");
  // File and memory must still agree: otherwise the running program would use one folder and its
  // next start another.
  EXPECT_EQ(paths->current_vault_dir(), data_dir);
  EXPECT_EQ(paths->mode(), StorageMode::Local);
}

TEST_F(StoragePathsTest, TheSeenDigest) {
  auto paths = create();
  const auto digest = [](std::string_view text) { return *StoragePaths::digest_of(bytes_of(text)); };
  // The watcher notices each new content once, and each counts as content from outside.
  EXPECT_EQ(paths->outside_contents_seen(), 0u);
  EXPECT_TRUE(watcher_sees_change(*paths, bytes_of("a")));
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("a")));
  EXPECT_TRUE(watcher_sees_change(*paths, bytes_of("b")));
  // Two, for "a" and "b": the repeated "a" was no news.
  EXPECT_EQ(paths->outside_contents_seen(), 2u);

  // The program's own read or write is seen, and is no outside content.
  paths->remember_own_read(paths->begin_own_read(), digest("c"));
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("c")));
  {
    StoragePaths::OwnWrite write(*paths);
    // begin comes before the file is placed and end after it, with the digest of what was placed,
    // which then counts as seen.
    write.begin();
    write.end(digest("d"));
  }
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("d")));
  EXPECT_EQ(paths->outside_contents_seen(), 2u);

  // No vault file: refreshing keeps the previous seen digest. A file found on disk is seen.
  paths->refresh_seen_digest();
  // Had the refresh forgotten "d" for want of a file, this would report a change.
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("d")));
  write_file(data_dir / "vault.quillora", "on disk");
  // Reads the file from disk and takes it as seen, without counting it as content from outside.
  paths->refresh_seen_digest();
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("on disk")));
}

// A write by others seen coming to the vault file's name stays pending until the program next reads
// the file: a read that finds the bytes last seen settles it as no change, and only a check that finds
// other content, or none, counts it. A read that began before the write was seen settles nothing.
TEST_F(StoragePathsTest, AWriteByOthersStaysPendingUntilARead) {
  const auto digest = [](std::string_view text) { return *StoragePaths::digest_of(bytes_of(text)); };
  using Mark = StoragePaths::ReadMark;
  // A mark fixes the moment a read began, so that StoragePaths can tell whether a write was noted
  // before or after it.
  struct Case {
    const char* read;
    // The read, given the mark taken before the write was noted and the one taken after.
    std::function<void(StoragePaths&, Mark before, Mark after)> read_file;
    bool pending;
    std::uint64_t counted;
  };
  // settle_if_seen clears the pending write only if its mark is newer than the write and its
  // digest is the one last seen. remember_own_read needs no match, as it makes its digest the seen
  // one. A check clears it either way, and adds one to the count if it finds other content or no
  // file.
  const Case cases[] = {
      {"none yet", [](StoragePaths&, Mark, Mark) {}, true, 0},
      {"a save's first look at the bytes last seen",
       [&](StoragePaths& paths, Mark, Mark after) { paths.settle_if_seen(after, digest("seen")); }, false, 0},
      {"a look that finds other bytes", [&](StoragePaths& paths, Mark, Mark after) { paths.settle_if_seen(after, digest("theirs")); },
       true, 0},
      {"a reload that takes the file in", [&](StoragePaths& paths, Mark, Mark after) { paths.remember_own_read(after, digest("theirs")); },
       false, 0},
      {"a look begun before the write was seen",
       [&](StoragePaths& paths, Mark before, Mark) { paths.settle_if_seen(before, digest("seen")); }, true, 0},
      {"the watcher's check of the same bytes",
       [&](StoragePaths& paths, Mark, Mark) { EXPECT_FALSE(watcher_sees_change(paths, bytes_of("seen"))); }, false, 0},
      {"the watcher's check of other bytes",
       [&](StoragePaths& paths, Mark, Mark) { EXPECT_TRUE(watcher_sees_change(paths, bytes_of("theirs"))); }, false, 1},
      {"the watcher's check with the file gone",
       [](StoragePaths& paths, Mark, Mark) {
         // Calls the two halves of a check directly, as there are no bytes to hand over; the empty
         // digest means that no file was found.
         const auto mark = paths.begin_check();
         EXPECT_EQ(paths.end_check(mark, std::nullopt), StoragePaths::CheckOutcome::Changed);
       },
       false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    auto paths = create();
    paths->remember_own_read(paths->begin_own_read(), digest("seen"));
    // The order of these three steps is what the cases rest on: one mark older than the noted
    // write and one newer. Taking a mark settles nothing by itself, as the pending check below
    // shows.
    const Mark before = paths->begin_own_read();
    paths->note_name_events(1, false, false);  // a file renamed onto the name by another program
    const Mark after = paths->begin_own_read();
    EXPECT_TRUE(paths->outside_write_pending());
    EXPECT_EQ(paths->outside_contents_seen(), 0u) << "pending is not counted";
    c.read_file(*paths, before, after);
    EXPECT_EQ(paths->outside_write_pending(), c.pending);
    EXPECT_EQ(paths->outside_contents_seen(), c.counted);
  }
}

// A check of the watcher reads the file between begin_check and end_check. What it read may be older
// than a content the program remembered meanwhile, or be the program's own write before its digest
// was stored: such a check cannot tell, whatever it read, and changes nothing it saw.
TEST_F(StoragePathsTest, ACheckThatTheProgramsOwnReadOrWriteOverlapsCannotTell) {
  using Outcome = StoragePaths::CheckOutcome;
  const auto digest = [](std::string_view text) { return *StoragePaths::digest_of(bytes_of(text)); };
  struct Case {
    const char* overlap;
    // Runs before the check begins, then between its beginning and its end.
    std::function<void(StoragePaths&, std::optional<StoragePaths::OwnWrite>&)> before, between;
    Outcome outcome;
  };
  const auto nothing = [](StoragePaths&, std::optional<StoragePaths::OwnWrite>&) {};
  // The write is built in the caller's optional, so it stays in flight after this returns and can
  // span the start or end of the check.
  const auto begin_write = [](StoragePaths& paths, std::optional<StoragePaths::OwnWrite>& write) {
    write.emplace(paths);
    write->begin();
  };
  const auto end_write = [&](StoragePaths&, std::optional<StoragePaths::OwnWrite>& write) {
    write->end(digest("ours"));
  };
  // The first two cases have nothing between the check's start and end, so the check can tell and
  // reports a change. In the others an own read or write touches that span, if only by being in
  // flight, and even one that gave up without placing a file spoils the check.
  const Case cases[] = {
      {"nothing", nothing, nothing, Outcome::Changed},
      {"an own write that ended before",
       [&](auto& paths, auto& write) {
         begin_write(paths, write);
         end_write(paths, write);
       },
       nothing, Outcome::Changed},
      {"an own read", nothing, [&](StoragePaths& paths, auto&) { paths.remember_own_read(paths.begin_own_read(), digest("ours")); },
       Outcome::Inconclusive},
      {"an own write begun and placed", nothing,
       [&](auto& paths, auto& write) {
         begin_write(paths, write);
         end_write(paths, write);
       },
       Outcome::Inconclusive},
      {"an own write in flight throughout", begin_write, nothing, Outcome::Inconclusive},
      {"an own write placed meanwhile", begin_write, end_write, Outcome::Inconclusive},
      {"an own write that gave up meanwhile", begin_write,
       [](auto&, auto& write) { write->end(std::nullopt); }, Outcome::Inconclusive},
      {"an own write begun meanwhile", nothing, begin_write, Outcome::Inconclusive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overlap);
    auto paths = create();
    // The digest last seen differs from the "theirs" each check reads, so a check that can tell
    // has a change to report.
    paths->remember_own_read(paths->begin_own_read(), digest("seen"));
    std::optional<StoragePaths::OwnWrite> write;
    c.before(*paths, write);
    const auto mark = paths->begin_check();
    c.between(*paths, write);
    // For a write placed meanwhile: the write begins, the check begins, the write ends with
    // "ours", and the check ends with "theirs". That could be what stood there before the write,
    // so the answer is inconclusive.
    EXPECT_EQ(paths->end_check(mark, digest("theirs")), c.outcome);
    // Some cases never end their write. It has to be gone before the next check, which it would
    // otherwise overlap as well.
    write.reset();
    // What the inconclusive check read was not taken as seen: the next check still reports it.
    if (c.outcome == Outcome::Inconclusive) {
      // Had the inconclusive check stored "theirs" as seen, this would find no change and the
      // write by others would go unreported.
      EXPECT_TRUE(watcher_sees_change(*paths, bytes_of("theirs")));
    }
  }
}

}  // namespace
}  // namespace quillora
