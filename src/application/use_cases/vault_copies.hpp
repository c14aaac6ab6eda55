#pragma once
// The copies of a vault, and the one thing their order decides.
//
// The vault file at its name is the vault. Beside it stand its `.bak` (the file as it was before the
// last save) and the timestamped backups, which other machines' sync clients bring in any order.
// Content that a key at hand opens has a rank (copy_order.hpp: a key nobody names as replaced, then
// the generation, then the content's digest), read from the copies themselves. The rank decides which
// copy opens where the vault file does not, and nothing more:
//
//  - Which copy opens (open). The vault file, where a key at hand opens it: a copy that no key at hand
//    opens changes nothing there. Otherwise the copy the order puts first among those the keys open,
//    unless the keys are retired: the vault file is under a key that no content they open names as
//    replaced, or, with nothing at the file's name, some copy of the vault is. A retired password
//    opens nothing: in OneDrive it is told that the master password was changed, in the local data
//    folder it is a wrong password. A newer-keyed vault file that no copy beside it stands for is
//    kept as a backup then, so that the retired password stays out if the file goes.
//  - What is kept before something replaces it (keep_content, keep_file). Content that no backup
//    holds (the same generation and content, under any key) is written as a backup first: the
//    session's own, sealed under its key at its own generation, before a reload takes in a file that
//    was written without reading it; a vault file the session cannot read, as it stands, before a
//    save replaces it. Only a backup holds anything: the vault file and its `.bak` are replaced by the
//    next save or sync. Each kept copy keeps its own rank, so it never opens in place of a newer copy.
//    Either answers the backup that holds it, written now or found, so that the person is told which
//    one it is. Every lock leaves its content in a backup under its key too.
//  - Which backups go (prune). Only a backup that a key at hand opens can go, and only where a backup
//    that stays holds what it holds: another copy of the same content (the same key, generation and
//    content), or content that was written from it (its lineage names it). The five newest backups by
//    the time in their names stay, and so does every content that no staying backup was written from:
//    a change kept apart stays until the person removes it. A backup no key at hand opens is never
//    removed and counts for nothing. One the call wrote (spared) makes what it holds stay, and goes
//    only as a twin (the same key, generation and content) of the copy kept: of twins, the oldest by
//    the time in its name, then the name, stays on every machine, mostly the one a notice named.
//    Every machine that reads the same copies keeps the same ones. A line of contents names the
//    contents its backups held however many saves lie between (lineage_after), so its later backup
//    stands for its earlier ones.
//  - What a change of the master password leaves (retire_key). Both keys are at hand: a copy under
//    the old one goes where a backup under the new one holds what it holds, and is sealed again under
//    the new one otherwise, so that the old password opens nothing that this machine keeps.
//
// A session is behind its folder (weigh) where a copy it opens ranks above the content it weighs
// copies against (its own, or what it passed over taking its file in), where the vault file is under
// a newer key, or, with nothing at the file's name, where a copy of the vault is, or a write by others
// came to the name since the session last read or wrote it. A session that is behind writes no vault
// file anew and changes no master password.
//
// Reading a copy costs a decryption, a digest and a checking read of the payload that builds no
// vault (VaultCipher::read_content): a copy read so is one that opens, and one that does not open is
// no vault, holds nothing and decides nothing. It is read in pieces, so the file is not held whole.
// What an authenticated copy holds is kept for the program's run by its file's stamp (FileStamp), and
// only where the stamp was settled, so that it stands for the same bytes: a copy changed since is read
// again. The copies are read side by side on the processor's cores.
//
// Thread safety: every method may be called from any thread at once; a KeyRing or a Survey belongs
// to the call that made it. Every method but the plain functions on a Survey may block on file I/O
// and may be called while the session lock is held; open and survey with `may_derive` derive keys
// and must not be.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "application/ports/sha256_hasher.hpp"
#include "application/ports/vault_backups.hpp"
#include "application/ports/vault_cipher.hpp"
#include "application/ports/vault_repository.hpp"
#include "application/use_cases/copy_order.hpp"
#include "application/use_cases/vault_records.hpp"
#include "application/use_cases/vault_session.hpp"
#include "support/clocks.hpp"

namespace quillora {

class VaultCopies {
 public:
  struct Ports {
    std::shared_ptr<VaultRepository> repository;
    std::shared_ptr<VaultBackups> backups;
    std::shared_ptr<VaultCipher> cipher;
    std::shared_ptr<const Sha256Hasher> hasher;
    std::shared_ptr<const UtcClock> utc_clock;  // names the backups kept
  };
  explicit VaultCopies(Ports ports) : ports_(std::move(ports)) {}
  VaultCopies(const VaultCopies&) = delete;
  VaultCopies& operator=(const VaultCopies&) = delete;

  // The keys a reader opens copies with: one it holds (a session's, quick unlock's stored key), or
  // those a typed password derives, each at most once for a salt and set of parameters. A key is
  // vouched for once a file opened under it (a held key always is): only then does what is known of a
  // copy under it stand for reading the copy. May be used by several threads of its call at once.
  class KeyRing {
   public:
    explicit KeyRing(const VaultKeyMaterial& held);
    // Holds `key` too, vouched for as a held key is.
    void hold(const VaultKeyMaterial& key);
    KeyRing(VaultCipher& cipher, std::string_view password) : cipher_(&cipher), password_(password) {}
    KeyRing(const KeyRing&) = delete;
    KeyRing& operator=(const KeyRing&) = delete;
    // The key that may open a file sealed under `id`: one held, one derived before, or one derived
    // now from `file` where `may_derive`. Null when there is none. The key stays while the ring lives.
    const VaultKeyMaterial* key_for(const VaultKeyId& id, const SealedFile& file, bool may_derive);
    // The key for `id` once a file opened under it, else null.
    const VaultKeyMaterial* vouched_for(const VaultKeyId& id);
    void vouch(const VaultKeyId& id);
    // The answer for a vault that no key at hand opens: a derivation's own failure (CryptoFailure),
    // else InvalidMasterPassword for a typed password and SyncReauthenticationRequired for a key held.
    AppError refusal() const;
    // The answer for keys that a newer master password retired: a typed password is told that the
    // master password was changed where the change can come from another machine (OneDrive), and is
    // a wrong password in the local data folder; a key held needs the password again.
    AppError retired(bool onedrive) const;
    // Whether the keys are a typed password's: a file its key does not open was sealed under another
    // password, not damaged.
    bool typed() const noexcept { return cipher_ != nullptr; }

   private:
    struct Tried {
      VaultKeyId id;
      std::optional<VaultKeyMaterial> key;
      bool vouched = false;
    };
    VaultCipher* cipher_ = nullptr;
    std::string_view password_;
    mutable std::mutex mutex_;
    std::deque<Tried> tried_;  // stable addresses
    std::optional<AppError> failure_;
  };

  // One copy of the vault (a backup, the `.bak`, or the vault file), as a reader placed it. Nothing
  // secret.
  struct CopyFacts {
    RestoredCopy place;       // which copy, with the time its name or file gives, to tell the person
    std::string backup_name;  // a backup's; empty otherwise
    VaultFileVersion sealed;  // its sealing (VaultCipher::sealing_of): which bytes it is
    enum class Reading : std::uint8_t { NotAVault, Unreadable, Readable } reading = Reading::NotAVault;
    AppError not_a_vault = AppError(AppErrorKind::VaultCorrupted);  // why it is none
    Uuid vault_id;                   // a vault file's, as its header names it
    VaultKeyId key;                  // the key it is sealed under
    CopyRank rank;                   // readable copies; rank.key_replaced once placed
    std::vector<KeySalt> names;      // readable copies: the keys their content names as replaced
    std::vector<ContentDigest> lineage;  // readable copies: the contents theirs was written from
    bool spared = false;  // written by the call that holds this survey: what it holds stays
    bool of(const Uuid& vault) const noexcept { return reading != Reading::NotAVault && vault_id == vault; }
    bool readable_of(const Uuid& vault) const noexcept { return reading == Reading::Readable && vault_id == vault; }
  };

  // The copies beside the vault file as one reader read them.
  struct Survey {
    std::vector<CopyFacts> copies;
    // Every key that a readable copy, or the reader's own content (place_keys), names as replaced.
    std::vector<KeySalt> named;
    // The backups could not be listed, or the `.bak` could not be read: a copy may be missing here.
    bool incomplete = false;
    // Names the keys the reader's own content and the readable copies name, and sets each readable
    // copy's key_replaced.
    void place_keys(std::span<const KeySalt> reader_named);
    // A copy of `vault` that no key at hand opens, under a key that nothing read names as replaced:
    // the master password was changed, and the keys at hand are retired. A copy under the salt of a
    // key at hand (`held`) or of a copy read is no newer key, whatever else its header says: a new key
    // always has a salt of its own.
    bool newer_key(const Uuid& vault, const KeySalt* held = nullptr) const;
    // Whether `file` (read as the vault file) is under such a key.
    bool newer_key_at_name(const CopyFacts& file, const Uuid& vault, const KeySalt& held) const;
    // Whether a backup of `file`'s vault is under `file`'s key: it keeps a password that key retired
    // out as `file` does, should `file` go.
    bool stands_for(const CopyFacts& file) const;
    // The highest generation among the readable copies of `vault`.
    std::uint64_t top_generation(const Uuid& vault) const;
    // Whether a backup holds the content `rank` of `vault` stands for (generation and content, any
    // key). It opens as it stands: it authenticated, and what it holds is content that opened.
    bool holds(const Uuid& vault, const CopyRank& rank) const { return holder(vault, rank) != nullptr; }
    // The backup that holds it, to name to the person: one under `key` where there is one (pruning
    // keeps such a copy before its twins under other keys), then the oldest by the time in its name,
    // then by name, so that it is the one a notice named before; null when none holds it.
    const CopyFacts* holder(const Uuid& vault, const CopyRank& rank, const KeySalt* key = nullptr) const;
    // Adds to `into` the contents of `vault` that a readable backup here holds.
    void add_backed_up(std::vector<ContentDigest>& into, const Uuid& vault) const;
    // The readable copy of `vault` (of any vault where null) that the order puts first.
    const CopyFacts* first(const Uuid* vault) const;
  };

  // Reads the copies beside the vault file (the backups, then the `.bak`), side by side. Blocks on
  // file I/O; derives keys only where `may_derive`.
  Survey survey(KeyRing& keys, bool may_derive);
  // Reads `file` as the copy at `place` with the keys at hand, deriving none.
  CopyFacts read(const LoadedVaultFile& file, const RestoredCopy& place, KeyRing& keys);

  // ---- Which copy opens ---------------------------------------------------------------------------
  struct Opened {
    OpenedVault opened;
    VaultFileStanding file;
    std::optional<RestoredCopy> restored_from;
  };
  // Opens the vault folder with the keys at hand, deriving each key at most once (see the header's
  // first rule). Refusals: the keys' retired() answer, with nothing opened; the file at the name
  // under the key of the copies that open (its own verifier refused it) is VaultCorrupted; otherwise
  // the refusals of opening the file; VaultNotFound when there is no copy, and the last copy's
  // VaultCorrupted or UnsupportedVaultVersion when none is a vault file. A file that opens ranks above
  // every copy for the session from then on (take_in), so that a person's restore of an older copy
  // stands. No key is taken as replaced unless content that opened names it.
  Result<Opened> open(KeyRing& keys, bool onedrive);
  // The standing of `vault`, just read from the vault file's name as `version`: the file is the vault,
  // so a copy in `survey` that ranks above it is passed over (no news to the session from then on),
  // and its next save goes above every generation there. The vault itself stays as it was read.
  // The contents the survey's backups hold are known to the session from then on (backed_up).
  VaultFileStanding take_in(const Vault& vault, const Survey& survey, const VaultFileVersion& version,
                            std::uint64_t outside_seen);

  // ---- Whether a session is behind ------------------------------------------------------------------
  // Whether `session` is behind its folder, and how: Rekeyed where `at_name` (other content read at the
  // vault file's name) or, where no file is at the name (`file_present` false), a copy in `survey` is
  // under a newer key; Changed where a copy in `survey` ranks above what the session weighs copies against, or, with no
  // file at the name, a write by others came since the session's last read or write (seen, or met by
  // a refused save), or the survey could not read every copy. Otherwise the session's own mark
  // (Unreadable after a reload that could not take the file in), or Current. What the copies say is
  // kept on the session: Rekeyed and Changed from a copy stay, and the generations seen raise its top.
  // REQUIRES: the session lock.
  FolderAhead weigh(VaultSession& session, const Survey& survey, const CopyFacts* at_name, bool file_present);
  // Whether a write by others reached the vault file's name since the session's last read or write.
  bool outside_write_since(const VaultSession& session) const;

  // ---- What is kept before something replaces it ----------------------------------------------------
  // Writes `sealed` (the session's content, of rank `held`) as a backup named now and adds it to
  // `survey`, placed as what it holds without reading it again and spared by the survey's pruning:
  // the backup's name and that time. BackupFailure.
  Result<BackupEntry> write_content(const SealedFile& sealed, const VaultSession& session, Survey& survey);
  // The session's content in a backup: the one in `survey` that holds it (Survey::holder), or one
  // written now. Seal or write failures.
  Result<BackupEntry> keep_content(const VaultSession& session, Survey& survey);
  // `file` as it stands in a backup: one in `survey` with its bytes (compared byte for byte), or one
  // written now and spared by the survey's pruning. BackupFailure.
  Result<BackupEntry> keep_file(const LoadedVaultFile& file, Survey& survey);

  // ---- Which backups go --------------------------------------------------------------------------
  // Deletes the backups in `survey` that keep no place (see the header): a backup its keys opened
  // goes only where one that stays holds the same content or was written from it. A backup the
  // survey did not read or could not open is left alone; one the survey spares goes only as a twin.
  // BackupFailure.
  Result<void> prune(const Survey& survey);

  // ---- A change of the master password -----------------------------------------------------------
  // Once the vault file and a backup (`written`, spared) are sealed under `new_key`, no copy this
  // folder keeps is left for `old_key` to open: in `survey` (read with both keys held), each backup
  // of `vault` under `old_key` goes where a backup under `new_key` holds its content or content
  // written from it, and is otherwise sealed again under `new_key` in place, under its own name, its
  // content (generation and lineage included) unchanged, so that it stays for what it holds; the
  // `.bak` under `old_key` goes where such a backup holds its content, its content sealed again into a
  // new backup first otherwise, and only while it still holds the bytes judged. Only the backups
  // named in `found` (those the
  // change found before it wrote its file) are judged so: one under the old key that came since was
  // written by another program after the change, stays as a copy no key at hand opens would, and is
  // left out of the pruning too. Then the backups are pruned. No key is derived. The first failure,
  // after every copy was tried.
  Result<void> retire_key(Survey& survey, const Uuid& vault, const VaultKeyMaterial& old_key,
                          const VaultKeyMaterial& new_key, std::span<const std::string> found);

 private:
  // What an authenticated copy held, by its file's settled stamp: what reading it again would give.
  struct KnownContent {
    Uuid vault_id;
    VaultKeyId key;
    SealedContent content;
    VaultFileVersion sealed;
  };
  void remember(const FileStamp& stamp, const CopyFacts& facts);
  // A copy's facts from what is known of the bytes `stamp` stands for, where a key vouched for opens
  // them; nothing otherwise.
  std::optional<CopyFacts> from_known(const FileStamp& stamp, const RestoredCopy& place, KeyRing& keys);
  // A copy's facts from its header and, under the key at hand, its content, as a reading found them.
  CopyFacts placed(const RestoredCopy& place, const VaultFileVersion& sealed, Result<SealedVaultHeader> header,
                   std::optional<Result<SealedContent>> content, KeyRing& keys);
  CopyFacts read_copy(const LoadedVaultFile& file, const RestoredCopy& place, KeyRing& keys, bool may_derive);
  // A copy read in pieces by `read_file` with the keys at hand, deriving none; nothing where it could
  // not be read so, for a whole reading to decide.
  using ReadPieces = std::function<Result<FileStamp>(const KnownStamp&, const FilePieces&)>;
  std::optional<CopyFacts> read_in_pieces(const RestoredCopy& place, KeyRing& keys, const ReadPieces& read_file);
  // The backup `entry` as a copy, from what is known of it or read; nothing when it cannot be read.
  std::optional<CopyFacts> read_backup(const BackupEntry& entry, KeyRing& keys, bool may_derive);
  // The `.bak` as a copy; nothing when there is none. The repository's failures.
  Result<std::optional<CopyFacts>> read_previous(KeyRing& keys, bool may_derive);
  // The vault in the copy `facts` was read from, opened under its key.
  Result<VaultOpenedWithKey> open_copy(const CopyFacts& facts, KeyRing& keys);

  Ports ports_;
  std::mutex known_mutex_;
  using StampKey = std::array<std::int64_t, 7>;
  std::map<StampKey, KnownContent> known_;
  std::deque<StampKey> known_order_;  // oldest first, to forget beyond a bound
};

}  // namespace quillora
