#pragma once
// The single record of where the vault lives: the fixed data folder, the bootstrap file
// `sync-location.json`, the folder holding the vault file now with its storage mode, and two SHA-256
// digests of the vault file's content:
// - the known digest: the content as the program itself last read or wrote it. A save replaces the
//   vault file only while the file still holds that content, so nothing another program, machine or
//   copy put there is written over; only the program's own reads and writes change it.
// - the seen digest: the content the external-change watcher last saw, so that one outside change
//   gives one event and the program's own saves none. The program's reads and writes set it too; the
//   watcher and a change of folder set only this one, so a watcher that has noticed a change never
//   makes the next save take that change for the program's own.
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
  // next start tries again. Then takes the chosen folder's vault file, if any, as seen.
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
  // (SessionUnavailable when a lock is poisoned; the file is written by then) and refreshes the seen
  // digest from the new folder's vault file. Callers pass (Local, data_dir) or (OneDrive, the
  // OneDrive app folder). Blocks on file I/O.
  Result<void> persist_storage_location(StorageMode mode, const std::filesystem::path& vault_dir);

  // Takes the current folder's `vault.quillora` as seen (for the watcher), not as known: a file found
  // at start or carried along by a move is no content the program read. Keeps the previous seen
  // digest when the folder or the file cannot be read. Never fails.
  void refresh_seen_digest();
  // Remembers the digest of `vault_file` as the content the program last read or wrote (both known
  // and seen). Never fails; a poisoned lock only stops it from being stored.
  void remember_vault_digest(std::span<const std::uint8_t> vault_file);
  // The two halves of remember_vault_digest, for a writer that works the digest out beside its file
  // I/O and stores it the moment the file is in place. digest_of answers nothing when no digest can
  // be made; remember_digest stores one as the last known content (a poisoned lock only stops it).
  static std::optional<Digest> digest_of(std::span<const std::uint8_t> vault_file);
  void remember_digest(const Digest& digest);
  // Whether the vault's content now, given by its digest (nothing: there is no vault file), is what
  // the program last read or wrote; before the program has read or written any, only no vault file
  // is. SessionUnavailable when the lock is poisoned: then nothing can be vouched for.
  Result<bool> holds_known_content(const std::optional<Digest>& current) const;
  // Whether `vault_file` differs from the content last seen; when it does (or nothing was seen), it
  // becomes the content last seen. The known digest stays. A poisoned lock reports every content as
  // changed.
  bool vault_content_changed(std::span<const std::uint8_t> vault_file);

 private:
  StoragePaths(std::filesystem::path data_dir, std::filesystem::path vault_dir, StorageMode mode);

  const std::filesystem::path data_dir_;
  const std::filesystem::path sync_location_path_;
  mutable PoisonableMutex vault_dir_mutex_;
  std::filesystem::path vault_dir_;
  mutable PoisonableMutex mode_mutex_;
  StorageMode mode_;
  mutable PoisonableMutex digest_mutex_;
  std::optional<Digest> last_known_digest_;
  std::optional<Digest> last_seen_digest_;
};

}  // namespace quillora
