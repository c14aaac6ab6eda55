#pragma once
// Timestamped backups in the `backups` folder of the current vault folder. Which of them to keep is
// the service's choice, read from their contents; this adapter writes, lists, reads and deletes.
//
// Thread safety: as the port promises; no lock of its own. Two backups written at once never collide,
// since each name carries a fresh UUID.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/ports/vault_backups.hpp"
#include "infrastructure/storage/storage_paths.hpp"
#include "support/random_source.hpp"

namespace quillora {

class VaultBackupWriter final : public VaultBackups {
 public:
  // `random` draws the backup names' UUIDs; its failure (RandomSourceFailure) ends the running job.
  VaultBackupWriter(std::shared_ptr<StoragePaths> paths, std::shared_ptr<RandomSource> random)
      : paths_(std::move(paths)), random_(std::move(random)) {}

  // SessionUnavailable when the vault folder cannot be looked up; BackupFailure for every other
  // failure.
  Result<std::string> write_backup(const SealedFile& sealed, const UtcInstant& time) override;
  Result<std::vector<BackupEntry>> list_backups() override;
  // Never through a link.
  Result<LoadedVaultFile> read_backup(const std::string& name) override;
  Result<FileStamp> read_backup_in_pieces(const std::string& name, const KnownStamp& known, const FilePieces& take) override;
  // Only a name of the backups' form, never a path out of the folder.
  Result<void> replace_backup(const std::string& name, const SealedFile& expected, const SealedFile& sealed) override;
  Result<void> remove_backup(const std::string& name) override;

 private:
  std::shared_ptr<StoragePaths> paths_;
  std::shared_ptr<RandomSource> random_;
};

// The names in `folder` that count as backups: regular files of their own (a link is none) whose
// name is_vault_backup_file_name accepts. None when there is no folder; BackupFailure when it cannot
// be listed.
Result<std::vector<std::string>> vault_backup_names_in(const std::filesystem::path& folder);

}  // namespace quillora
