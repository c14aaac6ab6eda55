#pragma once
// The single record of where the vault lives: the fixed data folder, the bootstrap file
// `sync-location.json`, the folder holding the vault file now with its storage mode, and the SHA-256
// digest of the vault file as the program last read or wrote it (which keeps the program's own saves
// from being reported as outside changes).
//
// One instance exists per process, shared by the vault file store, the backup writer, the storage
// locator and the external-change watcher. Nobody keeps a copy of the vault folder: every operation
// asks `current_vault_dir` anew, so all follow the vault when it moves.
//
// Thread safety: every member may be called from any thread at once. The folder, the mode and the
// digest each have their own lock, held only for a copy, a replacement or a comparison, never across
// file I/O and never together; they nest inside the service's session lock, never around it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "domain/app_error.hpp"
#include "infrastructure/storage/environment.hpp"
#include "infrastructure/storage/storage_mode.hpp"
#include "support/poisonable_mutex.hpp"

namespace quillora {

inline constexpr const char* kVaultFileName = "vault.quillora";
inline constexpr const char* kVaultBackupCopyName = "vault.quillora.bak";
inline constexpr const char* kBackupsFolderName = "backups";
inline constexpr const char* kSyncLocationFileName = "sync-location.json";

class StoragePaths {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Opens `data_dir` (open_data_dir: created 0700 with missing parents, or restricted to its owner
  // when it exists) and reads `sync-location.json` there. A file
  // that is missing, unreadable or malformed, or that says `oneDrive` while no OneDrive app folder
  // with a `vault.quillora` is found, gives the local mode; the file is never written here, so the
  // next start tries again. Then remembers the digest of the chosen folder's vault file, if any.
  // StorageFailure only when the data folder cannot be opened so. Blocks on file I/O.
  static Result<std::shared_ptr<StoragePaths>> create(std::filesystem::path data_dir, const Environment& environment);

  StoragePaths(const StoragePaths&) = delete;
  StoragePaths& operator=(const StoragePaths&) = delete;

  const std::filesystem::path& data_dir() const noexcept { return data_dir_; }
  const std::filesystem::path& sync_location_path() const noexcept { return sync_location_path_; }

  // A copy of the folder holding the vault file now. SessionUnavailable when its lock is poisoned.
  Result<std::filesystem::path> current_vault_dir() const;
  // The current storage mode. SessionUnavailable when its lock is poisoned.
  Result<StorageMode> mode() const;

  // Records a new location after the caller has moved the files: writes `sync-location.json`
  // atomically (StorageFailure, with file and memory unchanged), then sets the folder and the mode
  // (SessionUnavailable when a lock is poisoned; the file is written by then) and refreshes the
  // digest from the new folder's vault file. Callers pass (Local, data_dir) or (OneDrive, the
  // OneDrive app folder). Blocks on file I/O.
  Result<void> persist_storage_location(StorageMode mode, const std::filesystem::path& vault_dir);

  // Remembers the digest of the current folder's `vault.quillora`; keeps the previous digest when the
  // folder or the file cannot be read. Never fails.
  void refresh_known_digest();
  // Remembers the digest of `vault_file` as the last known content. Never fails; a poisoned lock
  // only stops it from being stored.
  void remember_vault_digest(std::span<const std::uint8_t> vault_file);
  // The two halves of remember_vault_digest, for a writer that works the digest out beside its file
  // I/O and stores it the moment the file is in place. digest_of answers nothing when no digest can
  // be made; remember_digest stores one as the last known content (a poisoned lock only stops it).
  static std::optional<Digest> digest_of(std::span<const std::uint8_t> vault_file);
  void remember_digest(const Digest& digest);
  // Whether `vault_file` differs from the last known content; when it does (or nothing is known),
  // it becomes the last known content. A poisoned lock reports every content as changed.
  bool vault_content_changed(std::span<const std::uint8_t> vault_file);

 private:
  StoragePaths(std::filesystem::path data_dir, std::filesystem::path vault_dir, StorageMode mode);

  const std::filesystem::path data_dir_;
  const std::filesystem::path sync_location_path_;
  mutable PoisonableMutex vault_dir_mutex_;
  std::filesystem::path vault_dir_;
  mutable PoisonableMutex mode_mutex_;
  StorageMode mode_;
  PoisonableMutex digest_mutex_;
  std::optional<Digest> last_known_digest_;
};

}  // namespace quillora
