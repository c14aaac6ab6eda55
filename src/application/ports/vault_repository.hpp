#pragma once
// The vault file and its previous version, in the current vault folder (local data folder or the
// hidden OneDrive folder, whichever the storage mode points at).
//
// A session reads or writes the vault file and keeps the version it got: a save replaces the file
// only while the file still holds that version's content, so nothing that another program, machine,
// copy of this program or another session put there since is written over.
//
// Thread safety: every operation may be called from any thread at once; the implementation takes its
// own locks. All may block on file I/O and may be called while the session lock is held.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "domain/app_error.hpp"

namespace quillora {

// The bytes of a sealed vault file. Ciphertext: not secret.
using SealedFile = std::vector<std::uint8_t>;

// The content of the vault file as a session last read or wrote it, by its SHA-256 digest. Only
// compared, never looked into.
struct VaultFileVersion {
  std::array<std::uint8_t, 32> digest{};
  friend bool operator==(const VaultFileVersion&, const VaultFileVersion&) = default;
};

struct LoadedVaultFile {
  SealedFile bytes;
  VaultFileVersion version;
  // The vault file was not there: these are the `.bak`'s bytes, one version older than the last save.
  bool from_bak = false;
};

class VaultRepository {
 public:
  virtual ~VaultRepository() = default;

  // True when `vault.quillora`, or else `vault.quillora.bak`, exists as a regular file.
  virtual Result<bool> exists() = 0;

  // The bytes of `vault.quillora`, or of the `.bak` when the vault file is not a regular file, and
  // their version; the external-change watcher stays silent about them. A file that changes while
  // it is read is read again. VaultNotFound when neither exists; StorageFailure when reading fails;
  // VaultCorrupted, before anything is read, when the file is larger than any vault file can be
  // (VAULT_FILE_MAX_BYTES).
  virtual Result<LoadedVaultFile> load() = 0;

  // Replaces the vault file with `sealed`, but only while it still holds the content `expected`
  // stands for, the version the session last read or wrote: otherwise VaultChangedExternally, and
  // nothing is written, the `.bak` included. New times, a new file with the same bytes or the same
  // bytes written again are no change. Copies the vault file over the `.bak`, then replaces the vault
  // file in one step (temporary file, flush, rename). Where there is no vault file, nothing is there
  // to write over: `sealed` becomes the vault file, taking the name only while nothing has it (a file
  // that appears there meanwhile is kept: VaultChangedExternally), and the `.bak` stays as it is.
  // Answers the new version. StorageFailure on any other failure; a failure before the rename leaves
  // the previous vault file in place.
  virtual Result<VaultFileVersion> save(const SealedFile& sealed, const VaultFileVersion& expected) = 0;

  // Writes the first vault file: `sealed` takes the vault file's name only while nothing has it, and
  // its version is answered. VaultAlreadyExists, with nothing written, when a vault file or a `.bak`
  // exists, also one that another program put there while this one was written; StorageFailure on
  // any other failure.
  virtual Result<VaultFileVersion> create(const SealedFile& sealed) = 0;

  // Writes `sealed` as the vault file when, and only when, there is none (the `.bak` does not count):
  // it takes the name only while nothing has it. Answers the new version, or nothing when a vault
  // file is there, also one that appeared meanwhile (nothing is written). StorageFailure on failure.
  virtual Result<std::optional<VaultFileVersion>> write_if_missing(const SealedFile& sealed) = 0;
};

}  // namespace quillora
