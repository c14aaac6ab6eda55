#include "infrastructure/sync/vault_file_watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::bytes_of;
using testing::TempFolder;
using testing::write_file;

class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
    times_.push_back(std::chrono::steady_clock::now());
    changed_.notify_all();
  }
  // Waits until `count` events came or `timeout` passed; answers how many came.
  std::size_t wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_.size();
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::chrono::steady_clock::time_point first_time() {
    std::lock_guard lock(mutex_);
    return times_.front();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

// Replaces `target` in one step, as a sync client does.
void replace_from_outside(const fs::path& target, std::string_view content) {
  const auto staging = target.parent_path().parent_path() / "staging";
  write_file(staging, content);
  fs::rename(staging, target);
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

constexpr auto kDelay = 150ms;
constexpr auto kQuiet = kDelay * 4;  // long enough for every check a change arms to have run

class VaultFileWatcherTest : public ::testing::Test {
 protected:
  VaultFileWatcherTest()
      : vault_dir(root / "data" / "vaults"),
        paths(*StoragePaths::create(root / "data", testing::MapEnvironment{})),
        store(paths) {
    fs::create_directories(vault_dir);
    EXPECT_TRUE(paths->persist_storage_location(StorageMode::OneDrive, vault_dir).has_value());
    EXPECT_TRUE(save("first").has_value());
  }
  fs::path vault_file() const { return vault_dir / "vault.quillora"; }
  // A save of the session that read or wrote the file last.
  Result<VaultFileVersion> save(std::string_view text) {
    auto saved = store.save(bytes_of(text), version, {});
    if (saved) version = *saved;
    return saved;
  }

  TempFolder root;
  fs::path vault_dir;
  std::shared_ptr<StoragePaths> paths;
  VaultFileStore store;
  VaultFileVersion version;
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
};

TEST_F(VaultFileWatcherTest, AnOutsideReplacementRaisesOneEventAfterTheDelay) {
  VaultFileWatcher watcher(paths, sink);  // the program's 600 ms
  ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
  const auto changed = std::chrono::steady_clock::now();
  replace_from_outside(vault_file(), "from another machine");
  ASSERT_EQ(sink->wait_for(1, 3s), 1u);
  EXPECT_GE(sink->first_time() - changed, 600ms);
  EXPECT_EQ(sink->events(), (std::vector<std::pair<std::string, std::string>>{
                                {"quillora://vault-external-change", "\"oneDrive\""}}));
  // Noticing the change does not make it the program's own: a save is refused and writes nothing.
  EXPECT_EQ(save("ours").error().code(), "VAULT_CHANGED_EXTERNALLY");
  EXPECT_EQ(sink->wait_for(2, 1s), 1u);
  // The next change from outside is one more event.
  replace_from_outside(vault_file(), "again from another machine");
  EXPECT_EQ(sink->wait_for(2, 3s), 2u);
  EXPECT_EQ(sink->wait_for(3, 1s), 2u);
}

TEST_F(VaultFileWatcherTest, TheProgramsOwnSavesAndOtherFilesStaySilent) {
  VaultFileWatcher watcher(paths, sink, kDelay);
  ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
  ASSERT_TRUE(save("second").has_value());
  ASSERT_TRUE(save("third").has_value());
  replace_from_outside(vault_file(), "third");  // same bytes again from outside
  write_file(vault_dir / "vault.quillora.bak", "changed bak");
  fs::create_directories(vault_dir / "backups");
  write_file(vault_dir / "backups" / "vault.quillora", "inside backups");
  write_file(vault_dir / "notes.txt", "other");
  EXPECT_EQ(sink->wait_for(1, kQuiet), 0u);
}

// A check that reads the file just before one of the program's saves, and compares after it: what it
// read is older than what the save remembered. However quick the saves, none of them is reported,
// and an outside change among them still is, once.
TEST_F(VaultFileWatcherTest, OwnSavesDuringASlowCheckStaySilentAndAnOutsideChangeIsReportedOnce) {
  constexpr auto kStep = 10s;  // only a check that never comes waits this long
  std::mutex mutex;
  std::condition_variable stepped;
  int overlaps_left = 3;
  bool check_has_read = false;
  bool saved_meanwhile = false;
  VaultFileWatcher watcher(paths, sink, 20ms, [&](const fs::path& file) {
    auto bytes = read_whole_file(file);
    std::unique_lock lock(mutex);
    if (overlaps_left > 0) {
      --overlaps_left;
      check_has_read = true;
      stepped.notify_all();
      stepped.wait_for(lock, kStep, [&] { return saved_meanwhile; });
      saved_meanwhile = false;
    }
    return bytes;
  });
  ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(save("own save " + std::to_string(round)).has_value());
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(stepped.wait_for(lock, kStep, [&] { return check_has_read; }));
      check_has_read = false;
    }
    ASSERT_TRUE(save("own save while the check holds its read " + std::to_string(round)).has_value());
    {
      std::lock_guard lock(mutex);
      saved_meanwhile = true;
    }
    stepped.notify_all();
  }
  for (int quick = 0; quick < 40; ++quick) ASSERT_TRUE(save("quick save " + std::to_string(quick)).has_value());
  EXPECT_EQ(sink->wait_for(1, kQuiet), 0u);

  replace_from_outside(vault_file(), "from another machine");
  EXPECT_EQ(sink->wait_for(1, 3s), 1u);
  EXPECT_EQ(save("ours").error().code(), "VAULT_CHANGED_EXTERNALLY");
  EXPECT_EQ(sink->wait_for(2, kQuiet), 1u);
}

TEST_F(VaultFileWatcherTest, ADeletedVaultFileRaisesAnEvent) {
  VaultFileWatcher watcher(paths, sink, kDelay);
  ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
  fs::remove(vault_file());
  EXPECT_EQ(sink->wait_for(1, kQuiet), 1u);
}

// A write at the vault file's name that the program did not make counts as a write by others, also
// when the file is gone before the check could read it (a sync client that removes the file right
// after another machine's save); the program's own save, and a plain removal, do not.
TEST_F(VaultFileWatcherTest, AWriteByOthersCountsEvenWhenTheFileIsGoneBeforeItIsRead) {
  struct Case {
    const char* what;
    std::function<void()> write;  // nothing: only the removal
    std::uint64_t counted;
  };
  const Case cases[] = {
      {"another machine's file renamed onto the name", [this] { replace_from_outside(vault_file(), "from another machine"); }, 1},
      {"the file written into in place", [this] { std::ofstream(vault_file(), std::ios::app) << "appended"; }, 1},
      {"this program's own save", [this] { ASSERT_TRUE(save("ours").has_value()); }, 0},
      {"a plain removal", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink = std::make_shared<RecordingEventSink>();
    VaultFileWatcher watcher(paths, sink, kDelay);
    ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
    const std::uint64_t before = paths->outside_contents_seen();
    if (c.write) c.write();
    fs::remove(vault_file());  // before the check's delay has passed
    ASSERT_EQ(sink->wait_for(1, 3s), 1u) << "the file's removal is told";
    EXPECT_EQ(paths->outside_contents_seen(), before + c.counted) << "counted once, its content unknown";
    watcher.stop();
    ASSERT_TRUE(store.write_if_missing(bytes_of("first"), {}).has_value());
    version = store.load()->version;
  }
}

TEST_F(VaultFileWatcherTest, StartingAgainWatchesOnlyTheNewFolder) {
  const auto other_dir = root / "other";
  fs::create_directories(other_dir);
  write_file(other_dir / "vault.quillora", "other");
  VaultFileWatcher watcher(paths, sink, kDelay);
  ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
  ASSERT_TRUE(watcher.start((other_dir / "vault.quillora").string()).has_value());
  replace_from_outside(vault_file(), "not watched any more");
  EXPECT_EQ(sink->wait_for(1, kQuiet), 0u);
  replace_from_outside(other_dir / "vault.quillora", "watched");
  EXPECT_EQ(sink->wait_for(1, kQuiet), 1u);
}

TEST_F(VaultFileWatcherTest, StopThenStartWorksAndLeavesNoThreadBehind) {
  const auto threads_before = thread_count();
  VaultFileWatcher watcher(paths, sink, kDelay);
  watcher.stop();  // nothing running: nothing happens
  ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
  EXPECT_EQ(thread_count(), threads_before + 1);
  watcher.stop();
  EXPECT_EQ(thread_count(), threads_before);
  replace_from_outside(vault_file(), "while stopped");
  EXPECT_EQ(sink->wait_for(1, kQuiet), 0u);

  ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
  replace_from_outside(vault_file(), "after restart");
  EXPECT_EQ(sink->wait_for(1, kQuiet), 1u);

  watcher.stop();

  // A check still waiting out the delay ends with the watch, at once, and emits nothing. The delay
  // is far longer than any stall of a loaded machine, so the stop always comes before the check.
  constexpr auto kLongDelay = 30s;
  VaultFileWatcher waiting(paths, sink, kLongDelay);
  ASSERT_TRUE(waiting.start(vault_file().string()).has_value());
  replace_from_outside(vault_file(), "just before the stop");
  std::this_thread::sleep_for(kDelay);  // time for the change to be seen and its check armed
  const auto stopping = std::chrono::steady_clock::now();
  waiting.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, kLongDelay / 2);
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_EQ(sink->wait_for(2, kQuiet), 1u);
}

// A sync client appending to a large vault raises an event per write: the checks must not follow
// them one for one, neither in threads nor in reads of the whole file.
TEST_F(VaultFileWatcherTest, ABurstOfAppendsCostsAFewChecksAndNoThreadPerEvent) {
  std::atomic<int> checks{0};
  constexpr auto kBurst = 600ms;
  {
    VaultFileWatcher watcher(paths, sink, kDelay, [&](const fs::path& file) {
      ++checks;
      return read_whole_file(file);
    });
    ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
    const auto threads_watching = thread_count();
    std::size_t most_threads = threads_watching;
    int appends = 0;
    {
      std::ofstream out(vault_file(), std::ios::binary | std::ios::app);
      for (const auto end = std::chrono::steady_clock::now() + kBurst; std::chrono::steady_clock::now() < end;) {
        out << "appended line of a sync client\n" << std::flush;
        if (++appends % 16 == 0) most_threads = std::max(most_threads, thread_count());
        std::this_thread::sleep_for(500us);
      }
    }
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(most_threads, threads_watching) << appends << " appends";
    EXPECT_GE(checks.load(), 1);
    EXPECT_LE(checks.load(), kBurst / kDelay + 3) << appends << " appends";
    const auto events_of_burst = sink->events().size();
    EXPECT_GE(events_of_burst, 1u);
    EXPECT_LE(events_of_burst, static_cast<std::size_t>(checks.load()));

    // Once it has settled, one more outside change is one more event.
    replace_from_outside(vault_file(), "one more change");
    EXPECT_EQ(sink->wait_for(events_of_burst + 1, kQuiet), events_of_burst + 1);
    EXPECT_EQ(sink->wait_for(events_of_burst + 2, kQuiet), events_of_burst + 1);
  }
}

TEST_F(VaultFileWatcherTest, AFailedCheckIsReportedAndWatchingGoesOn) {
  std::atomic<int> checks{0};
  VaultFileWatcher watcher(paths, sink, kDelay, [&](const fs::path& file) {
    if (++checks == 1) throw std::runtime_error("the disk went away");
    return read_whole_file(file);
  });
  ASSERT_TRUE(watcher.start(vault_file().string()).has_value());
  ::testing::internal::CaptureStderr();
  replace_from_outside(vault_file(), "secret-looking content 1");
  EXPECT_EQ(sink->wait_for(1, kQuiet), 0u);
  const std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(checks.load(), 1);
  EXPECT_NE(reported.find("could not be checked"), std::string::npos) << reported;
  EXPECT_EQ(reported.find("secret-looking"), std::string::npos) << reported;

  replace_from_outside(vault_file(), "secret-looking content 2");
  EXPECT_EQ(sink->wait_for(1, kQuiet), 1u);
}

TEST_F(VaultFileWatcherTest, AWatchThatCannotBeSetUpIsAWatcherFailure) {
  VaultFileWatcher watcher(paths, sink, kDelay);
  for (const std::string& path : {std::string("vault.quillora"), (root / "missing" / "vault.quillora").string(),
                                  std::string("/")}) {
    auto started = watcher.start(path);
    ASSERT_FALSE(started.has_value()) << path;
    EXPECT_EQ(started.error().code(), "SYNC_WATCHER_FAILURE");
  }
}

}  // namespace
}  // namespace quillora
