#include "infrastructure/storage/vault_file_store.hpp"

#include <functional>
#include <future>
#include <optional>
#include <system_error>

#include "domain/vault_envelope.hpp"

#include "infrastructure/crypto/crypto_primitives.hpp"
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

// What the vault holds now, as load would read it, and what stands at the vault file's name.
struct HeldContent {
  NameLookup at_vault_file;
  // The digest of the vault file, or of the `.bak` when there is no vault file; nothing when neither
  // exists.
  std::optional<StoragePaths::Digest> digest;
  bool too_large = false;  // no vault this program wrote or read
};

// The digest of a vault file, hashed as it is read: reading a large vault whole would cost a fresh
// buffer of its size on every save.
struct DigestedFile {
  PiecewiseRead read;
  std::optional<StoragePaths::Digest> digest;  // set when the whole file was read and hashed
};

DigestedFile digest_file(const std::filesystem::path& file) {
  DigestedFile digested;
  crypto::Sha256Stream stream;
  digested.read = read_file_in_pieces(file, VAULT_FILE_MAX_BYTES,
                                      [&](std::span<const std::uint8_t> piece) { return stream.update(piece); });
  if (digested.read.complete) digested.digest = stream.finish();
  return digested;
}

Result<HeldContent> read_held_content(const std::filesystem::path& folder) {
  HeldContent held;
  const auto vault_file = folder / kVaultFileName;
  auto digested = digest_file(vault_file);
  // The name is looked at again right before the rename: the identity of the file read, or else of
  // whatever stands there (nothing, or a folder).
  held.at_vault_file = digested.read.identity ? NameLookup{digested.read.identity, false} : identity_at(vault_file);
  if (held.at_vault_file.failed) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  if (!digested.read.identity) {
    // A vault file that is there but cannot be opened is no reason to look at the `.bak`, as in load.
    if (is_regular_file_at(vault_file)) return std::unexpected(AppError(AppErrorKind::StorageFailure));
    const auto bak_file = folder / kVaultBackupCopyName;
    digested = digest_file(bak_file);
    if (!digested.read.identity) {
      if (is_regular_file_at(bak_file)) return std::unexpected(AppError(AppErrorKind::StorageFailure));
      return held;
    }
  }
  if (digested.read.too_large) {
    held.too_large = true;
    return held;
  }
  if (!digested.digest) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  held.digest = digested.digest;
  return held;
}

// Stores the digest worked out beside the write as the known content, run the moment the new file
// is in place.
std::function<void()> remember_when_placed(std::future<std::optional<StoragePaths::Digest>>& digest,
                                           StoragePaths& paths) {
  return [&digest, &paths]() noexcept {
    try {
      if (const auto written = digest.get()) paths.remember_digest(*written);
    } catch (...) {  // the digest could not be made: as with a failed hash, nothing is stored
    }
  };
}

// The answer of a write that `refused` names when something kept it from taking the vault's name.
Result<void> answer_of(FileWrite written, AppErrorKind refused) {
  switch (written) {
    case FileWrite::Written:
      return {};
    case FileWrite::Refused:
      return std::unexpected(AppError(refused));
    case FileWrite::Failed:
      break;
  }
  return std::unexpected(AppError(AppErrorKind::StorageFailure));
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
  // Before anything is touched, the `.bak` included: another program, machine or copy of this one
  // may have put its own content there since this program last read or wrote it.
  auto held = read_held_content(*folder);
  if (!held) return std::unexpected(std::move(held.error()));
  if (held->too_large) return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));
  auto known = paths_->holds_known_content(held->digest);
  if (!known) return std::unexpected(std::move(known.error()));
  if (!*known) return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));

  if (is_regular_file_at(vault_file)) {
    // The previous version's bytes are on disk already: the `.bak` becomes a second name of the vault
    // file, which the rename below then replaces, so the two are separate files again once the save
    // is done. Where no link can be made the bytes are copied. Either way the `.bak` is replaced
    // atomically, so a crash never leaves a truncated previous version.
    if (link_or_copy_file_atomically(vault_file, *folder / kVaultBackupCopyName, VAULT_FILE_MAX_BYTES) !=
        FileCopy::Copied) {
      return std::unexpected(AppError(AppErrorKind::StorageFailure));
    }
  }
  WriteConditions conditions;
  // The last look, once the new file is on disk: the name must still lead to the very file that was
  // compared (the `.bak`'s link changed only its link count), or to nothing if nothing was there.
  conditions.still_wanted = [&]() noexcept {
    if (before_last_look_) before_last_look_();
    const NameLookup now = identity_at(vault_file);
    return !now.failed && now.identity == held->at_vault_file.identity;
  };
  // The digest is remembered the moment the new file is in place, so the watcher's check of this
  // rename already finds it, however long the folder flush takes.
  conditions.after_rename = remember_when_placed(digest, *paths_);
  return answer_of(write_file_atomically(vault_file, sealed, conditions), AppErrorKind::VaultChangedExternally);
}

Result<void> VaultFileStore::create(const SealedFile& sealed) {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  if (!create_private_directories(*folder)) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  const auto vault_file = *folder / kVaultFileName;
  if (is_regular_file_at(vault_file) || is_regular_file_at(*folder / kVaultBackupCopyName)) {
    return std::unexpected(AppError(AppErrorKind::VaultAlreadyExists));
  }

  auto digest = digest_ahead(sealed);
  WriteConditions conditions;
  // Another copy of the program may create its vault at the same moment: whichever takes the name
  // first keeps it.
  conditions.placement = Placement::KeepExisting;
  conditions.after_rename = remember_when_placed(digest, *paths_);
  return answer_of(write_file_atomically(vault_file, sealed, conditions), AppErrorKind::VaultAlreadyExists);
}

}  // namespace quillora
