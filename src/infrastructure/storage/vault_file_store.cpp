#include "infrastructure/storage/vault_file_store.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "domain/vault_envelope.hpp"

#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/vault_backup_writer.hpp"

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

// The digest of a vault file, hashed as it is read: reading a large vault whole would cost a fresh
// buffer of its size on every save. `during_read` (a test's) runs once the first piece is taken, or
// at the end of a read that found nothing to take.
struct DigestedFile {
  PiecewiseRead read;
  std::optional<StoragePaths::Digest> digest;  // set when the whole file was read and hashed
};

DigestedFile digest_file(const std::filesystem::path& file, const std::function<void()>& during_read) {
  DigestedFile digested;
  crypto::Sha256Stream stream;
  bool first_piece = true;
  digested.read = read_file_in_pieces(file, VAULT_FILE_MAX_BYTES, [&](std::span<const std::uint8_t> piece) {
    const bool taken = stream.update(piece);
    if (std::exchange(first_piece, false) && during_read) during_read();
    return taken;
  });
  if (first_piece && digested.read.identity && during_read) during_read();
  if (digested.read.complete) digested.digest = stream.finish();
  return digested;
}

// How often one look reads the vault file at the most, and how long it lets a file that holds other
// content settle before it believes it: a writer that truncates the file and then writes it anew is
// seen halfway through by a read that falls between the two.
constexpr int kReadsPerLook = 5;
constexpr auto kSettle = std::chrono::milliseconds(20);

// What stands at the vault file's name, against the content a save expects there.
enum class Held { Expected, Other, TooLarge, Nothing, NotAFile };
struct Look {
  Held held = Held::Nothing;
  // The identity of the file whose content was compared (Expected, Other).
  std::optional<FileIdentity> identity;
  NameKind not_a_file = NameKind::Nothing;  // what stands at the name (NotAFile)
};

// Reads and hashes the vault file until a read holds still (the file kept its identity throughout)
// and finds the expected content, or finds other content in a file that does not move meanwhile; a
// few reads at the most. A file whose every read found the expected bytes while its identity moved
// (touched again and again) holds them: the identity it had when the last read ended is the one to
// look for. Otherwise, after the last read, it counts as other content.
Result<Look> look_at_vault_file(const std::filesystem::path& vault_file, const StoragePaths::Digest& expected,
                                const std::function<void()>& during_read) {
  for (int read = 1;; ++read) {
    const DigestedFile digested = digest_file(vault_file, during_read);
    const auto& opened_as = digested.read.identity;
    if (!opened_as) {
      const NameKindLookup at = name_kind_at(vault_file);
      // A vault file that is there but cannot be opened is no reason to take the name for free.
      if (at.failed || at.kind == NameKind::RegularFile) return std::unexpected(AppError(AppErrorKind::StorageFailure));
      if (at.kind == NameKind::Nothing) return Look{Held::Nothing, std::nullopt};
      return Look{Held::NotAFile, std::nullopt, at.kind};
    }
    if (digested.read.too_large) return Look{Held::TooLarge, opened_as};
    if (!digested.read.complete || !digested.digest) return std::unexpected(AppError(AppErrorKind::StorageFailure));
    const bool steady = digested.read.identity_at_end == opened_as;
    const bool last_read = read == kReadsPerLook;
    if (*digested.digest == expected && (steady || last_read)) {
      return Look{Held::Expected, digested.read.identity_at_end};
    }
    if (last_read) return Look{Held::Other, opened_as};
    // A read that the file changed under may mix two contents: read again.
    if (!steady) continue;
    if (identity_at(vault_file).identity != opened_as) continue;
    std::this_thread::sleep_for(kSettle);
    if (identity_at(vault_file).identity == opened_as) return Look{Held::Other, opened_as};
  }
}

// The save's last look, right before the rename, at what stands at the vault file's name now.
LastLook last_look(const std::filesystem::path& vault_file, const StoragePaths::Digest& expected,
                   const Look& first) noexcept {
  try {
    if (first.held == Held::Nothing) return LastLook::ProceedToAFreeName;
    std::optional<FileIdentity> compared = first.identity;
    for (int look = 0; look < kReadsPerLook; ++look) {
      const NameLookup now = identity_at(vault_file);
      if (now.failed) return LastLook::Refuse;
      // Gone since the first look: nothing is there to write over.
      if (!now.identity) return LastLook::ProceedToAFreeName;
      if (now.identity == compared) return LastLook::Proceed;
      if (first.held != Held::Expected) return LastLook::Refuse;
      // New times, a new file or a write in place: the content decides.
      const auto again = look_at_vault_file(vault_file, expected, {});
      if (!again) return LastLook::Refuse;
      if (again->held == Held::Nothing) return LastLook::ProceedToAFreeName;
      if (again->held != Held::Expected) return LastLook::Refuse;
      compared = again->identity;
    }
  } catch (...) {  // allocation failure while looking: nothing can be vouched for
  }
  return LastLook::Refuse;
}

// A write of the vault file: whether the new file took the name, and its version once it did.
struct PlacedFile {
  FileWrite written = FileWrite::Failed;
  std::optional<StoragePaths::Digest> digest;
};

// Writes `sealed` as the vault file with `placement`, asking `look` (when given) right before the
// rename. From that look until the new content is in place, the write is the program's own in flight
// for the watcher; the digest worked out beside the write (`digest`) is stored as seen the moment
// the file is in place, so the watcher's check of this rename already finds it, however long the
// folder flush takes.
PlacedFile place_vault_file(StoragePaths& paths, const std::filesystem::path& vault_file, const SealedFile& sealed,
                            std::future<std::optional<StoragePaths::Digest>>& digest, Placement placement,
                            const std::function<LastLook()>& look) {
  PlacedFile placed;
  StoragePaths::OwnWrite own(paths);
  WriteConditions conditions;
  conditions.placement = placement;
  conditions.still_wanted = [&]() noexcept {
    own.begin();
    return look ? look() : LastLook::Proceed;
  };
  conditions.after_rename = [&]() noexcept {
    try {
      placed.digest = digest.get();
    } catch (...) {  // the digest could not be made: as with a failed hash, nothing is stored
    }
    own.end(placed.digest);
  };
  placed.written = write_file_atomically(vault_file, sealed, conditions);
  return placed;
}

// The answer of a write that `refused` names when something kept it from taking the vault's name.
Result<VaultFileVersion> answer_of(const PlacedFile& placed, AppErrorKind refused) {
  switch (placed.written) {
    case FileWrite::Written:
      // In place, but with no digest to stand for it: the next save will find other content and
      // be refused, rather than pass for the session's own.
      if (!placed.digest) break;
      return VaultFileVersion{*placed.digest};
    case FileWrite::Refused:
      return std::unexpected(AppError(refused));
    case FileWrite::Failed:
      break;
  }
  return std::unexpected(AppError(AppErrorKind::StorageFailure));
}

// The refusal for something that is no regular file at the vault file's name: nothing can be read
// there, and a write would either fail (a folder) or put a file in place of the person's link or
// special file, leaving the vault it led to behind.
AppError not_a_file_error(NameKind kind) {
  switch (kind) {
    case NameKind::DanglingLink:
      return AppError(AppErrorKind::VaultNameDanglingLink);
    case NameKind::Folder:
      return AppError(AppErrorKind::VaultNameFolder);
    default:
      return AppError(AppErrorKind::VaultNameSpecialFile);
  }
}

// What stands at the vault file's name before a write that takes only a free name: nothing (go on),
// a regular file (`present`), or the refusal for anything else or a name that cannot be examined.
Result<bool> regular_file_present(const std::filesystem::path& vault_file) {
  const NameKindLookup at = name_kind_at(vault_file);
  if (at.failed) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  if (at.kind == NameKind::RegularFile) return true;
  if (at.kind != NameKind::Nothing) return std::unexpected(not_a_file_error(at.kind));
  return false;
}

}  // namespace

Result<LoadedVaultFile> read_sealed_file(const std::filesystem::path& file, Links links) {
  // A file written into while it is read (a sync client rewriting it in place) may give a mix of two
  // contents: it is read again until a read holds still. One that never does is handed on as read:
  // it does not open, and the caller says so.
  LimitedRead read;
  for (int attempt = 1;; ++attempt) {
    read = read_file_up_to(file, VAULT_FILE_MAX_BYTES, links);
    if (read.too_large) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    if (!read.bytes) return std::unexpected(AppError(AppErrorKind::StorageFailure));
    if (read.steady || attempt == kReadsPerLook) break;
  }
  const auto digest = StoragePaths::digest_of(*read.bytes);
  if (!digest) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  return LoadedVaultFile{std::move(*read.bytes), VaultFileVersion{*digest}};
}

namespace {

// How long before a stamp is taken the file's last change must lie for the stamp to stand for its
// bytes: more than the coarsest timestamp granularity of the file systems a vault folder may be on
// (two seconds for a FAT-formatted stick's modification times), so that a change after the stamp
// cannot carry the same times.
constexpr std::int64_t kSettledAfterSeconds = 3;

FileStamp stamp_of(const PiecewiseRead& read) {
  const FileIdentity& identity = *read.identity;
  FileStamp stamp;
  stamp.fields = {static_cast<std::int64_t>(identity.device), static_cast<std::int64_t>(identity.inode), identity.size,
                  identity.modified_seconds * 1'000'000'000 + identity.modified_nanoseconds,
                  read.changed.seconds, read.changed.nanoseconds, 0};
  // Times ahead of the clock (another machine's, kept by a sync client) settle nothing until the
  // clock has passed them.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t last_change = std::max(identity.modified_seconds, read.changed.seconds);
  stamp.settled = last_change + kSettledAfterSeconds < now;
  return stamp;
}

}  // namespace

Result<FileStamp> read_sealed_file_in_pieces(const std::filesystem::path& file, Links links, const KnownStamp& known,
                                             const FilePieces& take) {
  std::optional<FileStamp> stamp;
  bool is_known = false;
  const PiecewiseRead read = read_file_in_pieces(
      file, VAULT_FILE_MAX_BYTES,
      [&](std::span<const std::uint8_t> piece) {
        take(piece);
        return true;
      },
      links,
      [&](const PiecewiseRead& opened) noexcept {
        try {
          stamp = stamp_of(opened);
          is_known = known && known(*stamp);
        } catch (...) {  // nothing known: the file is read
        }
        return !is_known;
      });
  if (read.too_large) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
  if (read.stopped && is_known) return *stamp;
  if (!read.complete || !stamp || read.identity != read.identity_at_end || read.changed != read.changed_at_end) {
    return std::unexpected(AppError(AppErrorKind::StorageFailure));
  }
  return *stamp;
}

bool vault_or_copy_at(const std::filesystem::path& vault_dir) noexcept {
  if (is_regular_file_at(vault_dir / kVaultFileName) || is_regular_file_at(vault_dir / kVaultBackupCopyName, Links::NotFollowed)) {
    return true;
  }
  auto backups = vault_backup_names_in(vault_dir / kBackupsFolderName);
  return backups && !backups->empty();
}

Result<bool> VaultFileStore::exists() {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  return vault_or_copy_at(*folder);
}

Result<LoadedVaultFile> VaultFileStore::load() {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  const auto file = *folder / kVaultFileName;
  auto present = regular_file_present(file);
  if (!present) return std::unexpected(std::move(present.error()));
  if (!*present) return std::unexpected(AppError(AppErrorKind::VaultNotFound));
  const StoragePaths::ReadMark mark = paths_->begin_own_read();
  auto loaded = read_sealed_file(file);
  if (loaded) paths_->remember_own_read(mark, loaded->version.digest);
  return loaded;
}

Result<std::optional<VaultRepository::PreviousVersion>> VaultFileStore::load_previous_version() {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  const auto file = *folder / kVaultBackupCopyName;
  if (!is_regular_file_at(file, Links::NotFollowed)) return std::optional<PreviousVersion>();
  const auto written = modification_time_at(file);
  auto loaded = read_sealed_file(file, Links::NotFollowed);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!written) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  return std::optional<PreviousVersion>(PreviousVersion{std::move(*loaded), UtcInstant{written->seconds, written->nanoseconds}});
}

Result<void> VaultFileStore::remove_previous_version(const VaultFileVersion& expected) {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  const auto file = *folder / kVaultBackupCopyName;
  if (!is_regular_file_at(file, Links::NotFollowed)) return {};
  auto loaded = read_sealed_file(file, Links::NotFollowed);
  if (!loaded) {
    // Larger than any vault file: not the one the caller means.
    if (loaded.error().kind() == AppErrorKind::VaultCorrupted) return {};
    return std::unexpected(AppError(AppErrorKind::StorageFailure));
  }
  if (loaded->version != expected) return {};
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  return {};
}

Result<std::optional<VaultRepository::PreviousPieces>> VaultFileStore::read_previous_version(const KnownStamp& known,
                                                                                            const FilePieces& take) {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  const auto file = *folder / kVaultBackupCopyName;
  if (!is_regular_file_at(file, Links::NotFollowed)) return std::optional<PreviousPieces>();
  const auto written = modification_time_at(file);
  auto read = read_sealed_file_in_pieces(file, Links::NotFollowed, known, take);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!written) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  return std::optional<PreviousPieces>(PreviousPieces{UtcInstant{written->seconds, written->nanoseconds}, *read});
}

Result<VaultFileVersion> VaultFileStore::save(const SealedFile& sealed, const VaultFileVersion& expected,
                                              const MayWriteAnew& may_write_anew) {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  if (!create_private_directories(*folder)) return std::unexpected(AppError(AppErrorKind::StorageFailure));

  // Joined by the future's end on every path.
  auto digest = digest_ahead(sealed);
  const auto vault_file = *folder / kVaultFileName;
  // Before anything is touched, the `.bak` included: another program, machine, copy of this one or
  // another session may have put its own content there since this session last read or wrote it.
  // The `.bak` below takes whatever file has the name then, so that must still be the file compared.
  const StoragePaths::ReadMark mark = paths_->begin_own_read();
  Result<Look> first;
  for (int look = 1;; ++look) {
    first = look_at_vault_file(vault_file, expected.digest, during_first_look_);
    if (!first || first->held != Held::Expected || identity_at(vault_file).identity == first->identity) break;
    if (look == kReadsPerLook) return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));
  }
  if (!first) return std::unexpected(std::move(first.error()));
  if (first->held == Held::Other || first->held == Held::TooLarge) {
    return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));
  }
  if (first->held == Held::NotAFile) return std::unexpected(not_a_file_error(first->not_a_file));
  if (first->held == Held::Expected) paths_->settle_if_seen(mark, expected.digest);
  if (first->held == Held::Nothing && may_write_anew && !may_write_anew()) {
    return std::unexpected(AppError(AppErrorKind::VaultGoneAfterOutsideChange));
  }

  if (first->held == Held::Expected) {
    // The previous version's bytes are on disk already: the `.bak` becomes a second name of the vault
    // file, which the rename below then replaces, so the two are separate files again once the save
    // is done. Where no link can be made the bytes are copied. Either way the `.bak` is replaced
    // atomically, so a crash never leaves a truncated previous version. A vault file deleted since
    // the look leaves nothing to keep, and nothing to write over.
    if (link_or_copy_file_atomically(vault_file, *folder / kVaultBackupCopyName, VAULT_FILE_MAX_BYTES) !=
        FileCopy::Copied) {
      const NameLookup now = identity_at(vault_file);
      if (now.failed || now.identity) return std::unexpected(AppError(AppErrorKind::StorageFailure));
      first->held = Held::Nothing;
    }
  }
  // With no vault file there is nothing to write over: the new one takes the name only while
  // nothing has it.
  const Placement placement = first->held == Held::Nothing ? Placement::KeepExisting : Placement::Replace;
  const auto placed = place_vault_file(*paths_, vault_file, sealed, digest, placement, [&]() noexcept {
    if (before_last_look_) before_last_look_();
    return last_look(vault_file, expected.digest, *first);
  });
  return answer_of(placed, AppErrorKind::VaultChangedExternally);
}

Result<VaultFileVersion> VaultFileStore::create(const SealedFile& sealed) {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  if (!create_private_directories(*folder)) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  const auto vault_file = *folder / kVaultFileName;
  auto present = regular_file_present(vault_file);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present || is_regular_file_at(*folder / kVaultBackupCopyName)) {
    return std::unexpected(AppError(AppErrorKind::VaultAlreadyExists));
  }

  auto digest = digest_ahead(sealed);
  // Another copy of the program may create its vault at the same moment: whichever takes the name
  // first keeps it.
  const auto placed = place_vault_file(*paths_, vault_file, sealed, digest, Placement::KeepExisting, {});
  return answer_of(placed, AppErrorKind::VaultAlreadyExists);
}

Result<std::optional<VaultFileVersion>> VaultFileStore::write_if_missing(const SealedFile& sealed,
                                                                         const MayWriteAnew& may_write_anew) {
  auto folder = paths_->current_vault_dir();
  if (!folder) return std::unexpected(folder.error());
  if (!create_private_directories(*folder)) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  const auto vault_file = *folder / kVaultFileName;
  // An existing file is never written again: a rewrite of unchanged content would only wake every
  // other machine's sync.
  auto present = regular_file_present(vault_file);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present) return std::optional<VaultFileVersion>();
  if (may_write_anew && !may_write_anew()) return std::unexpected(AppError(AppErrorKind::VaultGoneAfterOutsideChange));

  auto digest = digest_ahead(sealed);
  const auto placed = place_vault_file(*paths_, vault_file, sealed, digest, Placement::KeepExisting, {});
  if (placed.written == FileWrite::Refused) return std::optional<VaultFileVersion>();
  auto version = answer_of(placed, AppErrorKind::StorageFailure);
  if (!version) return std::unexpected(std::move(version.error()));
  return std::optional<VaultFileVersion>(*version);
}

std::uint64_t VaultFileStore::outside_contents_seen() { return paths_->outside_contents_seen(); }

bool VaultFileStore::outside_write_pending() { return paths_->outside_write_pending(); }

}  // namespace quillora
