#pragma once
// The single record of where the vault lives: the fixed data folder, the bootstrap file
// `sync-location.json`, the folder holding the vault file now with its storage mode, and what the
// external-change watcher needs to tell another program's change of the vault file from the program's
// own: the SHA-256 digest of the content it last saw, and a count of the program's own reads and
// writes of the file, with the writes still in flight. One outside change gives one event, and the
// program's own reads and writes none. What a save may replace is no business of this record: each
// session keeps the version of the file it read or wrote (VaultRepository).
//
// One instance exists per process, shared by the vault file store, the backup writer, the storage
// locator and the external-change watcher. Nobody keeps a copy of the vault folder: every operation
// asks `current_vault_dir` anew, so all follow the vault when it moves.
//
// Thread safety: every member may be called from any thread at once. The folder, the mode and the
// watcher's record each have their own lock, held only for a copy, a replacement or a comparison, never across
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

  // Takes the current folder's `vault.quillora` as seen (for the watcher): a file found at start or
  // carried along by a move. Keeps the previous seen digest when the folder or the file cannot be
  // read. Never fails.
  void refresh_seen_digest();
  // Plain SHA-256 of a vault file's bytes; nothing when no digest can be made.
  static std::optional<Digest> digest_of(std::span<const std::uint8_t> vault_file);

  // Where the record stood as one of the program's own reads of the vault file began: a write by
  // others noted before it is one the read came after.
  struct ReadMark {
    std::uint64_t noted = 0;
  };
  ReadMark begin_own_read() const;
  // The program read the vault file with this content and takes it as what is there: it becomes the
  // content last seen, a check that overlapped the read says nothing, and the writes by others noted
  // before the read are settled (the reader has what they left). Never fails; a poisoned lock only
  // stops it from being stored.
  void remember_own_read(const ReadMark& mark, const Digest& digest);
  // The program read the vault file and only compared it (a save's first look): finding the content
  // last seen settles the writes by others noted before the read as no change (a same-bytes
  // rewrite). Other content is left to the watcher's check. Never fails.
  void settle_if_seen(const ReadMark& mark, const Digest& digest);
  // A write of the vault file by the program, from the last look before its rename until its content
  // is in place (`placed`) or it gave up (the destructor, or `end` without a digest). While one is in
  // flight, and for a check that overlapped one, the watcher's checks are inconclusive. Each one that
  // put its content in place brought one file to the vault file's name (note_name_events). `begin`
  // and `end` each act once, in this order; neither fails (a poisoned lock only stops the count).
  class OwnWrite {
   public:
    explicit OwnWrite(StoragePaths& paths) noexcept : paths_(paths) {}
    ~OwnWrite() { end(std::nullopt); }
    OwnWrite(const OwnWrite&) = delete;
    OwnWrite& operator=(const OwnWrite&) = delete;
    void begin() noexcept;
    void end(const std::optional<Digest>& placed) noexcept;

   private:
    StoragePaths& paths_;
    bool begun_ = false;
    bool ended_ = false;
  };

  // A check of the watcher: `begin_check` before it reads the file, `end_check` with what it read
  // (nothing: the file could not be read). Unchanged when the content is the one last seen; Changed
  // when it is not (it becomes the content last seen; an unreadable file stays changed and leaves
  // what was seen). Either way the writes by others noted before `begin_check` are settled: one
  // whose file was gone by then counts as seen, its content unknown. Inconclusive when a read or
  // write of the program's own began, ended or was in flight at any moment between the two calls,
  // since the content read may be older than the one remembered: the check is to be made again. A
  // poisoned lock reports every content as changed.
  struct CheckMark {
    std::uint64_t generation = 0;
    bool quiet = false;  // no write of the program's own was in flight
    std::uint64_t noted = 0;
  };
  enum class CheckOutcome { Unchanged, Changed, Inconclusive };
  CheckMark begin_check() const;
  CheckOutcome end_check(const CheckMark& mark, const std::optional<Digest>& content);
  // How many writes by others the program has seen at the vault file's name: checks that found
  // content the program had neither read nor written, and writes whose file was gone before the
  // check. 0 under a poisoned lock.
  std::uint64_t outside_contents_seen() const;
  // Whether a write by others was noted (note_name_events) that no read has settled yet: until one
  // does, a save may not take a free name for nothing. True under a poisoned lock.
  bool outside_write_pending() const;
  // How many writes by others have been noted so far, settled or not: the sign that the watcher has
  // read the folder's events of one. 0 under a poisoned lock.
  std::uint64_t outside_writes_noted() const;

  // The watcher's record of what reached the vault file's name, for a watch that begins now: files
  // that came to the name since are weighed against the program's own writes that put one there
  // since. Never fails.
  void begin_watch();
  // What the watcher read of the folder's events for the vault file's name: `arrivals` files that
  // came to it (created, or renamed onto it), whether one was written in place (the program never
  // does so), and whether events were lost (an overflow: the arrivals are counted anew from here).
  // More arrivals than the program's own writes, or a write in place, is a write by others, noted
  // until a read settles it. Never fails.
  void note_name_events(std::uint64_t arrivals, bool written_in_place, bool lost);

 private:
  StoragePaths(std::filesystem::path data_dir, std::filesystem::path vault_dir, StorageMode mode);

  const std::filesystem::path data_dir_;
  const std::filesystem::path sync_location_path_;
  mutable PoisonableMutex vault_dir_mutex_;
  std::filesystem::path vault_dir_;
  mutable PoisonableMutex mode_mutex_;
  StorageMode mode_;
  // The watcher's record, under one lock.
  mutable PoisonableMutex seen_mutex_;
  std::optional<Digest> last_seen_digest_;
  std::uint64_t own_generation_ = 0;  // moves with every own read, and as each own write begins and ends
  int own_writes_in_flight_ = 0;
  std::uint64_t outside_contents_seen_ = 0;
  // Since the watch began: the program's own writes that put a file at the vault file's name (counted
  // from the last look before the rename, and taken back where none was placed), and the files the
  // watcher saw come to the name.
  std::uint64_t own_arrivals_ = 0;
  std::uint64_t arrivals_seen_ = 0;
  // Writes by others seen at the name, and how many of them a read has settled since.
  std::uint64_t outside_writes_noted_ = 0;
  std::uint64_t outside_writes_settled_ = 0;
  // REQUIRES: seen_mutex_.
  void weigh_arrivals();
};

}  // namespace quillora
