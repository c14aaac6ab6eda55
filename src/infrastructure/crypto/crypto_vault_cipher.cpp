#include "infrastructure/crypto/crypto_vault_cipher.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "domain/payload_codec.hpp"
#include "domain/payload_normalization.hpp"
#include "domain/vault_envelope.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "support/base64.hpp"
#include "support/secret_buffer.hpp"

namespace quillora {
namespace {

using Nonce = std::array<std::uint8_t, VAULT_NONCE_LEN>;

std::unexpected<AppError> fail(AppErrorKind kind) { return std::unexpected(AppError(kind)); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<Nonce> decode_nonce(std::string_view text) {
  const auto bytes = base64_decode(text);
  if (!bytes || bytes->size() != VAULT_NONCE_LEN) return fail(AppErrorKind::VaultCorrupted);
  Nonce nonce{};
  std::copy(bytes->begin(), bytes->end(), nonce.begin());
  return nonce;
}

bool in_range(std::uint32_t value, std::uint32_t min, std::uint32_t max) { return value >= min && value <= max; }

// What both openings check first, in this order, before any key is touched.
struct CheckedHeader {
  VaultEnvelopeReading envelope;  // its ciphertext text may be a view into the file's bytes
  std::vector<std::uint8_t> salt;
};

Result<CheckedHeader> read_checked_header(std::span<const std::uint8_t> file) {
  if (file.size() > VAULT_FILE_MAX_BYTES) return fail(AppErrorKind::VaultCorrupted);
  auto envelope = read_vault_envelope(file);
  // The reader's diagnostic stays here: a file is either a vault or it is not.
  if (!envelope) return fail(AppErrorKind::VaultCorrupted);
  const VaultEnvelopeHeader& header = envelope->header;
  if (header.magic != VAULT_MAGIC) return fail(AppErrorKind::VaultCorrupted);
  if (header.format_version != VAULT_FORMAT_VERSION || header.kdf.algorithm != VAULT_KDF_ALGORITHM ||
      header.cipher.algorithm != VAULT_CIPHER_ALGORITHM) {
    return fail(AppErrorKind::UnsupportedVaultVersion);
  }
  // The bounds keep what a file can make us spend on Argon2id (memory and time) limited.
  if (!in_range(header.kdf.memory_cost_kib, KDF_MEMORY_KIB_MIN, KDF_MEMORY_KIB_MAX) ||
      !in_range(header.kdf.iterations, KDF_ITERATIONS_MIN, KDF_ITERATIONS_MAX) ||
      !in_range(header.kdf.parallelism, KDF_PARALLELISM_MIN, KDF_PARALLELISM_MAX)) {
    return fail(AppErrorKind::VaultCorrupted);
  }
  auto salt = base64_decode(header.salt);
  if (!salt || salt->size() != VAULT_SALT_LEN) return fail(AppErrorKind::VaultCorrupted);
  return CheckedHeader{std::move(*envelope), std::move(*salt)};
}

// Decrypts the payload under `key`: the Base64 is decoded into one buffer of its final size, which the
// payload is then decrypted in, so the largest texts of an opening are neither copied nor zero-filled
// on the way. The associated data is rebuilt from the values read, not taken from the file's bytes.
Result<SecretBuffer> decrypt_payload(std::span<const std::uint8_t> key, const VaultEnvelopeReading& envelope,
                                     const Nonce& nonce) {
  const std::string_view text = envelope.ciphertext_text();
  const std::optional<std::size_t> size = base64_decoded_size(text);
  if (!size) return fail(AppErrorKind::VaultCorrupted);
  SecretBuffer payload(*size);  // wiped when released, whatever happens below
  if (!base64_decode_to(text, payload.data())) return fail(AppErrorKind::VaultCorrupted);
  const std::string aad = vault_header_aad(envelope.header);
  const auto opened = crypto::aes_256_gcm_open_in_place(key, nonce, bytes_of(aad), payload);
  if (!opened) {
    return fail(opened.error() == crypto::AeadFailure::Setup ? AppErrorKind::CryptoFailure
                                                             : AppErrorKind::VaultCorrupted);
  }
  payload.resize(*opened);
  return payload;
}

bool payload_version_supported(std::uint16_t version) { return version >= 1 && version <= CURRENT_PAYLOAD_VERSION; }

}  // namespace

Result<DecryptedVault> read_decrypted_vault(std::span<const std::uint8_t> plaintext, std::string_view header_vault_id,
                                            AppErrorKind other_vault) {
  auto vault = parse_vault_payload(plaintext);
  if (!vault) return fail(AppErrorKind::VaultCorrupted);
  if (header_vault_id != vault->id.to_string()) return fail(other_vault);
  if (!payload_version_supported(vault->payload_version)) return fail(AppErrorKind::UnsupportedVaultVersion);
  const bool migrated = normalize_vault_payload(*vault);
  return DecryptedVault{std::move(*vault), migrated};
}

namespace {

// The plaintext is wiped when it goes out of scope, whatever happens.
Result<DecryptedVault> decrypt_and_read(std::span<const std::uint8_t> key, const VaultEnvelopeReading& envelope,
                                        const Nonce& nonce, AppErrorKind other_vault) {
  auto plaintext = decrypt_payload(key, envelope, nonce);
  if (!plaintext) return std::unexpected(plaintext.error());
  return read_decrypted_vault(*plaintext, envelope.header.vault_id, other_vault);
}

}  // namespace

Result<CreatedVaultFile> CryptoVaultCipher::create(const Vault& vault, std::string_view password) {
  auto material = new_key(password);
  if (!material) return std::unexpected(material.error());
  auto file = seal(vault, *material);
  if (!file) return std::unexpected(file.error());  // `material` and its key are wiped on the way out
  return CreatedVaultFile{std::move(*file), std::move(*material)};
}

Result<VaultKeyMaterial> CryptoVaultCipher::new_key(std::string_view password) {
  std::vector<std::uint8_t> salt(VAULT_SALT_LEN);
  random_.fill(salt);
  auto key = derive_vault_key(password, salt, DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS, DEFAULT_KDF_PARALLELISM);
  if (!key) return std::unexpected(key.error());
  return VaultKeyMaterial{std::move(*key), std::move(salt), DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS,
                          DEFAULT_KDF_PARALLELISM};
}

namespace {

// Seals the payload in `buffer` (the payload text followed by room for the tag) where it stands, and
// writes the file with its Base64: the payload is neither copied nor zero-filled on the way.
Result<SealedFile> seal_in_place(RandomSource& random, std::string_view vault_id, std::span<std::uint8_t> buffer,
                                 const VaultKeyMaterial& key) {
  Nonce nonce{};
  random.fill(nonce);
  const auto verifier = compute_key_verifier(key.key);
  if (!verifier) return fail(AppErrorKind::CryptoFailure);

  VaultEnvelopeHeader header;
  header.magic = VAULT_MAGIC;
  header.format_version = VAULT_FORMAT_VERSION;
  header.vault_id = vault_id;
  header.kdf = {std::string(VAULT_KDF_ALGORITHM), key.memory_cost_kib, key.iterations, key.parallelism};
  header.cipher = {std::string(VAULT_CIPHER_ALGORITHM)};
  header.salt = base64_encode(key.salt);
  header.nonce = base64_encode(nonce);
  header.key_verifier = base64_encode(*verifier);

  const std::string aad = vault_header_aad(header);
  // On failure the buffer, part plaintext, is wiped as the caller drops it.
  if (!crypto::aes_256_gcm_seal_in_place(key.key, nonce, bytes_of(aad), buffer)) return fail(AppErrorKind::CryptoFailure);
  SealedFile file = serialize_vault_file(header, buffer);
  // A file the program would refuse to open is never written over the one it can.
  if (file.size() > VAULT_FILE_MAX_BYTES) return fail(AppErrorKind::CryptoFailure);
  return file;
}

}  // namespace

Result<SealedFile> CryptoVaultCipher::seal(const Vault& vault, const VaultKeyMaterial& key) {
  SecretBuffer buffer;
  const std::size_t size = write_vault_payload(vault, buffer, crypto::AES_GCM_TAG_LEN);
  return seal_in_place(random_, vault.id.to_string(), std::span(buffer).first(size + crypto::AES_GCM_TAG_LEN), key);
}

Result<SealedFile> CryptoVaultCipher::seal_payload(std::string_view vault_id, SecretString payload,
                                                   const VaultKeyMaterial& key) {
  SecretBuffer buffer(payload.size() + crypto::AES_GCM_TAG_LEN);
  std::copy(payload.view().begin(), payload.view().end(), buffer.begin());
  payload = SecretString();  // wiped at once: the buffer holds the text now
  return seal_in_place(random_, vault_id, buffer, key);
}

namespace {

// The key `password` derives for a checked header.
Result<VaultKeyMaterial> derive_header_key(const CheckedHeader& checked, std::string_view password) {
  const VaultEnvelopeHeader& header = checked.envelope.header;
  auto key = derive_vault_key(password, checked.salt, header.kdf.memory_cost_kib, header.kdf.iterations,
                              header.kdf.parallelism);
  if (!key) return std::unexpected(key.error());
  return VaultKeyMaterial{std::move(*key), checked.salt, header.kdf.memory_cost_kib, header.kdf.iterations,
                          header.kdf.parallelism};
}

}  // namespace

Result<OpenedVault> CryptoVaultCipher::open_with_password(const SealedFile& file, std::string_view password) {
  auto checked = read_checked_header(file);
  if (!checked) return std::unexpected(checked.error());
  const VaultEnvelopeHeader& header = checked->envelope.header;
  const auto nonce = decode_nonce(header.nonce);
  if (!nonce) return std::unexpected(nonce.error());
  const auto verifier = base64_decode(header.key_verifier);
  if (!verifier) return fail(AppErrorKind::VaultCorrupted);
  auto key = derive_header_key(*checked, password);
  if (!key) return std::unexpected(key.error());
  // Before any decryption: a wrong password is told apart from a damaged file here, and only here.
  if (auto verified = check_key_verifier(key->key, *verifier); !verified) return std::unexpected(verified.error());
  auto vault = decrypt_and_read(key->key, checked->envelope, *nonce, AppErrorKind::VaultCorrupted);
  if (!vault) return std::unexpected(vault.error());
  return OpenedVault{std::move(vault->vault), std::move(*key), vault->migrated};
}

Result<SealedVaultHeader> CryptoVaultCipher::read_header(const SealedFile& file) {
  auto checked = read_checked_header(file);
  if (!checked) return std::unexpected(checked.error());
  const VaultEnvelopeHeader& header = checked->envelope.header;
  const auto vault_id = Uuid::parse(header.vault_id);
  if (!vault_id) return fail(AppErrorKind::VaultCorrupted);
  // A verifier no key can match would make the file look sealed under a key nobody holds.
  const auto verifier = base64_decode(header.key_verifier);
  if (!decode_nonce(header.nonce) || !verifier || verifier->size() != KEY_VERIFIER_LEN) {
    return fail(AppErrorKind::VaultCorrupted);
  }
  return SealedVaultHeader{*vault_id, VaultKeyId{std::move(checked->salt), header.kdf.memory_cost_kib,
                                                 header.kdf.iterations, header.kdf.parallelism}};
}

Result<VaultKeyMaterial> CryptoVaultCipher::derive_key(const SealedFile& file, std::string_view password) {
  auto checked = read_checked_header(file);
  if (!checked) return std::unexpected(checked.error());
  return derive_header_key(*checked, password);
}

namespace {

// open_with_key's checks, in its order, and the payload they let through, decrypted (wiped when
// released).
Result<SecretBuffer> decrypt_with_key(const SealedFile& file, const VaultKeyMaterial& key, std::string& vault_id) {
  auto checked = read_checked_header(file);
  if (!checked) return std::unexpected(checked.error());
  const VaultEnvelopeHeader& header = checked->envelope.header;
  // A file re-keyed elsewhere (new salt, other parameters, another password) needs the password again.
  if (key.salt.size() != VAULT_SALT_LEN || key.salt != checked->salt ||
      header.kdf.memory_cost_kib != key.memory_cost_kib || header.kdf.iterations != key.iterations ||
      header.kdf.parallelism != key.parallelism) {
    return fail(AppErrorKind::SyncReauthenticationRequired);
  }
  const auto verifier = base64_decode(header.key_verifier);
  if (!verifier) return fail(AppErrorKind::VaultCorrupted);
  if (!check_key_verifier(key.key, *verifier)) return fail(AppErrorKind::SyncReauthenticationRequired);
  const auto nonce = decode_nonce(header.nonce);
  if (!nonce) return std::unexpected(nonce.error());
  vault_id = header.vault_id;
  return decrypt_payload(key.key, checked->envelope, *nonce);
}

}  // namespace

Result<VaultOpenedWithKey> CryptoVaultCipher::open_with_key(const SealedFile& file, const VaultKeyMaterial& key) {
  std::string vault_id;
  auto plaintext = decrypt_with_key(file, key, vault_id);
  if (!plaintext) return std::unexpected(plaintext.error());
  auto vault = read_decrypted_vault(*plaintext, vault_id, AppErrorKind::SyncVaultMismatch);
  if (!vault) return std::unexpected(vault.error());
  return VaultOpenedWithKey{std::move(vault->vault), vault->migrated};
}

Result<SealedContent> CryptoVaultCipher::read_content(const SealedFile& file, const VaultKeyMaterial& key) {
  std::string vault_id;
  auto plaintext = decrypt_with_key(file, key, vault_id);
  if (!plaintext) return std::unexpected(plaintext.error());
  auto order = read_vault_payload_order(*plaintext);
  if (!order) return fail(AppErrorKind::VaultCorrupted);
  if (vault_id != order->id.to_string()) return fail(AppErrorKind::SyncVaultMismatch);
  if (!payload_version_supported(order->payload_version)) return fail(AppErrorKind::UnsupportedVaultVersion);
  const auto digest = crypto::sha256(*plaintext);
  if (!digest) return fail(AppErrorKind::CryptoFailure);
  return SealedContent{order->id, order->generation, std::move(order->replaced_keys), *digest};
}

Result<void> CryptoVaultCipher::verify_password(const VaultKeyMaterial& key, std::string_view password) {
  const auto candidate =
      derive_vault_key(password, key.salt, key.memory_cost_kib, key.iterations, key.parallelism);
  if (!candidate) return std::unexpected(candidate.error());
  const auto verifier = compute_key_verifier(key.key);
  if (!verifier) return std::unexpected(verifier.error());
  return check_key_verifier(*candidate, *verifier);  // the candidate key is wiped as it goes out of scope
}

}  // namespace quillora
