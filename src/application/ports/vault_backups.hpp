#pragma once
// Timestamped backups in the `backups` folder of the current vault folder. Which backups are newer,
// and so which are kept, is the service's to read from their contents; a backup's name only tells
// the person when it was written, by the clock of the machine that wrote it.
//
// Thread safety: may be called from any thread at once, also under the session lock; blocks on
// file I/O.

#include <string>
#include <vector>

#include "application/ports/vault_repository.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

class VaultBackups {
 public:
  virtual ~VaultBackups() = default;

  // Writes `sealed` unchanged as a new backup named after `time` and a fresh identifier, and answers
  // its name. Nothing else in the folder is touched. BackupFailure on any failure.
  virtual Result<std::string> write_backup(const SealedFile& sealed, const UtcInstant& time) = 0;

  // The backups (regular files of their own named as this program names them), in no particular
  // order. BackupFailure when the folder cannot be listed; none when there is no folder.
  virtual Result<std::vector<BackupEntry>> list_backups() = 0;
  // One backup's bytes and their version. BackupFailure when it cannot be read (also when it is gone,
  // or is no regular file of its own); VaultCorrupted when it is larger than any vault file can be.
  virtual Result<LoadedVaultFile> read_backup(const std::string& name) = 0;
  // One backup handed to `take` in pieces as it is read, never held whole, unless `known` knows its
  // stamp: the stamp its bytes had throughout the read. BackupFailure as for read_backup, and when it
  // changed while it was read; VaultCorrupted as for read_backup, with nothing handed over.
  virtual Result<FileStamp> read_backup_in_pieces(const std::string& name, const KnownStamp& known,
                                                  const FilePieces& take) = 0;
  // Replaces one backup's bytes with `sealed` in one step, under its own name, only while it still
  // holds `expected`: BackupFailure, nothing written, where it is gone or holds other bytes, and on
  // any failure.
  virtual Result<void> replace_backup(const std::string& name, const SealedFile& expected, const SealedFile& sealed) = 0;
  // Deletes one backup; one already gone is no failure. BackupFailure.
  virtual Result<void> remove_backup(const std::string& name) = 0;
};

}  // namespace quillora
