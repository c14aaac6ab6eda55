#include "infrastructure/storage/storage_paths.hpp"

#include <algorithm>
#include <utility>

#include "domain/vault_envelope.hpp"

#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/data_folder.hpp"
#include "infrastructure/storage/onedrive_folder.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/sync_location_file.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

namespace quillora {
namespace {

StorageMode read_storage_mode(const std::filesystem::path& sync_location_path) {
  const auto bytes = read_whole_file(sync_location_path);
  if (!bytes) return StorageMode::Local;
  return read_sync_location(*bytes).value_or(StorageMode::Local);
}

}  // namespace

StoragePaths::StoragePaths(std::filesystem::path data_dir, std::filesystem::path vault_dir, StorageMode mode)
    : data_dir_(std::move(data_dir)),
      sync_location_path_(data_dir_ / kSyncLocationFileName),
      vault_dir_(std::move(vault_dir)),
      mode_(mode) {}

Result<std::shared_ptr<StoragePaths>> StoragePaths::create(std::filesystem::path data_dir,
                                                           const Environment& environment) {
  if (auto opened = open_data_dir(data_dir); !opened) return std::unexpected(std::move(opened.error()));

  std::filesystem::path vault_dir = data_dir;
  StorageMode mode = StorageMode::Local;
  if (read_storage_mode(data_dir / kSyncLocationFileName) == StorageMode::OneDrive) {
    // A OneDrive folder without the vault (not synced yet, or another account) falls back to local
    // for this run only: the file keeps saying oneDrive and the next start looks again. One that holds
    // only the vault's copies, its file gone, is the vault's: the unlock opens the newest copy.
    if (auto folder = find_onedrive_vault_folder(environment); folder && vault_or_copy_at(*folder)) {
      vault_dir = std::move(*folder);
      mode = StorageMode::OneDrive;
    }
  }

  std::shared_ptr<StoragePaths> paths(new StoragePaths(std::move(data_dir), std::move(vault_dir), mode));
  paths->refresh_seen_digest();
  return paths;
}

Result<std::filesystem::path> StoragePaths::current_vault_dir() const {
  auto guard = vault_dir_mutex_.lock();
  if (guard.poisoned()) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
  return vault_dir_;
}

Result<StorageMode> StoragePaths::mode() const {
  auto guard = mode_mutex_.lock();
  if (guard.poisoned()) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
  return mode_;
}

Result<void> StoragePaths::persist_storage_location(StorageMode mode, const std::filesystem::path& vault_dir) {
  // Written atomically: a truncated file would silently send the next start to local storage while
  // the vault sits in OneDrive.
  const std::string text = write_sync_location(mode);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!write_file_atomically(sync_location_path_, std::span(bytes, text.size()))) {
    return std::unexpected(AppError(AppErrorKind::StorageFailure));
  }
  {
    auto guard = vault_dir_mutex_.lock();
    if (guard.poisoned()) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
    vault_dir_ = vault_dir;
  }
  {
    auto guard = mode_mutex_.lock();
    if (guard.poisoned()) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
    mode_ = mode;
  }
  // Only as seen: a moved file keeps the content its session knows, and a save checks it against
  // that; a file the program has not read yet (one taken over in OneDrive) is read before any save.
  refresh_seen_digest();
  return {};
}

void StoragePaths::refresh_seen_digest() {
  auto folder = current_vault_dir();
  if (!folder) return;
  // A file too large to be a vault is never read whole; no vault of it is open either.
  auto read = read_file_up_to(*folder / kVaultFileName, VAULT_FILE_MAX_BYTES);
  if (!read.bytes) return;
  const auto digest = digest_of(*read.bytes);
  if (!digest) return;
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return;
  last_seen_digest_ = *digest;
  ++own_generation_;
}

// Plain SHA-256 of the whole file, no salt and no key: it only tells one content from another.
std::optional<StoragePaths::Digest> StoragePaths::digest_of(std::span<const std::uint8_t> vault_file) {
  return crypto::sha256(vault_file);
}

StoragePaths::ReadMark StoragePaths::begin_own_read() const {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return {};
  return {outside_writes_noted_};
}

void StoragePaths::remember_own_read(const ReadMark& mark, const Digest& digest) {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return;
  last_seen_digest_ = digest;
  ++own_generation_;
  outside_writes_settled_ = std::max(outside_writes_settled_, mark.noted);
}

void StoragePaths::settle_if_seen(const ReadMark& mark, const Digest& digest) {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned() || last_seen_digest_ != digest) return;
  outside_writes_settled_ = std::max(outside_writes_settled_, mark.noted);
}

void StoragePaths::OwnWrite::begin() noexcept {
  if (begun_) return;
  begun_ = true;
  auto guard = paths_.seen_mutex_.lock();
  if (guard.poisoned()) return;
  ++paths_.own_writes_in_flight_;
  ++paths_.own_generation_;
  // Counted before the rename, so that the watcher never reads its arrival ahead of the count.
  ++paths_.own_arrivals_;
}

void StoragePaths::OwnWrite::end(const std::optional<Digest>& placed) noexcept {
  if (!begun_ || ended_) return;
  ended_ = true;
  auto guard = paths_.seen_mutex_.lock();
  if (guard.poisoned()) return;
  if (placed) {
    paths_.last_seen_digest_ = *placed;
  } else {
    // Nothing of the program's own took the name (or nothing of it can be vouched for): a file seen
    // coming there meanwhile was somebody else's.
    if (paths_.own_arrivals_ > 0) --paths_.own_arrivals_;  // none when a watch began meanwhile
    paths_.weigh_arrivals();
  }
  --paths_.own_writes_in_flight_;
  ++paths_.own_generation_;
}

void StoragePaths::begin_watch() {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return;
  own_arrivals_ = 0;
  arrivals_seen_ = 0;
}

void StoragePaths::note_name_events(std::uint64_t arrivals, bool written_in_place, bool lost) {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return;
  if (lost) {
    arrivals_seen_ = own_arrivals_;
    return;
  }
  arrivals_seen_ += arrivals;
  if (written_in_place) ++outside_writes_noted_;
  weigh_arrivals();
}

void StoragePaths::weigh_arrivals() {
  if (arrivals_seen_ <= own_arrivals_) return;
  ++outside_writes_noted_;
  arrivals_seen_ = own_arrivals_;
}

StoragePaths::CheckMark StoragePaths::begin_check() const {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return {};
  return {own_generation_, own_writes_in_flight_ == 0, outside_writes_noted_};
}

StoragePaths::CheckOutcome StoragePaths::end_check(const CheckMark& mark, const std::optional<Digest>& content) {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return CheckOutcome::Changed;
  // What was read may be older than what the program remembered meanwhile, or be its own write
  // before the digest of it was stored: only a later check can tell.
  if (!mark.quiet || own_writes_in_flight_ != 0 || own_generation_ != mark.generation) {
    return CheckOutcome::Inconclusive;
  }
  // The writes noted before the read are read now, or gone: either way no longer waiting. One noted
  // since stays for the next check, which its event has already asked for.
  const bool noted = mark.noted > outside_writes_settled_;
  outside_writes_settled_ = std::max(outside_writes_settled_, mark.noted);
  if (!content) {
    // Gone before it could be read, the write by others still happened.
    if (noted) ++outside_contents_seen_;
    return CheckOutcome::Changed;
  }
  if (last_seen_digest_ == content) return CheckOutcome::Unchanged;
  last_seen_digest_ = *content;
  ++outside_contents_seen_;
  return CheckOutcome::Changed;
}

std::uint64_t StoragePaths::outside_contents_seen() const {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return 0;
  return outside_contents_seen_;
}

std::uint64_t StoragePaths::outside_writes_noted() const {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return 0;
  return outside_writes_noted_;
}

bool StoragePaths::outside_write_pending() const {
  auto guard = seen_mutex_.lock();
  if (guard.poisoned()) return true;
  return outside_writes_noted_ > outside_writes_settled_;
}

}  // namespace quillora
