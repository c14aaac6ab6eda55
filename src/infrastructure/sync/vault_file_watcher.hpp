#pragma once
// Notices when another machine's OneDrive client replaces the vault file while the vault is open, and
// tells the page with "quillora://vault-external-change" (payload "oneDrive").
//
// One thread per watch reads inotify events for the vault's folder (not its sub-folders) and does the
// checks itself, one at a time. A creation, change, removal or rename whose name is the vault file
// (or a lost-events overflow) arms a check that runs once the settle delay (600 ms in the program) has
// passed. As the events are read, the files that came to the name and writes into it are told to
// StoragePaths, which weighs them against the program's own writes: a write by others counts at
// once, also where the file is gone before the check could read it; more events while it is armed fold into it, and events during a running check arm one more
// check after it. So a burst of appends costs a few reads of the file, never a thread or a read per
// event. A check reads the file (one larger than VAULT_FILE_MAX_BYTES is not read: that check fails,
// as below) and emits when the read fails or the content differs from the last content seen
// (StoragePaths: the program's own reads and writes set it, and so does a check that sees new
// content, so one outside change gives one event). A check that a read or write of the program's own
// overlapped cannot tell whose content it read: it says nothing and arms one more check after the
// settle delay. So however quick the program's own saves, none of them is reported, and an outside
// change still is, once. A check that fails (it throws) is reported on the error stream, without the
// file's content, and watching goes on.
//
// Thread safety: start and stop may be called from any thread; one slot lock orders them. stop wakes
// and joins the watching thread, waiting for a running check; an armed check is dropped with it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "application/ports/external_change_watcher.hpp"
#include "infrastructure/storage/storage_paths.hpp"
#include "infrastructure/sync/event_sink.hpp"
#include "support/poisonable_mutex.hpp"

namespace quillora {

inline constexpr const char* kVaultExternalChangeEvent = "quillora://vault-external-change";

// Reads the vault file for a check: its bytes, or nothing when it cannot be read. May throw, which
// fails that check alone.
using VaultFileReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::filesystem::path&)>;

class VaultFileWatcher final : public ExternalChangeWatcher {
 public:
  // `read_file` defaults to reading the whole file up to the cap; tests pass their own to count or
  // fail checks.
  VaultFileWatcher(std::shared_ptr<StoragePaths> paths, std::shared_ptr<EventSink> events,
                   std::chrono::milliseconds settle_delay = std::chrono::milliseconds(600),
                   VaultFileReader read_file = {});
  ~VaultFileWatcher() override;
  VaultFileWatcher(const VaultFileWatcher&) = delete;
  VaultFileWatcher& operator=(const VaultFileWatcher&) = delete;

  // Replaces any running watch with one on `vault_path`'s folder. SyncWatcherFailure when the path
  // has no folder or inotify cannot watch it; SessionUnavailable when the slot lock is poisoned.
  Result<void> start(const std::string& vault_path) override;
  void stop() override;

 private:
  class Watch;

  std::shared_ptr<StoragePaths> paths_;
  std::shared_ptr<EventSink> events_;
  std::chrono::milliseconds settle_delay_;
  VaultFileReader read_file_;
  PoisonableMutex slot_mutex_;
  std::unique_ptr<Watch> slot_;
};

}  // namespace quillora
