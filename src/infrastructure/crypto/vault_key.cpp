/*
 * Derives the vault key from a password and checks a key against its stored verifier. The check
 * recomputes the verifier through compute_key_verifier, so making and checking one share the same
 * label and MAC.
 */
#include "infrastructure/crypto/vault_key.hpp"

#include "domain/vault_key_material.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"

namespace quillora {
namespace {

// Borrows the text's memory without copying, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<SecretBytes> derive_vault_key(std::string_view password, std::span<const std::uint8_t> salt,
                                     std::uint32_t memory_cost_kib, std::uint32_t iterations,
                                     std::uint32_t parallelism) {
  auto key = crypto::argon2id(bytes_of(password), salt, {memory_cost_kib, iterations, parallelism}, VAULT_KEY_LEN);
  if (!key) return std::unexpected(AppError(AppErrorKind::CryptoFailure));
  return std::move(*key);
}

Result<KeyVerifier> compute_key_verifier(std::span<const std::uint8_t> key) {
  auto mac = crypto::hmac_sha256(key, bytes_of(KEY_VERIFIER_LABEL));
  if (!mac) return std::unexpected(AppError(AppErrorKind::CryptoFailure));
  return *mac;
}

Result<void> check_key_verifier(std::span<const std::uint8_t> key, std::span<const std::uint8_t> stored) {
  // A stored value of 31 bytes, say, ends here before any HMAC is computed, so the comparison
  // below only meets equal lengths.
  if (stored.size() != KEY_VERIFIER_LEN) return std::unexpected(AppError(AppErrorKind::InvalidMasterPassword));
  auto expected = compute_key_verifier(key);
  // Passed on as CryptoFailure, so that a failed HMAC is not reported as a wrong password.
  if (!expected) return std::unexpected(expected.error());
  if (!crypto::constant_time_equal(*expected, stored)) {
    return std::unexpected(AppError(AppErrorKind::InvalidMasterPassword));
  }
  return {};
}

}  // namespace quillora
