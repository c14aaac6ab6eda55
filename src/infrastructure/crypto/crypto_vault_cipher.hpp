#pragma once
// The vault cipher: Argon2id turns the master password into the vault key, an HMAC of a fixed label
// under the key (the key verifier) tells a wrong password from a damaged file before anything is
// decrypted, and AES-256-GCM seals the payload with the header's compact text as associated data, so
// no header value can change unnoticed.
//
// Every opening runs its checks in one fixed order and stops at the first failure; that order decides
// the error a damaged, foreign or re-keyed file gives, so keep it. Derived keys and decrypted payload
// bytes live in SecretBytes and the written payload text in a SecretString: every path that drops
// them, failures included, wipes them.
//
// Thread safety: no state of its own; any number of calls may run at once if the random source
// allows it (SystemRandomSource does). A failing random source throws RandomSourceFailure out of
// create and seal: fatal to the running job, never an AppError.

#include <span>
#include <string_view>

#include "application/ports/vault_cipher.hpp"
#include "support/random_source.hpp"

namespace quillora {

inline constexpr std::size_t VAULT_NONCE_LEN = 12;

struct DecryptedVault {
  Vault vault;
  bool migrated = false;  // normalisation changed it: the caller saves it again
};

// What both openings do with the decrypted payload bytes, in this order: read the payload
// (VaultCorrupted), check that it is the vault `header_vault_id` names (`other_vault`: the two
// openings answer a foreign payload differently), that its payload version is one this program
// reads (UnsupportedVaultVersion), then bring it to the current form (normalize_vault_payload).
Result<DecryptedVault> read_decrypted_vault(std::span<const std::uint8_t> plaintext, std::string_view header_vault_id,
                                            AppErrorKind other_vault);

class CryptoVaultCipher final : public VaultCipher {
 public:
  // `random` must outlive the cipher; it supplies every salt and nonce.
  explicit CryptoVaultCipher(RandomSource& random) : random_(random) {}

  // A fresh 16-byte salt, a key at 65536 KiB / 3 passes / 1 lane, and the vault sealed under it.
  // CryptoFailure; the new key is wiped on failure.
  Result<CreatedVaultFile> create(const Vault& vault, std::string_view password) override;
  // create's key alone: a fresh 16-byte salt and a key at 65536 KiB / 3 passes / 1 lane.
  // CryptoFailure.
  Result<VaultKeyMaterial> new_key(std::string_view password) override;

  // VaultCorrupted (unreadable, damaged or foreign file, parameters out of range), UnsupportedVaultVersion
  // (format version, algorithm names, payload version), InvalidMasterPassword (the verifier does not
  // match the derived key: checked before any decryption), CryptoFailure.
  Result<OpenedVault> open_with_password(const SealedFile& file, std::string_view password) override;

  // The vault under the key's own salt and parameters, written as they are, with a fresh nonce.
  // CryptoFailure.
  Result<SealedFile> seal(const Vault& vault, const VaultKeyMaterial& key) override;
  // seal's second half: the payload text `payload` of the vault `vault_id` (its UUID text), sealed
  // as it is and wiped once sealed. The fuzz targets seal mutated payloads through it. CryptoFailure.
  Result<SealedFile> reseal(const SealedFile& file, const VaultKeyMaterial& from, const VaultKeyMaterial& to) override;
  Result<SealedFile> seal_payload(std::string_view vault_id, SecretString payload, const VaultKeyMaterial& key);

  // No derivation. SyncReauthenticationRequired when the file's salt, parameters or verifier are not
  // the key's (re-keyed elsewhere); SyncVaultMismatch when the header names another vault than the
  // payload holds; otherwise as open_with_password.
  Result<VaultOpenedWithKey> open_with_key(const SealedFile& file, const VaultKeyMaterial& key) override;
  // open_with_key's checks and decryption, then the digest of the payload and its order members, read
  // as open_with_key reads the payload (read_vault_payload_order); UnsupportedVaultVersion for a
  // payload version out of 1 to 3.
  Result<SealedContent> read_content(const SealedFile& file, const VaultKeyMaterial& key) override;
  // The program's own layout (the header, then the ciphertext as a plain string, then nothing but the
  // closing brace) in pieces: the header's text up to the ciphertext (at most 64 KiB) is held, then
  // each piece of the Base64 is decoded, decrypted and digested, and its plaintext handed to the
  // order's reading (PayloadOrderReading), which gathers it and reads it once the ciphertext ends.
  // No more than a few pieces' worth of the file is held at once.
  std::unique_ptr<VaultFileReading> read_in_pieces(KeyAtHand key_at_hand) override;
  VaultFileVersion sealing_of(const SealedFile& file) override;

  // Derives a candidate key with the material's salt and parameters and compares verifiers; reads
  // no file. InvalidMasterPassword, CryptoFailure.
  Result<void> verify_password(const VaultKeyMaterial& key, std::string_view password) override;

  // The header checks of open_with_password, in its order, and the vault's id as the header names
  // it; VaultCorrupted also when that is no UUID text, or the nonce or the key verifier is not of
  // its length, so that a damaged header never passes for one sealed under a key nobody holds.
  Result<SealedVaultHeader> read_header(const SealedFile& file) override;
  // open_with_password's derivation alone: neither the verifier is checked nor anything decrypted.
  Result<VaultKeyMaterial> derive_key(const SealedFile& file, std::string_view password) override;

 private:
  RandomSource& random_;
};

}  // namespace quillora
