#pragma once
// Where the vault lives: the local data folder, or a hidden folder in the user's OneDrive.
//
// Thread safety: may be called from any thread at once, also under the session lock; the moves
// block on file I/O.

#include <string>

#include "domain/app_error.hpp"

namespace quillora {

struct OneDriveProbeResult {
  bool available = false;   // a OneDrive Documentos or Documents folder was found
  bool vault_found = false;  // the program's folder there holds a vault file, or copies of one
};

class StorageLocator {
 public:
  virtual ~StorageLocator() = default;

  virtual Result<bool> is_onedrive_enabled() = 0;
  // The path of `vault.quillora` in the current vault folder, UTF-8.
  virtual Result<std::string> vault_path() = 0;
  // Looks for the OneDrive folder without creating anything; never fails.
  virtual OneDriveProbeResult probe_onedrive() = 0;
  // Moves the vault, its `.bak` and the backups into the OneDrive folder and records the mode.
  // OneDriveNotFound, SyncTargetConflict (before anything moves), SyncStorageFailure, StorageFailure.
  virtual Result<void> enable_onedrive() = 0;
  // Moves them back into the data folder and records the local mode; same failures.
  virtual Result<void> disable_onedrive() = 0;
  // Takes over a vault already in OneDrive, moving nothing. OneDriveNotFound, SyncStorageFailure,
  // OneDriveVaultNotFound, SyncTargetConflict (a local vault exists), StorageFailure.
  virtual Result<void> adopt_onedrive_vault() = 0;
  // Records the local mode, moving nothing.
  virtual Result<void> use_local_storage() = 0;
};

}  // namespace quillora
