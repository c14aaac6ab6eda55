// Every reader of the vault file outside the envelope loader meets a file larger than any vault can
// be (a sparse file, so it costs no disk): none of them reads it, and each fails the way its caller
// expects, leaving the file where and as it was.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "domain/vault_envelope.hpp"
#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_file_store.hpp"
#include "infrastructure/sync/onedrive_storage_locator.hpp"
#include "infrastructure/sync/vault_file_watcher.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::names_in;
using testing::TempFolder;

constexpr std::uintmax_t kOverCap = VAULT_FILE_MAX_BYTES + 1;

// Renames fail, as between two devices, so every move copies.
class AcrossDevices final : public FileOperations {
 public:
  bool rename(const fs::path&, const fs::path&) override { return false; }
};

class CountingSink final : public EventSink {
 public:
  void emit(std::string_view, std::string) override { ++events; }
  std::atomic<int> events{0};
};

// The process's error stream goes to a file while this lives, so a test can wait for a line on it.
class ErrorStreamCapture {
 public:
  ErrorStreamCapture() : file_(folder_ / "stderr") {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~ErrorStreamCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  ErrorStreamCapture(const ErrorStreamCapture&) = delete;
  ErrorStreamCapture& operator=(const ErrorStreamCapture&) = delete;

  // Waits up to `timeout` for `text` to be written; true when it was.
  bool wait_for(std::string_view text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (testing::read_text(file_).find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  TempFolder folder_;
  fs::path file_;
  int saved_ = -1;
};

struct Folders {
  fs::path root;
  fs::path data_dir;
  fs::path vault_file;
  std::shared_ptr<testing::MapEnvironment> environment;
  std::shared_ptr<StoragePaths> paths;
};

// What each reader does with the over-cap file, as the text its caller would see.
std::string save_over_it(const Folders& folders) {
  VaultFileStore store(folders.paths);
  auto saved = store.save(testing::bytes_of("the next version"), VaultFileVersion{}, {});
  return saved ? "saved" : std::string(saved.error().code());
}

std::string move_it_to_onedrive(const Folders& folders) {
  fs::create_directories(folders.root / "home" / "OneDrive" / "Documents");
  folders.environment->values["HOME"] = (folders.root / "home").string();
  OneDriveStorageLocator locator(folders.paths, folders.environment, std::make_shared<DotNameFolderHider>(),
                                 std::make_shared<AcrossDevices>());
  auto moved = locator.enable_onedrive();
  if (moved) return "moved";
  EXPECT_FALSE(locator.is_onedrive_enabled().value_or(true));
  EXPECT_FALSE(fs::exists(folders.root / "home" / "OneDrive" / "Documents" / ".quillora" / "vault.quillora"));
  return std::string(moved.error().code());
}

std::string watch_it_change(const Folders& folders) {
  auto sink = std::make_shared<CountingSink>();
  VaultFileWatcher watcher(folders.paths, sink, 50ms);
  if (!watcher.start(folders.vault_file.string())) return "not watching";
  std::string outcome;
  {
    ErrorStreamCapture errors;
    fs::resize_file(folders.vault_file, kOverCap + 1);  // grows in place: an outside change
    outcome = errors.wait_for("could not be checked", 20s) ? "check failed" : "no failure reported";
  }
  if (sink->events != 0) outcome += ", reported a change";
  // Watching goes on: a change to an ordinary size is reported.
  fs::resize_file(folders.vault_file, 10);
  for (int i = 0; i < 400 && sink->events == 0; ++i) std::this_thread::sleep_for(25ms);
  if (sink->events == 0) outcome += ", stopped watching";
  fs::resize_file(folders.vault_file, kOverCap);  // as the other rows leave it
  return outcome;
}

TEST(OverCapVaultFile, NoReaderReadsItAndEachFailsAsItsCallerExpects) {
  struct Case {
    const char* reader;
    std::function<std::string(const Folders&)> act;
    std::string expected;
  };
  const Case cases[] = {
      {"the save's look at what it replaces", save_over_it, "VAULT_CHANGED_EXTERNALLY"},
      {"a move to OneDrive across devices", move_it_to_onedrive, "SYNC_STORAGE_FAILURE"},
      {"the watcher's check", watch_it_change, "check failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    TempFolder root;
    Folders folders{root.path(), root / "data", root / "data" / "vault.quillora",
                    std::make_shared<testing::MapEnvironment>(), nullptr};
    fs::create_directories(folders.data_dir);
    folders.paths = *StoragePaths::create(folders.data_dir, *folders.environment);
    testing::write_file(folders.vault_file, "");
    fs::resize_file(folders.vault_file, kOverCap);

    EXPECT_EQ(c.act(folders), c.expected);
    std::error_code missing;
    EXPECT_EQ(fs::file_size(folders.vault_file, missing), kOverCap) << "the file stays where and as it was";
    for (const auto& name : names_in(folders.data_dir)) {
      EXPECT_TRUE(name == "vault.quillora" || name == "sync-location.json") << name << " was left beside it";
    }
  }
}

}  // namespace
}  // namespace quillora
