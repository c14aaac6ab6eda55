/*
 * Answers where the vault lies and switches it between the data folder and the OneDrive app
 * folder. Turning OneDrive on or off moves the files first and records the new location second,
 * while adopting a vault or going back to local storage records a location and moves no vault
 * file. Mode and current folder are asked of the shared StoragePaths when needed, so no copy of
 * them is kept here.
 */
#include "infrastructure/sync/onedrive_storage_locator.hpp"

#include "infrastructure/storage/onedrive_folder.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/vault_file_store.hpp"
#include "infrastructure/sync/vault_file_mover.hpp"

namespace quillora {

OneDriveStorageLocator::OneDriveStorageLocator(std::shared_ptr<StoragePaths> paths,
                                               std::shared_ptr<const Environment> environment,
                                               std::shared_ptr<FolderHider> hider,
                                               std::shared_ptr<FileOperations> operations)
    : paths_(std::move(paths)),
      environment_(std::move(environment)),
      hider_(std::move(hider)),
      operations_(std::move(operations)) {}

Result<bool> OneDriveStorageLocator::is_onedrive_enabled() {
  auto mode = paths_->mode();
  if (!mode) return std::unexpected(mode.error());
  return *mode == StorageMode::OneDrive;
}

Result<std::string> OneDriveStorageLocator::vault_path() {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  return (*folder / kVaultFileName).string();
}

// Only looks: unlike enabling or adopting, it does not create or hide the folder. A folder holding
// just a `.bak` or a backup still counts as a vault found.
OneDriveProbeResult OneDriveStorageLocator::probe_onedrive() {
  const auto folder = find_onedrive_vault_folder(*environment_);
  if (!folder) return {};
  return {.available = true, .vault_found = vault_or_copy_at(*folder)};
}

Result<void> OneDriveStorageLocator::enable_onedrive() {
  auto enabled = is_onedrive_enabled();
  if (!enabled) return std::unexpected(enabled.error());
  if (*enabled) return {};
  auto folder = prepare_onedrive_folder();
  if (!folder) return std::unexpected(folder.error());
  return switch_storage(paths_->data_dir(), StorageMode::OneDrive, *folder);
}

Result<void> OneDriveStorageLocator::disable_onedrive() {
  auto enabled = is_onedrive_enabled();
  if (!enabled) return std::unexpected(enabled.error());
  if (!*enabled) return {};
  // The source is the recorded folder, not a fresh OneDrive lookup, so the files are taken from
  // where the vault is really in use.
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  return switch_storage(*folder, StorageMode::Local, paths_->data_dir());
}

Result<void> OneDriveStorageLocator::adopt_onedrive_vault() {
  auto folder = prepare_onedrive_folder();
  if (!folder) return std::unexpected(folder.error());
  if (!vault_or_copy_at(*folder)) return std::unexpected(AppError(AppErrorKind::OneDriveVaultNotFound));
  // With a vault file in both places, adopting would silently leave the local one behind, so it is
  // refused before anything is recorded.
  if (is_regular_file_at(paths_->data_dir() / kVaultFileName)) {
    return std::unexpected(AppError(AppErrorKind::SyncTargetConflict));
  }
  return paths_->persist_storage_location(StorageMode::OneDrive, *folder);
}

Result<void> OneDriveStorageLocator::use_local_storage() {
  return paths_->persist_storage_location(StorageMode::Local, paths_->data_dir());
}

Result<std::filesystem::path> OneDriveStorageLocator::prepare_onedrive_folder() {
  auto folder = find_onedrive_vault_folder(*environment_);
  if (!folder) return std::unexpected(AppError(AppErrorKind::OneDriveNotFound));
  // The order matters: hiding is tried only once the folder exists.
  if (!operations_->create_directories(*folder) || !hider_->hide(*folder)) {
    return std::unexpected(AppError(AppErrorKind::SyncStorageFailure));
  }
  return std::move(*folder);
}

Result<void> OneDriveStorageLocator::switch_storage(const std::filesystem::path& source, StorageMode mode,
                                                    const std::filesystem::path& target) {
  VaultFileMover mover(*operations_);
  if (auto moved = mover.move_vault_files(source, target); !moved) return moved;
  auto recorded = paths_->persist_storage_location(mode, target);
  // Only this mover made the moves, so the undo has to happen before it goes out of scope. The
  // caller still gets the recording error.
  if (!recorded) mover.undo();
  return recorded;
}

}  // namespace quillora
