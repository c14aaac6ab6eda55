#pragma once
// Notices when another machine's OneDrive client replaces the vault file while the vault is open, and
// tells the page with "quillora://vault-external-change" (payload "oneDrive").
//
// One thread reads inotify events for the vault's folder (not its sub-folders). Each creation,
// change, removal or rename whose name is the vault file starts one detached notifier thread, which
// waits (600 ms in the program), reads the file and emits when the read fails or the content differs
// from the last content the program itself read or wrote (StoragePaths' remembered digest). The
// program's own saves store their digest before the notifier looks, so they stay silent; the first
// notifier that sees new content stores it, so one outside change gives one event.
//
// Thread safety: start and stop may be called from any thread; one slot lock orders them. stop joins
// the watching thread; notifier threads already waiting finish on their own and may still emit.

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "application/ports/external_change_watcher.hpp"
#include "infrastructure/storage/storage_paths.hpp"
#include "infrastructure/sync/event_sink.hpp"
#include "support/poisonable_mutex.hpp"

namespace quillora {

inline constexpr const char* kVaultExternalChangeEvent = "quillora://vault-external-change";

class VaultFileWatcher final : public ExternalChangeWatcher {
 public:
  VaultFileWatcher(std::shared_ptr<StoragePaths> paths, std::shared_ptr<EventSink> events,
                   std::chrono::milliseconds settle_delay = std::chrono::milliseconds(600));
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
  PoisonableMutex slot_mutex_;
  std::unique_ptr<Watch> slot_;
};

}  // namespace quillora
