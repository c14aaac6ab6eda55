#pragma once
// Timestamped backups in the `backups` folder of the current vault folder, pruned to the newest five.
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

inline constexpr std::size_t kVaultBackupsKept = 5;

class VaultBackupWriter final : public VaultBackups {
 public:
  // `random` draws the backup names' UUIDs; its failure (RandomSourceFailure) ends the running job.
  VaultBackupWriter(std::shared_ptr<StoragePaths> paths, std::shared_ptr<RandomSource> random)
      : paths_(std::move(paths)), random_(std::move(random)) {}

  // Names the backup `time`, or just after the latest time a backup there is named, where that is
  // later. SessionUnavailable when the vault folder cannot be looked up; BackupFailure for every
  // other failure, including a failed prune after the new backup was written.
  Result<void> write_backup(const SealedFile& sealed, const UtcInstant& time) override;
  // A backup named with no time it can read is told by its modification time.
  Result<std::vector<BackupEntry>> list_backups() override;
  // Never through a link.
  Result<LoadedVaultFile> read_backup(const std::string& name) override;

 private:
  std::shared_ptr<StoragePaths> paths_;
  std::shared_ptr<RandomSource> random_;
};

// The names in `folder` that count as backups, in listing order: regular files of their own (a link
// is none) whose name is_vault_backup_file_name accepts. None when there is no folder; BackupFailure
// when it cannot be listed.
Result<std::vector<std::string>> vault_backup_names_in(const std::filesystem::path& folder);

// Deletes the first backups in byte order of name until five remain. The names
// vault_backup_names_in gives count; everything else stays. BackupFailure when the folder cannot be
// listed or a delete fails (pruning stops there).
Result<void> prune_vault_backups(const std::filesystem::path& folder);

}  // namespace quillora
