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
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/app_error.hpp"
#include "domain/utc_time.hpp"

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
};

// Asked by a write that finds nothing at the vault file's name, before its file would take the free
// name: whether the session writing may stand in for the missing file (it holds the newest content
// seen in the folder). No leaves the name free: VaultGoneAfterOutsideChange, nothing written. Runs on
// the writing thread; may block (it may read the copies beside the vault file).
using MayWriteAnew = std::function<bool()>;

// A file's bytes, handed over piece by piece and in order as they are read, so that a large one is
// never held whole.
using FilePieces = std::function<void(std::span<const std::uint8_t>)>;

// What the file system tells of a copy's file without reading it: which file it is, its size, and when
// its content and its status last changed. A change of the bytes changes the times, but only to the
// file system's timestamp granularity (two seconds on some): so a stamp stands for the bytes read with
// it only where it was `settled`, its last change lying far enough before it was taken that a later
// change cannot carry the same times. Nothing secret.
struct FileStamp {
  std::array<std::int64_t, 7> fields{};  // device, inode, size, then the two change times
  bool settled = false;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Asked once a copy's file is open, with its stamp, before any byte is read: true when the caller
// knows what those bytes hold already, which ends the read there, nothing handed over.
using KnownStamp = std::function<bool(const FileStamp&)>;

// A timestamped backup in the `backups` folder.
struct BackupEntry {
  std::string name;
  // The time its name carries (the clock of the machine that made it), to tell the person; it never
  // decides which copy is newer.
  UtcInstant saved_at;
};

class VaultRepository {
 public:
  virtual ~VaultRepository() = default;

  // True when `vault.quillora`, its `vault.quillora.bak` or a backup exists as a regular file: a vault
  // is there to sign in to, also with its file gone (the unlock opens a copy).
  virtual Result<bool> exists() = 0;

  // The bytes of `vault.quillora` and their version; the external-change watcher stays silent about
  // them, and a write by others that came before the read is settled (outside_write_pending). A file
  // that changes while it is read is read again. VaultNotFound when nothing has the
  // vault file's name (the copies beside it are read apart: load_previous_version, and the backups);
  // VaultNameDanglingLink, VaultNameFolder or VaultNameSpecialFile when something that is no regular
  // file has it; StorageFailure when reading fails; VaultCorrupted, before anything is read, when the
  // file is larger than any vault file can be (VAULT_FILE_MAX_BYTES).
  virtual Result<LoadedVaultFile> load() = 0;

  // The `.bak` when it is a regular file of its own (never read through a link): its bytes, their
  // version and when they were written (its modification time, to tell the person, never to weigh
  // it against another copy); nothing when there is none. StorageFailure, VaultCorrupted as for load.
  struct PreviousVersion {
    LoadedVaultFile file;
    UtcInstant saved_at;
  };
  virtual Result<std::optional<PreviousVersion>> load_previous_version() = 0;
  // The `.bak` handed to `take` in pieces as it is read, never held whole, unless `known` knows its
  // stamp: when its bytes were written, and the stamp they had throughout the read; nothing (and
  // nothing handed over) when there is none. StorageFailure also when it changed while it was read;
  // VaultCorrupted as for load, with nothing handed over.
  struct PreviousPieces {
    UtcInstant saved_at;
    FileStamp stamp;
  };
  virtual Result<std::optional<PreviousPieces>> read_previous_version(const KnownStamp& known, const FilePieces& take) = 0;

  // Replaces the vault file with `sealed`, but only while it still holds the content `expected`
  // stands for, the version the session last read or wrote: otherwise VaultChangedExternally, and
  // nothing is written, the `.bak` included. New times, a new file with the same bytes or the same
  // bytes written again are no change. Copies the vault file over the `.bak`, then replaces the vault
  // file in one step (temporary file, flush, rename). Where there is no vault file, nothing is there
  // to write over: once `may_write_anew` agrees (else VaultGoneAfterOutsideChange), `sealed` becomes
  // the vault file, taking the name only while nothing has it (a file that appears there meanwhile is
  // kept: VaultChangedExternally), and the `.bak` stays as it is. VaultNameDanglingLink,
  // VaultNameFolder, VaultNameSpecialFile when something that is no regular file has the name.
  // Answers the new version. StorageFailure on any other failure; a failure before the rename leaves
  // the previous vault file in place.
  virtual Result<VaultFileVersion> save(const SealedFile& sealed, const VaultFileVersion& expected,
                                        const MayWriteAnew& may_write_anew) = 0;

  // Writes the first vault file: `sealed` takes the vault file's name only while nothing has it, and
  // its version is answered. VaultAlreadyExists, with nothing written, when a vault file or a `.bak`
  // exists, also one that another program put there while this one was written; the VaultName errors
  // as for save; StorageFailure on any other failure.
  virtual Result<VaultFileVersion> create(const SealedFile& sealed) = 0;

  // Writes `sealed` as the vault file when, and only when, there is none (the `.bak` does not count)
  // and `may_write_anew` agrees (else VaultGoneAfterOutsideChange): it takes the name only while
  // nothing has it. Answers the new version, or nothing when a vault file is there, also one that
  // appeared meanwhile (nothing is written). The VaultName errors as for save; StorageFailure on
  // failure.
  virtual Result<std::optional<VaultFileVersion>> write_if_missing(const SealedFile& sealed,
                                                                   const MayWriteAnew& may_write_anew) = 0;

  // Deletes the `.bak` while it holds the content `expected` stands for; none, or one holding other
  // bytes, is left as it is and is no failure. StorageFailure.
  virtual Result<void> remove_previous_version(const VaultFileVersion& expected) = 0;

  // How many times the program has seen content at the vault file's name that it had neither read
  // nor written itself (the external-change watcher's findings), or a write by others there that
  // was gone before it could be read. Only ever grows; never blocks.
  virtual std::uint64_t outside_contents_seen() = 0;
  // Whether a write by others has reached the vault file's name that the program has not read since
  // (the watcher saw it come). The next read of the file settles it: a load takes in what it left; a
  // save's first look that finds the bytes last seen there (a same-bytes rewrite) leaves no change;
  // otherwise the watcher's check does, counting other bytes, or no file, in outside_contents_seen.
  // Never blocks.
  virtual bool outside_write_pending() = 0;
};

}  // namespace quillora
