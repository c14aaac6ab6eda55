#include "infrastructure/storage/vault_file_store.hpp"

#include <future>
#include <optional>
#include <system_error>

#include "domain/vault_envelope.hpp"

#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"

namespace quillora {
namespace {

// Above this size the digest is worked out on a helper thread; below it a thread costs more than
// the hashing.
constexpr std::size_t kDigestBesideTheDiskFrom = std::size_t{1} << 20;

// SHA-256 of a large vault costs milliseconds of CPU, which a helper thread spends while the saving
// thread waits on the disk. Without a thread to be had, it is worked out when asked for.
std::future<std::optional<StoragePaths::Digest>> digest_ahead(const SealedFile& sealed) {
  const auto digest = [&sealed] { return StoragePaths::digest_of(sealed); };
  if (sealed.size() >= kDigestBesideTheDiskFrom) {
    try {
      return std::async(std::launch::async, digest);
    } catch (const std::system_error&) {
    }
  }
  return std::async(std::launch::deferred, digest);
}

}  // namespace

Result<bool> VaultFileStore::exists() {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  return is_regular_file_at(*folder / kVaultFileName) || is_regular_file_at(*folder / kVaultBackupCopyName);
}

Result<SealedFile> VaultFileStore::load() {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  std::filesystem::path file = *folder / kVaultFileName;
  if (!is_regular_file_at(file)) {
    file = *folder / kVaultBackupCopyName;
    if (!is_regular_file_at(file)) return std::unexpected(AppError(AppErrorKind::VaultNotFound));
  }
  auto read = read_file_up_to(file, VAULT_FILE_MAX_BYTES);
  if (read.too_large) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
  if (!read.bytes) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  paths_->remember_vault_digest(*read.bytes);
  return std::move(*read.bytes);
}

Result<void> VaultFileStore::save(const SealedFile& sealed) {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  if (!create_private_directories(*folder)) return std::unexpected(AppError(AppErrorKind::StorageFailure));

  // Joined by the future's end on every path; only a save that succeeds stores the digest.
  auto digest = digest_ahead(sealed);
  const auto vault_file = *folder / kVaultFileName;
  if (is_regular_file_at(vault_file)) {
    // The previous version's bytes are on disk already: the `.bak` becomes a second name of the vault
    // file, which the rename below then replaces, so the two are separate files again once the save
    // is done. Where no link can be made the bytes are copied. Either way the `.bak` is replaced
    // atomically, so a crash never leaves a truncated previous version. A file past the cap is no
    // vault this program could open: the save fails rather than keep it as the previous version.
    if (link_or_copy_file_atomically(vault_file, *folder / kVaultBackupCopyName, VAULT_FILE_MAX_BYTES) !=
        FileCopy::Copied) {
      return std::unexpected(AppError(AppErrorKind::StorageFailure));
    }
  }
  // The digest is remembered the moment the new file is in place, so the watcher's check of this
  // rename already finds it, however long the folder flush takes.
  const auto remember = [&]() noexcept {
    try {
      if (const auto known = digest.get()) paths_->remember_digest(*known);
    } catch (...) {  // the digest could not be made: as with a failed hash, nothing is stored
    }
  };
  if (!write_file_atomically(vault_file, sealed, remember)) {
    return std::unexpected(AppError(AppErrorKind::StorageFailure));
  }
  return {};
}

}  // namespace quillora
