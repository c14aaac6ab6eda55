#include "infrastructure/storage/vault_backup_writer.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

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

namespace {

// The names in `folder` that count as backups (regular files, links followed), in listing order.
Result<std::vector<std::string>> backup_names_in(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::string> backups;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));
    std::string name = it->path().filename().string();
    if (is_vault_backup_file_name(name) && is_regular_file_at(it->path())) backups.push_back(std::move(name));
  }
  return backups;
}

}  // namespace

Result<std::vector<BackupEntry>> VaultBackupWriter::list_backups() {
  auto vault_dir = paths_->current_vault_dir();
  if (!vault_dir) return std::unexpected(vault_dir.error());
  const auto folder = *vault_dir / kBackupsFolderName;
  if (name_kind_at(folder).kind == NameKind::Nothing) return std::vector<BackupEntry>();
  auto names = backup_names_in(folder);
  if (!names) return std::unexpected(std::move(names.error()));
  std::vector<BackupEntry> backups;
  for (std::string& name : *names) {
    const auto written = modification_time_at(folder / name);
    if (!written) continue;  // gone since the listing
    const UtcInstant arrived_at{written->seconds, written->nanoseconds};
    const UtcInstant saved_at = vault_backup_time(name).value_or(arrived_at);
    backups.push_back({std::move(name), saved_at, arrived_at});
  }
  std::sort(backups.begin(), backups.end(), [](const BackupEntry& a, const BackupEntry& b) {
    return a.saved_at != b.saved_at ? a.saved_at > b.saved_at : a.name > b.name;
  });
  return backups;
}

Result<LoadedVaultFile> VaultBackupWriter::read_backup(const std::string& name) {
  auto vault_dir = paths_->current_vault_dir();
  if (!vault_dir) return std::unexpected(vault_dir.error());
  // Only a name of the listing's kind: never a path out of the folder.
  if (!is_vault_backup_file_name(name) || name.find('/') != std::string::npos) {
    return std::unexpected(AppError(AppErrorKind::BackupFailure));
  }
  auto read = read_sealed_file(*vault_dir / kBackupsFolderName / name);
  if (!read && read.error().kind() == AppErrorKind::StorageFailure) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return read;
}

Result<void> prune_vault_backups(const std::filesystem::path& folder) {
  auto listed = backup_names_in(folder);
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<std::string>& backups = *listed;
  if (backups.size() <= kVaultBackupsKept) return {};

  // Byte order of names: for the names this program writes, time order, the oldest first.
  std::sort(backups.begin(), backups.end());
  const std::size_t excess = backups.size() - kVaultBackupsKept;
  std::error_code error;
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
