#include "infrastructure/storage/vault_backup_writer.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

namespace quillora {

namespace {

// The next instant a backup's name can tell apart from `time`: names carry microseconds.
UtcInstant later_by_a_microsecond(const UtcInstant& time) {
  const std::uint32_t micros = time.nanos / 1000 + 1;
  return micros == 1'000'000 ? UtcInstant{time.seconds + 1, 0} : UtcInstant{time.seconds, micros * 1000};
}

}  // namespace

Result<void> VaultBackupWriter::write_backup(const SealedFile& sealed, const UtcInstant& time) {
  auto vault_dir = paths_->current_vault_dir();
  if (!vault_dir) return std::unexpected(vault_dir.error());
  const auto folder = *vault_dir / kBackupsFolderName;
  if (!create_private_directories(folder)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  auto listed = vault_backup_names_in(folder);
  if (!listed) return std::unexpected(std::move(listed.error()));

  // Named after every backup already there, so that the names' order is the order the backups came
  // in, whatever this clock says: one stepped back, or another machine's running ahead, would
  // otherwise name the newest backup as an older one, and the next unlock would open that one.
  UtcInstant named{time.seconds, time.nanos / 1000 * 1000};  // as the name keeps it
  for (const std::string& name : *listed) {
    const auto earlier = vault_backup_time(name);
    if (earlier && *earlier >= named) named = later_by_a_microsecond(*earlier);
  }
  const auto name = vault_backup_file_name(named, Uuid::new_v4(*random_));
  if (!write_file_atomically(folder / name, sealed)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return prune_vault_backups(folder);
}

Result<std::vector<std::string>> vault_backup_names_in(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::string> backups;
  if (name_kind_at(folder).kind == NameKind::Nothing) return backups;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));
    std::string name = it->path().filename().string();
    if (is_vault_backup_file_name(name) && is_regular_file_at(it->path(), Links::NotFollowed)) {
      backups.push_back(std::move(name));
    }
  }
  return backups;
}

Result<std::vector<BackupEntry>> VaultBackupWriter::list_backups() {
  auto vault_dir = paths_->current_vault_dir();
  if (!vault_dir) return std::unexpected(vault_dir.error());
  const auto folder = *vault_dir / kBackupsFolderName;
  auto names = vault_backup_names_in(folder);
  if (!names) return std::unexpected(std::move(names.error()));
  // The order they came in (write_backup), the newest first: the order pruning keeps.
  std::sort(names->begin(), names->end(), std::greater<>());
  std::vector<BackupEntry> backups;
  for (std::string& name : *names) {
    std::optional<UtcInstant> saved_at = vault_backup_time(name);
    if (!saved_at) {
      const auto written = modification_time_at(folder / name);
      if (!written) continue;  // gone since the listing
      saved_at = UtcInstant{written->seconds, written->nanoseconds};
    }
    backups.push_back({std::move(name), *saved_at});
  }
  return backups;
}

Result<LoadedVaultFile> VaultBackupWriter::read_backup(const std::string& name) {
  auto vault_dir = paths_->current_vault_dir();
  if (!vault_dir) return std::unexpected(vault_dir.error());
  // Only a name of the listing's kind: never a path out of the folder.
  if (!is_vault_backup_file_name(name) || name.find('/') != std::string::npos) {
    return std::unexpected(AppError(AppErrorKind::BackupFailure));
  }
  auto read = read_sealed_file(*vault_dir / kBackupsFolderName / name, Links::NotFollowed);
  if (!read && read.error().kind() == AppErrorKind::StorageFailure) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return read;
}

Result<void> prune_vault_backups(const std::filesystem::path& folder) {
  auto listed = vault_backup_names_in(folder);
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
