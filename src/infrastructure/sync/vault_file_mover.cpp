/*
 * Relocates three entries one after another and remembers each change in journal_, so that a
 * failure part way can be reversed. The conflict checks run first, while nothing has moved. After
 * that, files go through relocate, and the folder is walked recursively, with each finished step
 * appended to the journal. Undoing reads the journal from the back, so its order must match the
 * order in which the disk changed.
 */
#include "infrastructure/sync/vault_file_mover.hpp"

#include <sys/stat.h>

#include <system_error>

#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/storage_paths.hpp"

namespace quillora {
namespace {

// "Exists" as the move understands it: the entry can be examined, links followed.
bool exists_at(const std::filesystem::path& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Whether the folder has any entry; nothing when it cannot be listed.
std::optional<bool> has_entries(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  return entries != std::filesystem::directory_iterator();
}

AppError sync_storage_failure() { return AppError(AppErrorKind::SyncStorageFailure); }
AppError sync_target_conflict() { return AppError(AppErrorKind::SyncTargetConflict); }

}  // namespace

Result<void> VaultFileMover::move_vault_files(const std::filesystem::path& source,
                                              const std::filesystem::path& target) {
  // Steps of an earlier move are forgotten here, so undo reaches back only to the start of this
  // call. The target folder made next is not journalled and therefore stays after an undo.
  journal_.clear();
  if (!operations_.create_directories(target)) return std::unexpected(sync_storage_failure());

  // A name is a conflict only when both sides hold it. A source with just the vault file and a
  // target with just the backup copy pass this check.
  for (const char* name : {kVaultFileName, kVaultBackupCopyName}) {
    if (exists_at(source / name) && exists_at(target / name)) return std::unexpected(sync_target_conflict());
  }
  if (exists_at(source / kBackupsFolderName) && exists_at(target / kBackupsFolderName)) {
    const auto occupied = has_entries(target / kBackupsFolderName);
    if (!occupied) return std::unexpected(sync_storage_failure());
    if (*occupied) return std::unexpected(sync_target_conflict());
  }

  auto moved = move_file(source / kVaultFileName, target / kVaultFileName);
  if (moved) moved = move_file(source / kVaultBackupCopyName, target / kVaultBackupCopyName);
  if (moved) moved = move_directory(source / kBackupsFolderName, target / kBackupsFolderName);
  // The results of undoing are not looked at, so the caller gets the error of the step that failed
  // first.
  if (!moved) undo();
  return moved;
}

Result<void> VaultFileMover::move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!exists_at(from)) return {};
  if (!operations_.create_directories(to.parent_path())) return std::unexpected(sync_storage_failure());
  // Asked for each file, because the checks before the move do not look inside the backups folder,
  // and a plain rename would silently replace a file already there.
  if (exists_at(to)) return std::unexpected(sync_target_conflict());
  if (!relocate(from, to)) return std::unexpected(sync_storage_failure());
  journal_.push_back({StepKind::MovedFile, from, to});
  return {};
}

Result<void> VaultFileMover::move_directory(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!exists_at(from)) return {};
  // Remembered before the folder is created: only a folder made by this move is journalled, so an
  // undo leaves alone an empty one that was there before.
  const bool target_existed = exists_at(to);
  if (target_existed) {
    const auto occupied = has_entries(to);
    if (!occupied) return std::unexpected(sync_storage_failure());
    if (*occupied) return std::unexpected(sync_target_conflict());
  }
  if (!operations_.create_directories(to)) return std::unexpected(sync_storage_failure());
  // Journalled ahead of the contents, so that in reverse order the files leave the folder before
  // its removal is tried.
  if (!target_existed) journal_.push_back({StepKind::CreatedDirectory, to, {}});

  std::error_code error;
  std::filesystem::directory_iterator entries(from, error);
  if (error) return std::unexpected(sync_storage_failure());
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(sync_storage_failure());
    const auto& entry = it->path();
    const auto destination = to / entry.filename();
    // With backups/a/x the journal reads: created target backups, created target a, moved x,
    // removed source a, removed source backups. Undone from the end, both source folders are back
    // before x returns, and the target folders are empty when their turn comes.
    auto moved = is_directory_at(entry) ? move_directory(entry, destination) : move_file(entry, destination);
    if (!moved) return moved;
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop as if all
  // entries were done; this check tells the two apart.
  if (error) return std::unexpected(sync_storage_failure());

  // A source folder that cannot be removed does not fail the move; it is just not journalled, as
  // there is nothing to recreate.
  if (operations_.remove_empty_directory(from)) journal_.push_back({StepKind::RemovedDirectory, from, {}});
  return {};
}

bool VaultFileMover::relocate(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (operations_.rename(from, to)) return true;
  // Across devices a rename cannot work: copy, flush, then delete the source.
  if (!operations_.copy_durably(from, to)) return false;
  if (operations_.remove_file(from)) return true;
  // The source stays, so the copy goes: the file is in exactly one place.
  operations_.remove_file(to);
  return false;
}

void VaultFileMover::undo() {
  for (auto step = journal_.rbegin(); step != journal_.rend(); ++step) {
    switch (step->kind) {
      case StepKind::MovedFile:
        // If something has since appeared under the old name, it is not overwritten, and the moved
        // file stays in the target.
        if (operations_.create_directories(step->from.parent_path()) && !exists_at(step->from)) {
          relocate(step->to, step->from);
        }
        break;
      case StepKind::CreatedDirectory:
        operations_.remove_empty_directory(step->from);
        break;
      case StepKind::RemovedDirectory:
        operations_.create_directories(step->from);
        break;
    }
  }
  // Emptied so that a second undo does nothing.
  journal_.clear();
}

}  // namespace quillora
