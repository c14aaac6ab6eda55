#pragma once
// The vault file's cryptography: a master password becomes a key through Argon2id, a key verifier
// tells a wrong password from a damaged file, and AES-256-GCM seals the payload under the key with
// the header as associated data.
//
// Thread safety: stateless; may be called from any thread. create, new_key, open_with_password,
// verify_password and derive_key derive a key with Argon2id (about 64 MiB, noticeable time); the
// program runs at most two derivations at once, so one may first wait for another to end (and for
// nothing else).
// The session lock is never held around them: every other command would wait with it.
// Passwords are used as their UTF-8 bytes, unchanged, and never kept.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "application/ports/sha256_hasher.hpp"
#include "application/ports/vault_repository.hpp"
#include "domain/identifier.hpp"
#include "domain/vault.hpp"
#include "domain/vault_key_material.hpp"

namespace quillora {

struct CreatedVaultFile {
  SealedFile file;
  VaultKeyMaterial key;
};

// A vault opened with its master password. `migrated` says the payload changed while opening (an
// older version brought up to date, a history trimmed): the caller seals and saves it again.
struct OpenedVault {
  Vault vault;
  VaultKeyMaterial key;
  bool migrated = false;
};

// A vault opened with a key the session already holds.
struct VaultOpenedWithKey {
  Vault vault;
  bool migrated = false;
};

// What the order of a vault's copies reads of a vault file that a key opens, without the vault
// itself: which vault, its generation, the keys its content names as replaced, the SHA-256 of the
// payload text as sealed (equal to content_digest of the vault that was sealed) and the contents it
// was written from. Nothing secret.
struct SealedContent {
  Uuid vault_id;
  std::uint64_t generation = 0;
  std::vector<KeySalt> replaced_keys;
  Sha256Digest content{};
  std::vector<ContentDigest> lineage;  // the contents it was written from (Vault::lineage)
};

// What a vault file's clear header says of it: which vault, sealed under which key. Read without a
// key, and so not yet vouched for: opening checks it.
struct SealedVaultHeader {
  Uuid vault_id;
  VaultKeyId key;
};

// What reading a vault file in pieces found: what read_header answers of the whole file, and, under
// the key at hand for the header's key, what read_content answers (nothing without such a key). A
// file laid out otherwise than the program writes it (the ciphertext before the header, escapes in
// it, members after it) is read only whole: then nothing is answered but `whole_needed`.
struct PiecewiseContent {
  Result<SealedVaultHeader> header = std::unexpected(AppError(AppErrorKind::VaultCorrupted));
  std::optional<Result<SealedContent>> content;
  bool whole_needed = false;
  VaultFileVersion sealing;  // sealing_of the file, where it is not whole_needed
};

// A vault file read as it is handed over, piece by piece and in order, holding no more of the file
// than a piece (its decrypted payload is gathered, see read_in_pieces): for reading many large copies
// without holding any of their files whole.
// One reading, one thread.
class VaultFileReading {
 public:
  virtual ~VaultFileReading() = default;
  virtual void take(std::span<const std::uint8_t> piece) = 0;
  // After the last piece.
  virtual PiecewiseContent finish() = 0;
};

// The key at hand for a file sealed under `id`, or null: asked once, when the header has been read.
using KeyAtHand = std::function<const VaultKeyMaterial*(const VaultKeyId& id)>;

class VaultCipher {
 public:
  virtual ~VaultCipher() = default;

  // A new key (fresh salt, default Argon2id parameters) and the vault sealed under it.
  // CryptoFailure.
  virtual Result<CreatedVaultFile> create(const Vault& vault, std::string_view password) = 0;
  // A new key for `password`: a fresh salt and the default Argon2id parameters. CryptoFailure.
  virtual Result<VaultKeyMaterial> new_key(std::string_view password) = 0;
  // InvalidMasterPassword, VaultCorrupted (also for a file larger than VAULT_FILE_MAX_BYTES),
  // UnsupportedVaultVersion, CryptoFailure.
  virtual Result<OpenedVault> open_with_password(const SealedFile& file, std::string_view password) = 0;
  // The vault sealed under the key's own salt and parameters with a fresh nonce. CryptoFailure, also
  // when the file would be larger than VAULT_FILE_MAX_BYTES (it could never be opened).
  virtual Result<SealedFile> seal(const Vault& vault, const VaultKeyMaterial& key) = 0;
  // SyncReauthenticationRequired when the file was sealed under another key, SyncVaultMismatch when it
  // holds another vault, VaultCorrupted, UnsupportedVaultVersion, CryptoFailure.
  virtual Result<VaultOpenedWithKey> open_with_key(const SealedFile& file, const VaultKeyMaterial& key) = 0;
  // InvalidMasterPassword when `password` does not derive the key. CryptoFailure.
  virtual Result<void> verify_password(const VaultKeyMaterial& key, std::string_view password) = 0;
  // What the order of copies needs of `file`, read under `key` as open_with_key reads it but without
  // making the vault of its payload: it refuses exactly what open_with_key refuses, with the same
  // error (the same checks in the same order, every value of the payload judged, records inside
  // included). The decrypted payload is wiped before this answers. Costs a decryption, a digest and a
  // reading of the payload that judges it whole but keeps none of its texts and builds no vault; no
  // key derivation.
  virtual Result<SealedContent> read_content(const SealedFile& file, const VaultKeyMaterial& key) = 0;
  // The same reading, with the same refusals, of a file handed over in pieces (VaultFileReading): no
  // derivation, the key coming from `key_at_hand` (where it gives none, the file is only placed and
  // its sealing told, which costs little more than reading it). Under a key, the decrypted payload is
  // gathered as it comes (wiped when the reading is released) and read once the file is in, so it is
  // held whole for a while, but never the file.
  virtual std::unique_ptr<VaultFileReading> read_in_pieces(KeyAtHand key_at_hand) = 0;
  // The payload `file` holds under `from`, refused as read_content refuses it, sealed under `to` as it
  // stands, byte for byte, with a fresh nonce: the same content (its digest, generation and lineage)
  // under another key. No key derivation. CryptoFailure also as seal answers it.
  virtual Result<SealedFile> reseal(const SealedFile& file, const VaultKeyMaterial& from, const VaultKeyMaterial& to) = 0;
  // Which sealing `file` holds: for a file of the program's layout, the digest of its header as
  // written, of the end of its ciphertext (the tag, which under the key authenticates all of it, and a
  // fresh nonce make every sealing's its own) and of its length, so that it is told without hashing
  // the whole file; for any other file, the digest of all its bytes. Two files with one sealing hold
  // the same bytes only where a key authenticated both: one changed in its middle keeps its sealing,
  // so a match is compared byte for byte before it stands for anything. Nothing secret; no key needed.
  virtual VaultFileVersion sealing_of(const SealedFile& file) = 0;
  // The header of a vault file, without a derivation. VaultCorrupted, UnsupportedVaultVersion as
  // open_with_password answers them before it derives.
  virtual Result<SealedVaultHeader> read_header(const SealedFile& file) = 0;
  // The key `password` derives with the file's salt and parameters, without looking at its key
  // verifier: open_with_key checks each file's, so one damaged copy says nothing of the others under
  // the same key, and a wrong password is told by every file (SyncReauthenticationRequired).
  // VaultCorrupted, UnsupportedVaultVersion, CryptoFailure.
  virtual Result<VaultKeyMaterial> derive_key(const SealedFile& file, std::string_view password) = 0;
};

}  // namespace quillora
