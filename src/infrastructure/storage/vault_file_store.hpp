#pragma once
// The vault file `vault.quillora` and its previous version `vault.quillora.bak` in the current vault
// folder, which is looked up in the shared StoragePaths at every call.
//
// Thread safety: as the port promises; takes no lock of its own beyond the short locks of
// StoragePaths. Two saves at once each write their own temporary file and the later rename wins. A
// save of a large vault hashes it on a helper thread while it waits on the disk; that thread has
// ended before the save returns.

#include <memory>

#include "application/ports/vault_repository.hpp"
#include "infrastructure/storage/storage_paths.hpp"

namespace quillora {

class VaultFileStore final : public VaultRepository {
 public:
  explicit VaultFileStore(std::shared_ptr<StoragePaths> paths) : paths_(std::move(paths)) {}

  Result<bool> exists() override;
  // No fall-back to the `.bak` when the vault file exists but cannot be read: StorageFailure. A file
  // larger than VAULT_FILE_MAX_BYTES is not read at all: VaultCorrupted.
  Result<SealedFile> load() override;
  // Creates the vault folder (0700) when missing, replaces the `.bak` with the current vault file,
  // then replaces the vault file atomically (file 0600, flushed, renamed, folder flushed). The `.bak`
  // is made a hard link of the current vault file where the file system allows, otherwise a copy made
  // without reading the vault file into memory; after a successful save it is a file of its own
  // either way. A current vault file larger than VAULT_FILE_MAX_BYTES is not kept and the save fails
  // with StorageFailure, the vault unchanged.
  Result<void> save(const SealedFile& sealed) override;

 private:
  std::shared_ptr<StoragePaths> paths_;
};

}  // namespace quillora
