#pragma once
// The vault file `vault.quillora` and its previous version `vault.quillora.bak` in the current vault
// folder, which is looked up in the shared StoragePaths at every call.
//
// A version is the SHA-256 digest of the file's content. Content decides whether a save may replace
// the file; the file's identity (device, inode, size, modification time) only spares a second read
// where it has not moved.
//
// Thread safety: as the port promises; takes no lock of its own beyond the short locks of
// StoragePaths. Two saves at once each write their own temporary file; the first to rename wins and
// the other, finding other content by then, is refused. A save of a large vault hashes it on a
// helper thread while it waits on the disk; that thread has ended before the save returns.

#include <filesystem>
#include <functional>
#include <memory>

#include "application/ports/vault_repository.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/storage_paths.hpp"

namespace quillora {

// The sealed bytes of a vault file or a copy of it, and their version. A file whose identity moves
// while it is read is read again, a few times at the most. VaultCorrupted, before anything is read,
// for a file larger than VAULT_FILE_MAX_BYTES; StorageFailure when it is no regular file or cannot
// be read, also when it is a link and `links` says not to follow one (a copy).
Result<LoadedVaultFile> read_sealed_file(const std::filesystem::path& file, Links links = Links::Followed);
// The same file handed to `take` in pieces as it is read, never held whole, unless `known` knows its
// stamp as it is opened: the stamp the file had throughout. StorageFailure also when it changed while
// it was read (what was handed over is then no one file); VaultCorrupted, before anything is handed
// over, when it is larger than any vault file can be.
Result<FileStamp> read_sealed_file_in_pieces(const std::filesystem::path& file, Links links, const KnownStamp& known,
                                             const FilePieces& take);

// Whether `vault_dir` holds the vault file, its `.bak` or a backup: a vault that can be signed in
// to, even with its file gone. Copies count only as regular files of their own, never through a link.
bool vault_or_copy_at(const std::filesystem::path& vault_dir) noexcept;

class VaultFileStore final : public VaultRepository {
 public:
  // Two hooks for tests, which change the file there. `before_last_look` runs in each save once the
  // new file is on disk, right before the vault file's name is looked at for the last time.
  // `during_first_look` runs in each read of the vault file that a save makes before it touches
  // anything, once the first piece of the file has been read and before the read ends (at its end
  // when the file was empty).
  explicit VaultFileStore(std::shared_ptr<StoragePaths> paths, std::function<void()> before_last_look = {},
                          std::function<void()> during_first_look = {})
      : paths_(std::move(paths)),
        before_last_look_(std::move(before_last_look)),
        during_first_look_(std::move(during_first_look)) {}

  // vault_or_copy_at the current vault folder.
  Result<bool> exists() override;
  // No fall-back to the `.bak`: a vault file that exists but cannot be read is a StorageFailure, and
  // one that is missing VaultNotFound. A file larger than VAULT_FILE_MAX_BYTES is not read at all:
  // VaultCorrupted. A file whose identity moves while it is read is read again, a few times at the
  // most.
  Result<LoadedVaultFile> load() override;
  // Read as load reads, but never through a link, and not taken as the vault file's content for the
  // watcher.
  Result<std::optional<PreviousVersion>> load_previous_version() override;
  Result<std::optional<PreviousPieces>> read_previous_version(const KnownStamp& known, const FilePieces& take) override;
  // Creates the vault folder (0700) when missing, then the first look: hashes the vault file and
  // compares its content with `expected` (VaultChangedExternally, nothing touched, when it differs; a
  // vault file larger than VAULT_FILE_MAX_BYTES is never the program's). A read that the file changed
  // under is made again, and so is one that found other content while the file's identity moved
  // again within a short settle (a writer that truncates, then writes); a few times at the most, so a
  // file that really holds other content is refused at once. Then replaces the `.bak` with the
  // current vault file, writes the new file and flushes it, and takes the last look: the same
  // identity as the file compared means unchanged; another identity means hashing again and
  // comparing with `expected` (equal: the new identity is the one to look for). Only then the rename
  // (else VaultChangedExternally; the `.bak` then holds the compared content, unless the change was
  // written into the vault file in place, which the `.bak` shares until the rename). What remains
  // open is the moment between that last look and the rename, which no plain file system lets a
  // program close, and a same-size change written in place within the file system's timestamp
  // granularity of the compared state, which keeps its identity.
  // With no vault file at the first look (once `may_write_anew` agrees), or none at the last, the new
  // file takes the name only while nothing has it, and the `.bak` stays as it was. Something that is
  // no regular file at the name at the first look is never written over (the VaultName errors).
  // The `.bak` is made a hard link of the current vault file where the file system allows, otherwise
  // a copy made without reading the vault file into memory; after a successful save it is a file of
  // its own either way. The file is 0600, the folder flushed after the rename.
  Result<VaultFileVersion> save(const SealedFile& sealed, const VaultFileVersion& expected,
                                const MayWriteAnew& may_write_anew) override;
  // The vault folder is created (0700) when missing; the file is written and flushed, then given the
  // vault file's name only while nothing has it.
  Result<VaultFileVersion> create(const SealedFile& sealed) override;
  // The vault folder is created (0700) when missing.
  Result<std::optional<VaultFileVersion>> write_if_missing(const SealedFile& sealed,
                                                           const MayWriteAnew& may_write_anew) override;
  // Never through a link: only a `.bak` that is a regular file of its own goes.
  Result<void> remove_previous_version(const VaultFileVersion& expected) override;
  std::uint64_t outside_contents_seen() override;
  bool outside_write_pending() override;

 private:
  std::shared_ptr<StoragePaths> paths_;
  std::function<void()> before_last_look_;
  std::function<void()> during_first_look_;
};

}  // namespace quillora
