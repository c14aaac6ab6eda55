#include "infrastructure/storage/vault_file_store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/watcher_check.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::names_in;
using testing::read_text;
using testing::TempFolder;
using testing::watcher_sees_change;
using testing::write_file;

// One session's reads and writes through a store: each save expects the version that the session's
// last load or save answered, as the use cases do.
struct SessionFile {
  VaultFileStore& store;
  VaultFileVersion version{};

  Result<VaultFileVersion> save(std::string_view text) {
    auto saved = store.save(bytes_of(text), version, {});
    if (saved) version = *saved;
    return saved;
  }
  Result<LoadedVaultFile> load() {
    auto loaded = store.load();
    if (loaded) version = loaded->version;
    return loaded;
  }
};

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
  SessionFile session{store};
};

TEST_F(VaultFileStoreTest, ExistsLoadAndThePreviousVersion) {
  EXPECT_EQ(store.exists(), false);
  ASSERT_FALSE(store.load().has_value());
  EXPECT_EQ(store.load().error().kind(), AppErrorKind::VaultNotFound);
  EXPECT_EQ(store.load_previous_version(), std::nullopt);

  write_file(bak_file(), "previous");
  ::utimensat(AT_FDCWD, bak_file().c_str(), std::array<timespec, 2>{{{1'800'000'000, 5}, {1'800'000'000, 5}}}.data(), 0);
  EXPECT_EQ(store.exists(), true);
  // The `.bak` is no vault file: it is read apart, with the time its bytes were written, and never
  // taken for the vault file's content.
  EXPECT_EQ(store.load().error().kind(), AppErrorKind::VaultNotFound);
  const auto previous = store.load_previous_version();
  ASSERT_TRUE(previous && *previous);
  EXPECT_EQ((*previous)->file.bytes, bytes_of("previous"));
  EXPECT_EQ((*previous)->file.version, VaultFileVersion{*StoragePaths::digest_of(bytes_of("previous"))});
  EXPECT_EQ((*previous)->saved_at, (UtcInstant{1'800'000'000, 5}));

  write_file(vault_file(), "current");
  EXPECT_EQ(store.load()->bytes, bytes_of("current"));
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("current")));
  EXPECT_EQ(store.load()->version, VaultFileVersion{*StoragePaths::digest_of(bytes_of("current"))});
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
    VaultFileStore sized_store(fresh);
    SessionFile sized{sized_store};
    const auto version = [size](std::string text) {
      text.resize(std::max(text.size(), size), '.');
      return text;
    };
    ASSERT_TRUE(sized.save(version("first")).has_value());
    EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"vault.quillora"});
    EXPECT_EQ(read_text(vault_file()), version("first"));
    EXPECT_EQ(testing::mode_of(vault_file()), 0600u);

    ASSERT_TRUE(sized.save(version("second")).has_value());
    EXPECT_EQ(read_text(vault_file()), version("second"));
    EXPECT_EQ(read_text(bak_file()), version("first"));
    EXPECT_EQ(testing::mode_of(bak_file()), 0600u);
    expect_two_separate_files(vault_file(), bak_file());

    ASSERT_TRUE(sized.save(version("third")).has_value());
    EXPECT_EQ(sized.version, VaultFileVersion{*StoragePaths::digest_of(bytes_of(version("third")))});
    EXPECT_EQ(read_text(vault_file()), version("third"));
    EXPECT_EQ(read_text(bak_file()), version("second"));
    expect_two_separate_files(vault_file(), bak_file());
    EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
    // The program's own save is known content.
    EXPECT_FALSE(watcher_sees_change(*fresh, bytes_of(version("third"))));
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
// session, and whether the next save may replace what is there: only when it holds what this session
// last read or wrote, or when no vault file is left to write over (the `.bak` then stays as it is). A
// refused save leaves every byte as the other left it, the `.bak` included.
TEST_F(VaultFileStoreTest, ASaveReplacesOnlyWhatTheProgramLastReadOrWrote) {
  struct Case {
    const char* change;
    std::function<void(const fs::path& folder)> act;
    bool replaced;
    std::optional<std::string> bak_after_replacing;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, true, "second"},
      {"the same bytes put in its place",
       [](const fs::path& folder) { ASSERT_TRUE(write_file_atomically(folder / "vault.quillora", bytes_of("second"))); },
       true, "second"},
      {"the same bytes written into it", [](const fs::path& folder) { write_file(folder / "vault.quillora", "second"); },
       true, "second"},
      {"another copy's save put in its place",
       [](const fs::path& folder) {
         ASSERT_TRUE(write_file_atomically(folder / "vault.quillora", bytes_of("another copy's save")));
       },
       false, std::nullopt},
      {"an older backup copied into it", [](const fs::path& folder) { write_file(folder / "vault.quillora", "first"); },
       false, std::nullopt},
      {"a re-keyed vault, the same size",
       [](const fs::path& folder) { ASSERT_TRUE(write_file_atomically(folder / "vault.quillora", bytes_of("SECOND"))); },
       false, std::nullopt},
      {"the vault file deleted, the .bak left", [](const fs::path& folder) { fs::remove(folder / "vault.quillora"); },
       true, "first"},
      {"both deleted",
       [](const fs::path& folder) {
         fs::remove(folder / "vault.quillora");
         fs::remove(folder / "vault.quillora.bak");
       },
       true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const auto folder = root / "cases";
    fs::remove_all(folder);
    auto case_paths = *StoragePaths::create(folder, testing::MapEnvironment{});
    VaultFileStore case_store(case_paths);
    SessionFile case_session{case_store};
    ASSERT_TRUE(case_session.save("first").has_value());
    ASSERT_TRUE(case_session.save("second").has_value());
    c.act(folder);
    const FolderContent outside = content_of(folder);

    const auto saved = case_session.save("third");
    if (c.replaced) {
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ(content_of(folder).vault, "third");
      EXPECT_EQ(content_of(folder).bak, c.bak_after_replacing);
      continue;
    }
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), "VAULT_CHANGED_EXTERNALLY");
    EXPECT_EQ(content_of(folder), outside);
    // A watcher that has seen the change meanwhile does not make it the session's own.
    EXPECT_TRUE(watcher_sees_change(*case_paths, bytes_of("after the watcher looked")));
    EXPECT_EQ(case_session.save("third").error().code(), "VAULT_CHANGED_EXTERNALLY");

    // Once the session has read what is there, that is what a save may replace.
    ASSERT_TRUE(case_session.load().has_value());
    ASSERT_TRUE(case_session.save("third").has_value());
    EXPECT_EQ(read_text(folder / "vault.quillora"), "third");
  }
}

// A change that lands while the new file is written, after the first look: the last look right
// before the rename still sees it. A vault file deleted meanwhile leaves nothing to write over.
TEST_F(VaultFileStoreTest, AChangeDuringTheSaveIsStillSeenBeforeTheRename) {
  struct Case {
    const char* change;
    std::function<void(const fs::path& vault)> act;
    bool refused;
    std::optional<std::string> vault;
    // The `.bak` holds the content the program compared, except after a write into the vault file in
    // place: until the rename the two names share that file, so the `.bak` keeps the other's bytes.
    std::string bak;
  };
  const Case cases[] = {
      {"another copy's save put in its place",
       [](const fs::path& vault) { ASSERT_TRUE(write_file_atomically(vault, bytes_of("another copy's save"))); },
       true, "another copy's save", "second"},
      {"other bytes written into it", [](const fs::path& vault) { write_file(vault, "an older, longer backup"); },
       true, "an older, longer backup", "an older, longer backup"},
      {"the vault file deleted", [](const fs::path& vault) { fs::remove(vault); }, false, "third", "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    fs::remove_all(data_dir);
    auto case_paths = *StoragePaths::create(data_dir, testing::MapEnvironment{});
    bool armed = false;
    VaultFileStore case_store(case_paths, [&] {
      if (std::exchange(armed, false)) c.act(vault_file());
    });
    SessionFile case_session{case_store};
    ASSERT_TRUE(case_session.save("first").has_value());
    ASSERT_TRUE(case_session.save("second").has_value());
    armed = true;
    const auto saved = case_session.save("third");
    ASSERT_FALSE(armed) << "the change was made";
    if (c.refused) {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().code(), "VAULT_CHANGED_EXTERNALLY");
    } else {
      EXPECT_TRUE(saved.has_value());
    }
    const FolderContent now = content_of(data_dir);
    EXPECT_EQ(now.vault, c.vault);
    EXPECT_EQ(now.bak, c.bak);
    for (const auto& name : now.names) EXPECT_TRUE(name.starts_with("vault.quillora")) << name << " was left";
  }
}

TEST_F(VaultFileStoreTest, CreateWritesOnlyWhereNoVaultIs) {
  fs::remove_all(data_dir);
  const auto created = store.create(bytes_of("new vault"));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"vault.quillora"});
  EXPECT_EQ(testing::mode_of(data_dir), 0700u);
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("new vault"))) << "the watcher stays silent about it";
  ASSERT_TRUE(store.save(bytes_of("its first change"), *created, {}).has_value())
      << "what create wrote is the session's own";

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

// Moves the file's modification time a second on, as a writer a moment later does, so that a change
// shows in the file's identity whatever the file system's timestamp granularity.
void later(const fs::path& file) {
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Puts a new file with `text` in place of `file` in one step, as a sync client does.
void rename_into_place(const fs::path& file, std::string_view text) {
  const auto staging = file.parent_path().parent_path() / "staging";
  write_file(staging, text);
  fs::rename(staging, file);
}

// Another program rewrites the vault file: with the very bytes it holds (as sync clients, backup
// tools and editors do: new times, an identical copy renamed into place, the same bytes written into
// it), or with other content. Before the save, during the read of its first look, or between that and
// its last look before the rename: only other content refuses the save. A refused save leaves the
// vault file as the other left it.
TEST_F(VaultFileStoreTest, OnlyOtherContentRefusesASave) {
  struct Change {
    const char* change;
    std::optional<std::string> bytes;  // nothing: only new times
    bool in_place;  // written into the file itself, which the `.bak` shares until the rename
    bool other_content;
    void act(const fs::path& vault) const {
      if (bytes && in_place) write_file(vault, *bytes);
      if (bytes && !in_place) rename_into_place(vault, *bytes);
      later(vault);
    }
  };
  const Change changes[] = {
      {"new times", std::nullopt, false, false},
      {"an identical copy renamed into place", "second", false, false},
      {"the same bytes written into it", "second", true, false},
      {"another copy's save renamed into place", "another copy's save", false, true},
      {"an older copy renamed into place", "first", false, true},
      {"a re-keyed vault of the same size", "SECOND", false, true},
      {"other bytes written into it", "an older, longer backup", true, true},
  };
  enum class Moment { BeforeTheSave, DuringTheFirstLook, BeforeTheLastLook };
  const std::pair<Moment, const char*> moments[] = {{Moment::BeforeTheSave, "before the save"},
                                                    {Moment::DuringTheFirstLook, "during the first look"},
                                                    {Moment::BeforeTheLastLook, "before the last look"}};
  for (const auto& [moment, when] : moments) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(c.change) + ", " + when);
      fs::remove_all(data_dir);
      auto case_paths = *StoragePaths::create(data_dir, testing::MapEnvironment{});
      bool armed = false;
      const auto change_once = [&] {
        if (std::exchange(armed, false)) c.act(vault_file());
      };
      VaultFileStore case_store(case_paths, moment == Moment::BeforeTheLastLook ? change_once : std::function<void()>(),
                                moment == Moment::DuringTheFirstLook ? change_once : std::function<void()>());
      SessionFile case_session{case_store};
      ASSERT_TRUE(case_session.save("first").has_value());
      ASSERT_TRUE(case_session.save("second").has_value());
      armed = true;
      if (moment == Moment::BeforeTheSave) change_once();
      const std::string left = read_text(vault_file());
      const auto saved = case_session.save("third");
      ASSERT_FALSE(armed) << "the change was made";

      const FolderContent now = content_of(data_dir);
      if (!c.other_content) {
        ASSERT_TRUE(saved.has_value()) << saved.error().code();
        EXPECT_EQ(now.vault, "third");
        EXPECT_EQ(now.bak, "second");
        continue;
      }
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().code(), "VAULT_CHANGED_EXTERNALLY");
      const std::string changed_to = moment == Moment::BeforeTheSave ? left : now.vault.value_or("");
      EXPECT_NE(changed_to, "second");
      EXPECT_EQ(now.vault, changed_to);
      // Refused at the first look nothing is touched; at the last look the `.bak` holds what was
      // compared, or shares the file written into.
      const std::string bak = moment != Moment::BeforeTheLastLook ? "first" : c.in_place ? changed_to : "second";
      EXPECT_EQ(now.bak, bak);
    }
  }
}

// A backup tool that sets the file's times again and again, during every read the save makes: the
// bytes stay the session's own throughout, and the save goes on.
TEST_F(VaultFileStoreTest, AFileTouchedDuringEveryReadIsStillTheSessionsOwn) {
  bool touching = false;
  const auto touch = [&] {
    if (touching) later(vault_file());
  };
  VaultFileStore touched(paths, touch, touch);
  SessionFile touched_session{touched};
  ASSERT_TRUE(touched_session.save("first").has_value());
  ASSERT_TRUE(touched_session.save("second").has_value());
  touching = true;
  const auto saved = touched_session.save("third");
  ASSERT_TRUE(saved.has_value()) << saved.error().code();
  EXPECT_EQ(read_text(vault_file()), "third");
  EXPECT_EQ(read_text(bak_file()), "second");
}

// A writer that truncates the vault file and then writes it anew, seen by the save's first look
// halfway: the look reads again once the file has moved on, and finds the bytes the session wrote.
TEST_F(VaultFileStoreTest, AFileRewrittenInPlaceWhileTheFirstLookReadsIsReadAgain) {
  std::optional<int> reads;
  VaultFileStore rewritten(paths, {}, [&] {
    if (!reads) return;
    // The first read has taken its first piece when the writer truncates; the next read finds the
    // file empty, and the writer puts the bytes back.
    ++*reads;
    if (*reads == 1) write_file(vault_file(), "");
    if (*reads == 2) write_file(vault_file(), "second");
  });
  SessionFile rewriting{rewritten};
  ASSERT_TRUE(rewriting.save("first").has_value());
  ASSERT_TRUE(rewriting.save("second").has_value());
  reads = 0;
  const auto saved = rewriting.save("third");
  ASSERT_TRUE(saved.has_value()) << saved.error().code();
  EXPECT_GE(*reads, 3);
  EXPECT_EQ(read_text(vault_file()), "third");
  EXPECT_EQ(read_text(bak_file()), "second");
}

// With no vault file the save writes it anew, taking the name only while nothing has it: deleted
// before the save, while its first look reads the file, or before its last look. A file that appears
// at the name meanwhile is kept.
TEST_F(VaultFileStoreTest, ADeletedVaultFileIsWrittenAnewButAFileThatAppearsIsKept) {
  struct Case {
    const char* when;
    bool during_first_look;
    bool before_last_look;
    std::string bak;
  };
  const Case cases[] = {
      {"before the save", false, false, "first"},
      {"during the first look", true, false, "first"},
      {"before the last look", false, true, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    fs::remove_all(data_dir);
    auto case_paths = *StoragePaths::create(data_dir, testing::MapEnvironment{});
    bool armed = false;
    const auto delete_once = [&] {
      if (std::exchange(armed, false)) fs::remove(vault_file());
    };
    VaultFileStore case_store(case_paths, c.before_last_look ? delete_once : std::function<void()>(),
                              c.during_first_look ? delete_once : std::function<void()>());
    SessionFile case_session{case_store};
    ASSERT_TRUE(case_session.save("first").has_value());
    ASSERT_TRUE(case_session.save("second").has_value());
    armed = true;
    if (!c.during_first_look && !c.before_last_look) delete_once();
    ASSERT_TRUE(case_session.save("third").has_value());
    ASSERT_FALSE(armed);
    EXPECT_EQ(content_of(data_dir), (FolderContent{"third", c.bak, {"vault.quillora", "vault.quillora.bak"}}));
    EXPECT_FALSE(watcher_sees_change(*case_paths, bytes_of("third"))) << "the watcher stays silent";
    ASSERT_TRUE(case_session.save("fourth").has_value()) << "the new file is the session's own";
  }

  fs::remove(vault_file());
  bool armed = true;
  VaultFileStore appearing(paths, [&] {
    if (std::exchange(armed, false)) write_file(vault_file(), "another copy's new vault");
  });
  SessionFile late{appearing, session.version};
  const auto refused = late.save("fifth");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "VAULT_CHANGED_EXTERNALLY");
  EXPECT_EQ(read_text(vault_file()), "another copy's new vault");
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
}

// The lock's copy: written only where no vault file is, never over one (an unchanged file written
// again would wake every other machine's sync).
TEST_F(VaultFileStoreTest, WriteIfMissingNeverTouchesAnExistingFile) {
  ASSERT_TRUE(session.save("first").has_value());
  struct stat before {};
  ASSERT_EQ(::stat(vault_file().c_str(), &before), 0);
  const auto kept = store.write_if_missing(bytes_of("again"), {});
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(kept->has_value());
  struct stat after {};
  ASSERT_EQ(::stat(vault_file().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_text(vault_file()), "first");

  fs::remove(vault_file());
  const auto written = store.write_if_missing(bytes_of("again"), {});
  ASSERT_TRUE(written.has_value() && written->has_value());
  EXPECT_EQ(**written, VaultFileVersion{*StoragePaths::digest_of(bytes_of("again"))});
  EXPECT_EQ(read_text(vault_file()), "again");
  EXPECT_EQ(testing::mode_of(vault_file()), 0600u);
  EXPECT_FALSE(watcher_sees_change(*paths, bytes_of("again")));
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
  ASSERT_TRUE(session.save("first").has_value());
  ASSERT_TRUE(session.save("second").has_value());
  {
    FileSizeLimit limit(4);
    auto failed = session.save("third, too long to be written");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), AppErrorKind::StorageFailure);
  }
  EXPECT_EQ(read_text(vault_file()), "second");
  EXPECT_EQ(read_text(bak_file()), "second");
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
  EXPECT_TRUE(watcher_sees_change(*paths, bytes_of("third, too long to be written"))) << "digest unchanged";

  ASSERT_TRUE(session.save("fourth").has_value());
  EXPECT_EQ(read_text(vault_file()), "fourth");
  EXPECT_EQ(read_text(bak_file()), "second");
  expect_two_separate_files(vault_file(), bak_file());
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
}

TEST_F(VaultFileStoreTest, TheFirstSaveCreatesAMissingFolderAndKeepsAnOldBak) {
  fs::remove_all(data_dir);
  ASSERT_TRUE(session.save("first").has_value());
  EXPECT_EQ(testing::mode_of(data_dir), 0700u);

  fs::remove(vault_file());
  write_file(bak_file(), "old bak");
  ASSERT_TRUE(session.save("again").has_value());
  EXPECT_EQ(read_text(bak_file()), "old bak");
}

TEST_F(VaultFileStoreTest, ASaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
  ASSERT_TRUE(session.save("first").has_value());
  ASSERT_TRUE(session.save("second").has_value());
  testing::ReadOnlyFolder read_only(data_dir);
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  auto result = session.save("third");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), AppErrorKind::StorageFailure);
  EXPECT_EQ(result.error().code(), "STORAGE_FAILURE");
  EXPECT_EQ(read_text(vault_file()), "second");
  EXPECT_EQ(read_text(bak_file()), "first");
  EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
  EXPECT_TRUE(watcher_sees_change(*paths, bytes_of("third")));
}

// A link to an unmounted drive, a folder or a FIFO at the vault file's name: nothing reads it as an
// empty vault or falls back to the `.bak`, and nothing writes over it; each answer says what is
// there, and no temporary file stays.
TEST_F(VaultFileStoreTest, NothingReadsOrWritesWhereSomethingElseHasTheVaultFilesName) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> put;
    AppErrorKind answer;
  };
  const Case cases[] = {
      {"a link to a drive that is not mounted", [](const fs::path& at) { fs::create_symlink("/media/gone/vault.quillora", at); },
       AppErrorKind::VaultNameDanglingLink},
      {"a folder", [](const fs::path& at) { fs::create_directories(at / "occupied"); }, AppErrorKind::VaultNameFolder},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, AppErrorKind::VaultNameSpecialFile},
      {"a link to a FIFO",
       [this](const fs::path& at) {
         ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
         fs::create_symlink(root / "fifo", at);
       },
       AppErrorKind::VaultNameSpecialFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_dir);
    fs::remove(root / "fifo");
    fs::create_directory(data_dir);
    write_file(bak_file(), "previous");
    c.put(vault_file());
    bool asked = false;
    const MayWriteAnew ask = [&] { return asked = true; };

    EXPECT_EQ(store.load().error().kind(), c.answer);
    EXPECT_EQ(session.save("sealed").error().kind(), c.answer);
    EXPECT_EQ(store.save(bytes_of("sealed"), VaultFileVersion{}, ask).error().kind(), c.answer);
    EXPECT_EQ(store.write_if_missing(bytes_of("sealed"), ask).error().kind(), c.answer);
    EXPECT_FALSE(asked) << "nothing is missing there";
    EXPECT_EQ(names_in(data_dir), (std::vector<std::string>{"vault.quillora", "vault.quillora.bak"}));
    EXPECT_EQ(read_text(bak_file()), "previous");
    EXPECT_FALSE(is_regular_file_at(vault_file()));
    fs::remove(bak_file());
    EXPECT_EQ(store.create(bytes_of("first")).error().kind(), c.answer);
  }
}

// A missing vault file is written anew only where the session may stand in for it; asked no, the
// name stays free and the answer says why.
TEST_F(VaultFileStoreTest, AMissingVaultFileIsWrittenAnewOnlyWhereTheSessionMayStandInForIt) {
  ASSERT_TRUE(session.save("first").has_value());
  ASSERT_TRUE(session.save("second").has_value());
  fs::remove(vault_file());
  for (const bool may : {false, true}) {
    SCOPED_TRACE(may ? "may" : "may not");
    int asked = 0;
    const MayWriteAnew ask = [&] {
      ++asked;
      return may;
    };
    const auto saved = store.save(bytes_of("third"), session.version, ask);
    const auto put = store.write_if_missing(bytes_of("third"), ask);
    EXPECT_EQ(asked, may ? 1 : 2);
    if (may) {
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ(read_text(vault_file()), "third");
      ASSERT_TRUE(put.has_value());
      EXPECT_EQ(*put, std::nullopt) << "a file is there now";
    } else {
      EXPECT_EQ(saved.error().kind(), AppErrorKind::VaultGoneAfterOutsideChange);
      EXPECT_EQ(put.error().kind(), AppErrorKind::VaultGoneAfterOutsideChange);
      EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"vault.quillora.bak"});
    }
    EXPECT_EQ(read_text(bak_file()), "first");
  }
}

TEST_F(VaultFileStoreTest, FollowsTheVaultWhenItMoves) {
  const auto elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "vault.quillora", "moved");
  ASSERT_TRUE(paths->persist_storage_location(StorageMode::OneDrive, elsewhere).has_value());
  EXPECT_EQ(session.load()->bytes, bytes_of("moved"));
  ASSERT_TRUE(session.save("saved there").has_value());
  EXPECT_EQ(read_text(elsewhere / "vault.quillora.bak"), "moved");
  EXPECT_FALSE(fs::exists(vault_file()));
}

}  // namespace
}  // namespace quillora
