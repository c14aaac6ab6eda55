#pragma once
// The cryptography of the portable `.qz` transfer file: Argon2id turns the export password into a
// key, and AES-256-GCM seals the transfer package with the header's compact text as associated data,
// so no header value can change unnoticed. There is no key verifier: a wrong password and a damaged
// file are told apart by nobody, and both give InvalidImportFile.
//
// New files always use 65536 KiB, 3 passes and 1 lane, whatever the vault uses. Opening accepts any
// parameters inside the vault file's bounds, and tests every value of the header before deriving a
// key, so a foreign or damaged file costs no Argon2id run. Derived keys and decrypted bytes live in
// SecretBytes and are wiped on every path.
//
// Thread safety: no state of its own; any number of calls may run at once if the random source
// allows it (SystemRandomSource does). A failing random source throws RandomSourceFailure out of
// seal: fatal to the running job, never an AppError.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "application/ports/transfer_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "support/random_source.hpp"

namespace quillora {

inline constexpr std::size_t TRANSFER_SALT_LEN = 16;
inline constexpr std::size_t TRANSFER_NONCE_LEN = 12;

class CryptoTransferCipher final : public TransferCipher {
 public:
  // How the key is made from the password, a salt and the Argon2id parameters; derive_vault_key in
  // the program. Only the fuzz targets give another, so that a run spends no time in Argon2id.
  using KeyDerivation = Result<SecretBytes> (*)(std::string_view password, std::span<const std::uint8_t> salt,
                                                std::uint32_t memory_cost_kib, std::uint32_t iterations,
                                                std::uint32_t parallelism);

  // `random` must outlive the cipher; it supplies every salt and nonce.
  explicit CryptoTransferCipher(RandomSource& random, KeyDerivation derive_key = derive_vault_key)
      : random_(random), derive_key_(derive_key) {}

  // A fresh salt, then a fresh nonce; the key at the export's fixed parameters; the 16-line file.
  // DataExportFailed.
  Result<std::vector<std::uint8_t>> seal(std::string_view password, const SecretBytes& payload) override;

  // InvalidImportFile for every refusal: reading, form, values, Base64 texts, key derivation, tag. The
  // ciphertext text is released once decoded, before the key derivation takes its memory.
  Result<SecretBytes> open(std::string_view password, json::ByteSource& file) override;
  using TransferCipher::open;

 private:
  RandomSource& random_;
  KeyDerivation derive_key_;
};

}  // namespace quillora
