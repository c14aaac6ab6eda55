// Feeds arbitrary bytes to the vault file reader and to both openings of the vault cipher. Besides
// crashes and sanitizer reports it checks that every envelope the reader accepts writes back to a
// text that reads as the same envelope.
//
// The seeds in seeds/vault_envelope/ are vault files sealed by CryptoVaultCipher::seal under the key
// material of fuzz_key() below (the cheapest accepted Argon2id setting, so that inputs which keep a
// valid header still reach the derivation, the verifier and the decryption quickly); they open with
// kFuzzPassword and with that key material.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "domain/vault_envelope.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"

namespace {

constexpr std::string_view kFuzzPassword = "fuzz-password";

const quillora::VaultKeyMaterial& fuzz_key() {
  static const quillora::VaultKeyMaterial key = [] {
    std::vector<std::uint8_t> salt(quillora::VAULT_SALT_LEN);
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i);
    auto derived = quillora::derive_vault_key(kFuzzPassword, salt, quillora::KDF_MEMORY_KIB_MIN, 1, 1);
    if (!derived) std::abort();
    return quillora::VaultKeyMaterial{std::move(*derived), std::move(salt), quillora::KDF_MEMORY_KIB_MIN, 1, 1};
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto envelope = quillora::parse_vault_envelope(bytes)) {
    const std::string text = quillora::serialize_vault_envelope(*envelope);
    auto again = quillora::parse_vault_envelope(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!again || !(*again == *envelope) ||
        quillora::vault_header_aad(again->header) != quillora::vault_header_aad(envelope->header)) {
      std::fprintf(stderr, "envelope round trip changed the envelope\n");
      std::abort();
    }
  }

  quillora::SystemRandomSource random;
  quillora::CryptoVaultCipher cipher(random);
  const quillora::SealedFile file(bytes.begin(), bytes.end());
  auto with_key = cipher.open_with_key(file, fuzz_key());
  auto with_password = cipher.open_with_password(file, kFuzzPassword);
  // Both derive the same key from a file sealed under it, so they must agree on what it holds.
  if (with_key && (!with_password || !(with_password->vault == with_key->vault))) {
    std::fprintf(stderr, "open_with_key and open_with_password disagree\n");
    std::abort();
  }
  return 0;
}
