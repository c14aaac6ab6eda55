#pragma once
// The storage-locator port on Linux: reads the mode and the vault folder from the shared
// StoragePaths, finds and prepares the OneDrive app folder, and moves the vault's files between the
// data folder and that folder.
//
// A switch that moves files is all or nothing: when moving a later entry or recording the new mode
// fails, the entries already moved are put back, so the files and the recorded mode always agree.
//
// Thread safety: as the port promises. The locks of StoragePaths are taken only to read or replace a
// value, never across a move; two switches at once are kept apart by the service's session lock.

#include <memory>

#include "application/ports/storage_locator.hpp"
#include "infrastructure/storage/environment.hpp"
#include "infrastructure/storage/storage_paths.hpp"
#include "infrastructure/sync/file_operations.hpp"
#include "infrastructure/sync/folder_hider.hpp"

namespace quillora {

class OneDriveStorageLocator final : public StorageLocator {
 public:
  OneDriveStorageLocator(std::shared_ptr<StoragePaths> paths, std::shared_ptr<const Environment> environment,
                         std::shared_ptr<FolderHider> hider,
                         std::shared_ptr<FileOperations> operations = std::make_shared<FileOperations>());

  Result<bool> is_onedrive_enabled() override;
  Result<std::string> vault_path() override;
  OneDriveProbeResult probe_onedrive() override;
  Result<void> enable_onedrive() override;
  Result<void> disable_onedrive() override;
  Result<void> adopt_onedrive_vault() override;
  Result<void> use_local_storage() override;

 private:
  // The OneDrive app folder, created (0700) and hidden. OneDriveNotFound, SyncStorageFailure.
  Result<std::filesystem::path> prepare_onedrive_folder();
  // Moves the vault's files, then records the mode with the new folder; undoes the move when
  // recording fails and answers that failure.
  Result<void> switch_storage(const std::filesystem::path& source, StorageMode mode,
                              const std::filesystem::path& target);

  std::shared_ptr<StoragePaths> paths_;
  std::shared_ptr<const Environment> environment_;
  std::shared_ptr<FolderHider> hider_;
  std::shared_ptr<FileOperations> operations_;
};

}  // namespace quillora
