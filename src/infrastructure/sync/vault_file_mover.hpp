#pragma once
// Moving the vault's files (`vault.quillora`, `vault.quillora.bak` and the `backups` folder) from one
// folder to another, all or nothing.
//
// Every step that changes the disk is written to a journal. When a step fails, the steps already
// done are undone in reverse order before the failure is answered, and `undo` does the same for a
// caller whose own later step (recording the new mode) failed. So the files never end up split
// between the folders while the mode names only one of them: a newest vault file left behind in the
// old folder would otherwise be passed over in favour of an older `.bak`.
//
// Thread safety: one mover serves one move on one thread.

#include <filesystem>
#include <vector>

#include "domain/app_error.hpp"
#include "infrastructure/sync/file_operations.hpp"

namespace quillora {

class VaultFileMover {
 public:
  explicit VaultFileMover(FileOperations& operations) : operations_(operations) {}
  VaultFileMover(const VaultFileMover&) = delete;
  VaultFileMover& operator=(const VaultFileMover&) = delete;

  // Creates `target` when missing, refuses before anything moves when the target already holds a
  // vault file or a `.bak` that the source also has, or a non-empty `backups` while the source has
  // one (SyncTargetConflict; SyncStorageFailure when that `backups` cannot be listed), then moves the
  // three entries, each by rename or, across devices, by a flushed copy and a delete. Missing
  // entries are passed over. On failure (SyncStorageFailure, or SyncTargetConflict found inside a
  // move) everything moved so far has been put back.
  Result<void> move_vault_files(const std::filesystem::path& source, const std::filesystem::path& target);

  // Puts back everything the last successful `move_vault_files` moved, newest step first. Best
  // effort: a step that cannot be undone is passed over and the rest are still tried.
  void undo();

 private:
  enum class StepKind { MovedFile, CreatedDirectory, RemovedDirectory };
  struct Step {
    StepKind kind;
    std::filesystem::path from;  // for a directory step, the directory
    std::filesystem::path to;
  };

  Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);
  Result<void> move_directory(const std::filesystem::path& from, const std::filesystem::path& to);
  // Renames, or copies, flushes and deletes the source; on failure the source is untouched and no
  // copy remains.
  bool relocate(const std::filesystem::path& from, const std::filesystem::path& to);

  FileOperations& operations_;
  std::vector<Step> journal_;
};

}  // namespace quillora
