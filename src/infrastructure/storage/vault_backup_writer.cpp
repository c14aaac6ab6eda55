#include "infrastructure/storage/vault_backup_writer.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"

namespace quillora {

Result<void> VaultBackupWriter::write_backup(const SealedFile& sealed, const UtcInstant& time) {
  auto vault_dir = paths_->current_vault_dir();
  if (!vault_dir) return std::unexpected(vault_dir.error());
  const auto folder = *vault_dir / kBackupsFolderName;
  if (!create_private_directories(folder)) return std::unexpected(AppError(AppErrorKind::BackupFailure));

  const auto name = vault_backup_file_name(time, Uuid::new_v4(*random_));
  if (!write_file_atomically(folder / name, sealed)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return prune_vault_backups(folder);
}

Result<void> prune_vault_backups(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));

  std::vector<std::string> backups;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));
    std::string name = it->path().filename().string();
    if (is_vault_backup_file_name(name) && is_regular_file_at(it->path())) backups.push_back(std::move(name));
  }
  if (backups.size() <= kVaultBackupsKept) return {};

  // Byte order of names: for the names this program writes, time order, the oldest first.
  std::sort(backups.begin(), backups.end());
  const std::size_t excess = backups.size() - kVaultBackupsKept;
  for (std::size_t i = 0; i < excess; ++i) {
    // A file already gone (a backup written at the same moment pruned it) is no failure.
    std::filesystem::remove(folder / backups[i], error);
    if (error) {
      return std::unexpected(AppError(AppErrorKind::BackupFailure));
    }
  }
  return {};
}

}  // namespace quillora
