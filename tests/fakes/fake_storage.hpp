#pragma once
// In-memory vault folder: the vault file, its `.bak`, the backups and the storage mode, shared by the
// repository, backups, storage-locator and watcher fakes as the real adapters share the folder.

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <memory>
#include <optional>

#include "application/ports/external_change_watcher.hpp"
#include "application/ports/storage_locator.hpp"
#include "application/ports/vault_backups.hpp"
#include "application/ports/vault_repository.hpp"
#include "fakes/fake_port.hpp"

namespace quillora::testing {

struct FakeBackup {
  std::string name;
  UtcInstant time;  // the time its name carries
  SealedFile bytes;
};

struct FakeVaultFolder {
  std::mutex mutex;
  std::optional<SealedFile> vault_file;
  std::optional<SealedFile> bak_file;
  std::vector<FakeBackup> backups;  // in the order written
  int backups_named = 0;
  bool onedrive = false;
  // When the vault file's and the `.bak`'s contents were written, as the folder tells: by `now`.
  UtcInstant vault_written_at;
  UtcInstant bak_written_at;
  std::function<UtcInstant()> now = [] { return UtcInstant{}; };
  // Something that is no regular file stands at the vault file's name: the VaultName error it gives.
  std::optional<AppErrorKind> name_taken;
  // The watcher's findings of content the program had neither read nor written, and a write by
  // others it saw come that no read has settled yet.
  std::uint64_t outside_contents_seen = 0;
  bool outside_write_pending = false;

  // Another program's write of the vault file (a sync client, another machine): nothing the program
  // was told of.
  void put_vault_file(SealedFile bytes) {
    std::lock_guard lock(mutex);
    vault_file = std::move(bytes);
    vault_written_at = now();
  }
  // Another program's backup, as another machine's lock or change of the master password leaves it.
  void put_backup(SealedFile bytes) {
    std::lock_guard lock(mutex);
    add_backup(now(), std::move(bytes));
  }
  // REQUIRES: the mutex.
  std::string add_backup(const UtcInstant& time, SealedFile bytes) {
    std::string name = "backup-" + std::to_string(++backups_named);
    backups.push_back({name, time, std::move(bytes)});
    return name;
  }
};

// `bytes` handed over in small pieces, as a reading in pieces gets them.
inline void hand_over(const SealedFile& bytes, const FilePieces& take) {
  constexpr std::size_t kPiece = 7;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    take(std::span(bytes).subspan(at, std::min(kPiece, bytes.size() - at)));
  }
}

// The version the fake store gives a content: a cheap stand-in for its digest, different for
// different contents (almost surely), as the use cases need.
inline VaultFileVersion fake_version_of(const SealedFile& content) {
  VaultFileVersion version;
  std::uint64_t h = 1469598103934665603ull;
  for (auto b : content) h = (h ^ b) * 1099511628211ull;
  for (std::size_t i = 0; i < version.digest.size(); ++i) {
    h = (h ^ i) * 1099511628211ull;
    version.digest[i] = static_cast<std::uint8_t>(h >> 32);
  }
  return version;
}

// The stamp the fake folder gives a file: one of its bytes, as a real file system's change times stand
// for a change of them, and settled, as copies made seconds ago are.
inline FileStamp fake_stamp_of(const SealedFile& content) {
  const VaultFileVersion version = fake_version_of(content);
  FileStamp stamp;
  for (std::size_t i = 0; i < stamp.fields.size(); ++i) {
    std::int64_t field = 0;
    for (std::size_t b = 0; b < 4; ++b) field = (field << 8) | version.digest[(4 * i + b) % version.digest.size()];
    stamp.fields[i] = field;
  }
  stamp.settled = true;
  return stamp;
}

// `bytes` handed over in pieces unless `known` knows them by their stamp: the stamp.
inline FileStamp hand_over_unless_known(const SealedFile& bytes, const KnownStamp& known, const FilePieces& take) {
  const FileStamp stamp = fake_stamp_of(bytes);
  if (!known || !known(stamp)) hand_over(bytes, take);
  return stamp;
}

// Keeps the real store's promises: a save replaces only the content the session expects (a missing
// vault file is written anew once the session may stand in for it), `create` and `write_if_missing`
// take only a free name, nothing is read or written where something else has the name.
class FakeVaultRepository final : public VaultRepository, public FakePort {
 public:
  explicit FakeVaultRepository(std::shared_ptr<FakeVaultFolder> folder) : folder_(std::move(folder)) {}

  Result<bool> exists() override {
    if (auto error = enter("exists")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    return folder_->vault_file.has_value() || folder_->bak_file.has_value() || !folder_->backups.empty();
  }
  Result<LoadedVaultFile> load() override {
    if (auto error = enter("load")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (folder_->name_taken) return std::unexpected(AppError(*folder_->name_taken));
    if (!folder_->vault_file) return std::unexpected(AppError(AppErrorKind::VaultNotFound));
    folder_->outside_write_pending = false;  // read, and so settled
    return LoadedVaultFile{*folder_->vault_file, fake_version_of(*folder_->vault_file)};
  }
  Result<std::optional<PreviousVersion>> load_previous_version() override {
    if (auto error = enter("load_previous_version")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (!folder_->bak_file) return std::optional<PreviousVersion>();
    return std::optional<PreviousVersion>(
        PreviousVersion{{*folder_->bak_file, fake_version_of(*folder_->bak_file)}, folder_->bak_written_at});
  }
  Result<std::optional<PreviousPieces>> read_previous_version(const KnownStamp& known, const FilePieces& take) override {
    if (auto error = enter("read_previous_version")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (!folder_->bak_file) return std::optional<PreviousPieces>();
    const FileStamp stamp = hand_over_unless_known(*folder_->bak_file, known, take);
    return std::optional<PreviousPieces>(PreviousPieces{folder_->bak_written_at, stamp});
  }
  Result<VaultFileVersion> save(const SealedFile& sealed, const VaultFileVersion& expected,
                                const MayWriteAnew& may_write_anew) override {
    if (auto error = enter("save")) return std::unexpected(*error);
    {
      std::lock_guard lock(folder_->mutex);
      if (folder_->name_taken) return std::unexpected(AppError(*folder_->name_taken));
      if (folder_->vault_file) {
        if (fake_version_of(*folder_->vault_file) != expected) {
          return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));
        }
        // The first look found the content expected: a write by others before it left no change.
        folder_->outside_write_pending = false;
        folder_->bak_file = folder_->vault_file;
        folder_->bak_written_at = folder_->vault_written_at;
        write(sealed);
        return fake_version_of(sealed);
      }
    }
    return write_anew(sealed, may_write_anew);
  }
  Result<VaultFileVersion> create(const SealedFile& sealed) override {
    if (auto error = enter("create")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (folder_->name_taken) return std::unexpected(AppError(*folder_->name_taken));
    if (folder_->vault_file || folder_->bak_file) return std::unexpected(AppError(AppErrorKind::VaultAlreadyExists));
    write(sealed);
    return fake_version_of(sealed);
  }
  Result<std::optional<VaultFileVersion>> write_if_missing(const SealedFile& sealed,
                                                           const MayWriteAnew& may_write_anew) override {
    if (auto error = enter("write_if_missing")) return std::unexpected(*error);
    {
      std::lock_guard lock(folder_->mutex);
      if (folder_->name_taken) return std::unexpected(AppError(*folder_->name_taken));
      if (folder_->vault_file) return std::optional<VaultFileVersion>();
    }
    auto written = write_anew(sealed, may_write_anew);
    if (!written) return std::unexpected(std::move(written.error()));
    return std::optional<VaultFileVersion>(*written);
  }
  Result<void> remove_previous_version(const VaultFileVersion& expected) override {
    if (auto error = enter("remove_previous_version")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (folder_->bak_file && fake_version_of(*folder_->bak_file) == expected) folder_->bak_file.reset();
    return {};
  }
  std::uint64_t outside_contents_seen() override {
    std::lock_guard lock(folder_->mutex);
    return folder_->outside_contents_seen;
  }
  bool outside_write_pending() override {
    std::lock_guard lock(folder_->mutex);
    return folder_->outside_write_pending;
  }

 private:
  // REQUIRES: the folder's mutex.
  void write(const SealedFile& sealed) {
    folder_->vault_file = sealed;
    folder_->vault_written_at = folder_->now();
  }
  // The check runs without the folder's mutex: it reads the copies through the other fakes.
  Result<VaultFileVersion> write_anew(const SealedFile& sealed, const MayWriteAnew& may_write_anew) {
    if (may_write_anew && !may_write_anew()) return std::unexpected(AppError(AppErrorKind::VaultGoneAfterOutsideChange));
    std::lock_guard lock(folder_->mutex);
    // A file that appeared meanwhile is kept.
    if (folder_->vault_file) return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));
    write(sealed);
    return fake_version_of(sealed);
  }

  std::shared_ptr<FakeVaultFolder> folder_;
};

// Backups are named "backup-<n>", n counting the backups written to the folder.
class FakeVaultBackups final : public VaultBackups, public FakePort {
 public:
  explicit FakeVaultBackups(std::shared_ptr<FakeVaultFolder> folder) : folder_(std::move(folder)) {}

  Result<std::string> write_backup(const SealedFile& sealed, const UtcInstant& time) override {
    if (auto error = enter("write_backup")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    return folder_->add_backup(time, sealed);
  }
  // The newest written first, which the service must not go by.
  Result<std::vector<BackupEntry>> list_backups() override {
    if (auto error = enter("list_backups")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    std::vector<BackupEntry> listed;
    for (auto it = folder_->backups.rbegin(); it != folder_->backups.rend(); ++it) listed.push_back({it->name, it->time});
    return listed;
  }
  Result<LoadedVaultFile> read_backup(const std::string& name) override {
    if (auto error = enter("read_backup")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    const auto found = find(name);
    if (found == folder_->backups.end()) return std::unexpected(AppError(AppErrorKind::BackupFailure));
    return LoadedVaultFile{found->bytes, fake_version_of(found->bytes)};
  }
  Result<FileStamp> read_backup_in_pieces(const std::string& name, const KnownStamp& known, const FilePieces& take) override {
    if (auto error = enter("read_backup_in_pieces")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    const auto found = find(name);
    if (found == folder_->backups.end()) return std::unexpected(AppError(AppErrorKind::BackupFailure));
    return hand_over_unless_known(found->bytes, known, take);
  }
  Result<void> replace_backup(const std::string& name, const SealedFile& expected, const SealedFile& sealed) override {
    if (auto error = enter("replace_backup")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    const auto found = find(name);
    if (found == folder_->backups.end() || found->bytes != expected) return std::unexpected(AppError(AppErrorKind::BackupFailure));
    found->bytes = sealed;
    return {};
  }
  Result<void> remove_backup(const std::string& name) override {
    if (auto error = enter("remove_backup")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (const auto found = find(name); found != folder_->backups.end()) folder_->backups.erase(found);
    return {};
  }

 private:
  // REQUIRES: the folder's mutex.
  std::vector<FakeBackup>::iterator find(const std::string& name) {
    return std::ranges::find(folder_->backups, name, &FakeBackup::name);
  }

  std::shared_ptr<FakeVaultFolder> folder_;
};

class FakeStorageLocator final : public StorageLocator, public FakePort {
 public:
  explicit FakeStorageLocator(std::shared_ptr<FakeVaultFolder> folder) : folder_(std::move(folder)) {}

  Result<bool> is_onedrive_enabled() override {
    if (auto error = enter("is_onedrive_enabled")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    return folder_->onedrive;
  }
  Result<std::string> vault_path() override {
    if (auto error = enter("vault_path")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    return folder_->onedrive ? std::string("/onedrive/Documents/.quillora/vault.quillora")
                             : std::string("/data/vault.quillora");
  }
  OneDriveProbeResult probe_onedrive() override {
    enter("probe_onedrive");
    return probe;
  }
  Result<void> enable_onedrive() override { return set_mode("enable_onedrive", true); }
  Result<void> disable_onedrive() override { return set_mode("disable_onedrive", false); }
  Result<void> adopt_onedrive_vault() override { return set_mode("adopt_onedrive_vault", true); }
  Result<void> use_local_storage() override { return set_mode("use_local_storage", false); }

  OneDriveProbeResult probe;

 private:
  Result<void> set_mode(const std::string& operation, bool onedrive) {
    if (auto error = enter(operation)) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    folder_->onedrive = onedrive;
    return {};
  }
  std::shared_ptr<FakeVaultFolder> folder_;
};

class FakeExternalChangeWatcher final : public ExternalChangeWatcher, public FakePort {
 public:
  Result<void> start(const std::string& vault_path) override {
    if (auto error = enter("start")) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    watched = vault_path;
    return {};
  }
  void stop() override {
    enter("stop");
    std::lock_guard lock(mutex_);
    watched.reset();
  }
  bool running() const {
    std::lock_guard lock(mutex_);
    return watched.has_value();
  }

  std::optional<std::string> watched;
};

}  // namespace quillora::testing
