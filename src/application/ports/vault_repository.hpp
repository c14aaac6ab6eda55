#pragma once
// The vault file and its previous version, in the current vault folder (local data folder or the
// hidden OneDrive folder, whichever the storage mode points at).
//
// Thread safety: every operation may be called from any thread at once; the implementation takes its
// own locks. All may block on file I/O and may be called while the session lock is held.

#include <cstdint>
#include <vector>

#include "domain/app_error.hpp"

namespace quillora {

// The bytes of a sealed vault file. Ciphertext: not secret.
using SealedFile = std::vector<std::uint8_t>;

class VaultRepository {
 public:
  virtual ~VaultRepository() = default;

  // True when `vault.quillora`, or else `vault.quillora.bak`, exists as a regular file.
  virtual Result<bool> exists() = 0;

  // The bytes of `vault.quillora`, or of the `.bak` when the vault file is not a regular file; their
  // digest becomes the last known content, so the external-change watcher stays silent about them.
  // VaultNotFound when neither exists; StorageFailure when reading fails; VaultCorrupted, before
  // anything is read, when the file is larger than any vault file can be (VAULT_FILE_MAX_BYTES).
  virtual Result<SealedFile> load() = 0;

  // Replaces the vault's content with `sealed`, but only while the vault file still holds what this
  // program last read or wrote (by load, create or save; read as load reads: the `.bak` when there is
  // no vault file): otherwise VaultChangedExternally, and nothing is written, the `.bak` included.
  // Copies an existing vault file over the `.bak`, then replaces the vault file in one step
  // (temporary file, flush, rename) and remembers its digest. StorageFailure on any other failure; a
  // failure before the rename leaves the previous vault file in place.
  virtual Result<void> save(const SealedFile& sealed) = 0;

  // Writes the first vault file: `sealed` takes the vault file's name only while nothing has it, and
  // its digest is remembered. VaultAlreadyExists, with nothing written, when a vault file or a `.bak`
  // exists, also one that another program put there while this one was written; StorageFailure on
  // any other failure.
  virtual Result<void> create(const SealedFile& sealed) = 0;
};

}  // namespace quillora
