#include "infrastructure/crypto/crypto_transfer_cipher.hpp"

#include <array>
#include <optional>

#include "domain/transfer_envelope.hpp"
#include "domain/vault_key_material.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "support/base64.hpp"

namespace quillora {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::unexpected<AppError> invalid_file() { return std::unexpected(AppError(AppErrorKind::InvalidImportFile)); }
std::unexpected<AppError> export_failed() { return std::unexpected(AppError(AppErrorKind::DataExportFailed)); }

bool in_range(std::uint32_t value, std::uint32_t min, std::uint32_t max) { return value >= min && value <= max; }

// Every value a file can choose, tested before any key derivation. The bounds are the vault file's:
// they cap what a file can make an import spend on Argon2id (memory and time).
bool format_accepted(const PortableDataTransferHeader& header) {
  return header.magic == TRANSFER_MAGIC && header.format_version == TRANSFER_FORMAT_VERSION &&
         header.cipher == TRANSFER_CIPHER_ALGORITHM && header.kdf.algorithm == TRANSFER_KDF_ALGORITHM &&
         in_range(header.kdf.memory_cost_kib, KDF_MEMORY_KIB_MIN, KDF_MEMORY_KIB_MAX) &&
         in_range(header.kdf.iterations, KDF_ITERATIONS_MIN, KDF_ITERATIONS_MAX) &&
         in_range(header.kdf.parallelism, KDF_PARALLELISM_MIN, KDF_PARALLELISM_MAX);
}

std::optional<std::vector<std::uint8_t>> decode_exactly(std::string_view text, std::size_t length) {
  auto bytes = base64_decode(text);
  if (!bytes || bytes->size() != length) return std::nullopt;
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> CryptoTransferCipher::seal(std::string_view password, const SecretBytes& payload) {
  std::array<std::uint8_t, TRANSFER_SALT_LEN> salt{};
  random_.fill(salt);
  std::array<std::uint8_t, TRANSFER_NONCE_LEN> nonce{};
  random_.fill(nonce);
  // The export's own constants, never the vault's key parameters.
  auto key = derive_key_(password, salt, DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS, DEFAULT_KDF_PARALLELISM);
  if (!key) return export_failed();

  PortableDataTransferEnvelope envelope;
  PortableDataTransferHeader& header = envelope.header;
  header.magic = TRANSFER_MAGIC;
  header.format_version = TRANSFER_FORMAT_VERSION;
  header.kdf = {std::string(TRANSFER_KDF_ALGORITHM), DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS,
                DEFAULT_KDF_PARALLELISM, base64_encode(salt)};
  header.cipher = TRANSFER_CIPHER_ALGORITHM;
  header.nonce = base64_encode(nonce);

  const std::string aad = portable_header_aad(header);
  {
    const auto sealed = crypto::aes_256_gcm_seal(*key, nonce, bytes_of(aad), payload);
    if (!sealed) return export_failed();  // the key is wiped on the way out, as on every path
    envelope.ciphertext = base64_encode(*sealed);
  }
  std::string text = serialize_transfer_envelope(envelope);
  std::string().swap(envelope.ciphertext);  // one Base64 copy of a large export at a time
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

Result<SecretBytes> CryptoTransferCipher::open(std::string_view password, json::ByteSource& file) {
  auto reading = read_transfer_envelope(file);
  // The reader's diagnostic stays here: a wrong password and a damaged file read alike.
  if (!reading) return invalid_file();
  const PortableDataTransferHeader& header = reading->header;
  if (!format_accepted(header)) return invalid_file();
  const auto salt = decode_exactly(header.kdf.salt, TRANSFER_SALT_LEN);
  if (!salt) return invalid_file();
  const auto nonce = decode_exactly(header.nonce, TRANSFER_NONCE_LEN);
  if (!nonce) return invalid_file();
  const auto sealed = base64_decode(reading->ciphertext_text());
  if (!sealed) return invalid_file();
  // Nothing of the file is needed from here on: its ciphertext text goes before the derivation takes
  // its memory.
  reading->ciphertext = std::string_view();

  const auto key =
      derive_key_(password, *salt, header.kdf.memory_cost_kib, header.kdf.iterations, header.kdf.parallelism);
  if (!key) return invalid_file();
  // Rebuilt from the values read, so only a changed value, never the file's layout, fails the tag.
  const std::string aad = portable_header_aad(header);
  auto payload = crypto::aes_256_gcm_open(*key, *nonce, bytes_of(aad), *sealed);
  if (!payload) return invalid_file();
  return std::move(*payload);
}

}  // namespace quillora
