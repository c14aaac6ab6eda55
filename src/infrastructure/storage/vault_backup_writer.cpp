/*
 * Keeps backups as single files in a subfolder of the vault folder, which each operation looks up
 * anew. Methods that are handed a name check its form before a path built from it is used, so no
 * separator or ".." can lead elsewhere. Reading and deleting also refuse links, and new content is
 * written atomically. Storage failures of the shared file readers are turned into BackupFailure,
 * so callers can tell them from trouble with the vault file itself.
 */
#include "infrastructure/storage/vault_backup_writer.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

namespace quillora {
namespace {

// The backups folder of the current vault folder. Only names of the backups' form are looked up in
// it: never a path out of the folder.
Result<std::filesystem::path> backups_folder(const StoragePaths& paths) {
  auto vault_dir = paths.current_vault_dir();
  if (!vault_dir) return std::unexpected(vault_dir.error());
  return *vault_dir / kBackupsFolderName;
}

}  // namespace

Result<std::string> VaultBackupWriter::write_backup(const SealedFile& sealed, const UtcInstant& time) {
  auto folder = backups_folder(*paths_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The folder need not exist before the first backup, so it is made here; listing takes a missing
  // one as holding no backups.
  if (!create_private_directories(*folder)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  std::string name = vault_backup_file_name(time, Uuid::new_v4(*random_));
  if (!write_file_atomically(*folder / name, sealed)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return name;
}

// The names come in the order the directory yields them, which is unspecified; a caller that needs
// an order must sort.
Result<std::vector<std::string>> vault_backup_names_in(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::string> backups;
  // Asked first because opening a directory_iterator on a missing folder reports an error, which
  // would turn "no backups yet" into a failure.
  if (name_kind_at(folder).kind == NameKind::Nothing) return backups;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));
    std::string name = it->path().filename().string();
    // The name is tested first, so the file system is asked only about entries whose name fits.
    if (is_vault_backup_file_name(name) && is_regular_file_at(it->path(), Links::NotFollowed)) {
      backups.push_back(std::move(name));
    }
  }
  return backups;
}

Result<std::vector<BackupEntry>> VaultBackupWriter::list_backups() {
  auto folder = backups_folder(*paths_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto names = vault_backup_names_in(*folder);
  if (!names) return std::unexpected(std::move(names.error()));
  std::vector<BackupEntry> backups;
  backups.reserve(names->size());
  for (std::string& name : *names) {
    // The optional holds a value because vault_backup_names_in returns only names this same parser
    // accepted. The time must be read before the name is moved from in the next statement.
    const UtcInstant saved_at = *vault_backup_time(name);
    backups.push_back({std::move(name), saved_at});
  }
  return backups;
}

Result<LoadedVaultFile> VaultBackupWriter::read_backup(const std::string& name) {
  auto folder = backups_folder(*paths_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!is_vault_backup_file_name(name)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  auto read = read_sealed_file(*folder / name, Links::NotFollowed);
  // Other kinds pass through unchanged: a file above the vault size limit stays VaultCorrupted.
  if (!read && read.error().kind() == AppErrorKind::StorageFailure) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return read;
}

// When `known` accepts the file's stamp, reading stops and that stamp is returned. A file that
// changes during the read fails only at the end, after `take` has been given pieces, so on an
// error the caller must discard what it took.
Result<FileStamp> VaultBackupWriter::read_backup_in_pieces(const std::string& name, const KnownStamp& known,
                                                           const FilePieces& take) {
  auto folder = backups_folder(*paths_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!is_vault_backup_file_name(name)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  auto read = read_sealed_file_in_pieces(*folder / name, Links::NotFollowed, known, take);
  if (!read && read.error().kind() == AppErrorKind::StorageFailure) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return read;
}

Result<void> VaultBackupWriter::replace_backup(const std::string& name, const SealedFile& expected,
                                               const SealedFile& sealed) {
  // Replaces only what the caller last saw: a backup that is gone or holds other bytes gives
  // BackupFailure and stays as it is. This read also checks the form of the name, so the path
  // below needs no second check.
  auto read = read_backup(name);
  if (!read || read->bytes != expected) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  auto folder = backups_folder(*paths_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!write_file_atomically(*folder / name, sealed)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return {};
}

Result<void> VaultBackupWriter::remove_backup(const std::string& name) {
  auto folder = backups_folder(*paths_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!is_vault_backup_file_name(name)) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  // What stands at the name now may be the person's (a link, a folder): only a file of our own goes.
  const auto path = *folder / name;
  if (!is_regular_file_at(path, Links::NotFollowed)) {
    std::error_code error;
    // The link itself is examined, not its target, so a dangling link is refused instead of
    // passing for a missing file. A name with nothing at it counts as removed, which lets a
    // removal be repeated.
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    return std::unexpected(AppError(AppErrorKind::BackupFailure));
  }
  std::error_code error;
  // A file that vanishes after the check above sets no error here, so that too ends as success.
  std::filesystem::remove(path, error);
  if (error) return std::unexpected(AppError(AppErrorKind::BackupFailure));
  return {};
}

}  // namespace quillora
