#pragma once
// Timestamped backups in the `backups` folder of the current vault folder.
//
// Thread safety: may be called from any thread at once, also under the session lock; blocks on
// file I/O.

#include "application/ports/vault_repository.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

class VaultBackups {
 public:
  virtual ~VaultBackups() = default;

  // Writes `sealed` unchanged as a new backup named after `time` and a fresh identifier, then deletes
  // all but the five newest backups. BackupFailure on any failure.
  virtual Result<void> write_backup(const SealedFile& sealed, const UtcInstant& time) = 0;
};

}  // namespace quillora
