#pragma once
// The vault file `vault.quillora` and its previous version `vault.quillora.bak` in the current vault
// folder, which is looked up in the shared StoragePaths at every call.
//
// Thread safety: as the port promises; takes no lock of its own beyond the short locks of
// StoragePaths. Two saves at once each write their own temporary file; the first to rename wins and
// the other, finding the file changed by then, is refused. A save of a large vault hashes it on a
// helper thread while it waits on the disk; that thread has ended before the save returns.

#include <functional>
#include <memory>

#include "application/ports/vault_repository.hpp"
#include "infrastructure/storage/storage_paths.hpp"

namespace quillora {

class VaultFileStore final : public VaultRepository {
 public:
  // `before_last_look`, when given, runs in each save once the new file is on disk, right before the
  // vault file's name is looked at for the last time: tests change the file there.
  explicit VaultFileStore(std::shared_ptr<StoragePaths> paths, std::function<void()> before_last_look = {})
      : paths_(std::move(paths)), before_last_look_(std::move(before_last_look)) {}

  Result<bool> exists() override;
  // No fall-back to the `.bak` when the vault file exists but cannot be read: StorageFailure. A file
  // larger than VAULT_FILE_MAX_BYTES is not read at all: VaultCorrupted.
  Result<SealedFile> load() override;
  // Creates the vault folder (0700) when missing, reads what the vault holds now and compares it with
  // the known digest (VaultChangedExternally, nothing touched, when it differs; a vault file larger
  // than VAULT_FILE_MAX_BYTES is never the program's), replaces the `.bak` with the current vault
  // file, writes the new file and flushes it, and renames it over the vault file only if the name
  // still leads to the file that was compared, unchanged (else VaultChangedExternally; the `.bak`
  // then holds the compared content, unless the change was written into the vault file in place,
  // which the `.bak` shares until the rename). What remains open is the moment between that last
  // look and the rename, which no plain file system lets a program close.
  // The `.bak` is made a hard link of the current vault file where the file system allows, otherwise
  // a copy made without reading the vault file into memory; after a successful save it is a file of
  // its own either way. The file is 0600, the folder flushed after the rename.
  Result<void> save(const SealedFile& sealed) override;
  // The vault folder is created (0700) when missing; the file is written and flushed, then given the
  // vault file's name only while nothing has it.
  Result<void> create(const SealedFile& sealed) override;

 private:
  std::shared_ptr<StoragePaths> paths_;
  std::function<void()> before_last_look_;
};

}  // namespace quillora
