#pragma once
// In-memory vault folder: the vault file, its `.bak`, the backups and the storage mode, shared by the
// repository, backups, storage-locator and watcher fakes as the real adapters share the folder.

#include <map>
#include <memory>
#include <optional>

#include "application/ports/external_change_watcher.hpp"
#include "application/ports/storage_locator.hpp"
#include "application/ports/vault_backups.hpp"
#include "application/ports/vault_repository.hpp"
#include "fakes/fake_port.hpp"

namespace quillora::testing {

struct FakeVaultFolder {
  std::mutex mutex;
  std::optional<SealedFile> vault_file;
  std::optional<SealedFile> bak_file;
  std::vector<std::pair<UtcInstant, SealedFile>> backups;  // in the order written
  bool onedrive = false;
};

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

// Keeps the real store's promises: a save replaces only the content the session expects (a missing
// vault file is written anew), `create` and `write_if_missing` take only a free name.
class FakeVaultRepository final : public VaultRepository, public FakePort {
 public:
  explicit FakeVaultRepository(std::shared_ptr<FakeVaultFolder> folder) : folder_(std::move(folder)) {}

  Result<bool> exists() override {
    if (auto error = enter("exists")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    return folder_->vault_file.has_value() || folder_->bak_file.has_value();
  }
  Result<LoadedVaultFile> load() override {
    if (auto error = enter("load")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (folder_->vault_file) return LoadedVaultFile{*folder_->vault_file, fake_version_of(*folder_->vault_file), false};
    if (folder_->bak_file) return LoadedVaultFile{*folder_->bak_file, fake_version_of(*folder_->bak_file), true};
    return std::unexpected(AppError(AppErrorKind::VaultNotFound));
  }
  Result<VaultFileVersion> save(const SealedFile& sealed, const VaultFileVersion& expected) override {
    if (auto error = enter("save")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (folder_->vault_file) {
      if (fake_version_of(*folder_->vault_file) != expected) {
        return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));
      }
      folder_->bak_file = folder_->vault_file;
    }
    folder_->vault_file = sealed;
    return fake_version_of(sealed);
  }
  Result<VaultFileVersion> create(const SealedFile& sealed) override {
    if (auto error = enter("create")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (folder_->vault_file || folder_->bak_file) return std::unexpected(AppError(AppErrorKind::VaultAlreadyExists));
    folder_->vault_file = sealed;
    return fake_version_of(sealed);
  }
  Result<std::optional<VaultFileVersion>> write_if_missing(const SealedFile& sealed) override {
    if (auto error = enter("write_if_missing")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    if (folder_->vault_file) return std::optional<VaultFileVersion>();
    folder_->vault_file = sealed;
    return std::optional<VaultFileVersion>(fake_version_of(sealed));
  }

 private:
  std::shared_ptr<FakeVaultFolder> folder_;
};

class FakeVaultBackups final : public VaultBackups, public FakePort {
 public:
  explicit FakeVaultBackups(std::shared_ptr<FakeVaultFolder> folder) : folder_(std::move(folder)) {}

  Result<void> write_backup(const SealedFile& sealed, const UtcInstant& time) override {
    if (auto error = enter("write_backup")) return std::unexpected(*error);
    std::lock_guard lock(folder_->mutex);
    folder_->backups.emplace_back(time, sealed);
    if (folder_->backups.size() > 5) folder_->backups.erase(folder_->backups.begin());
    return {};
  }

 private:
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
