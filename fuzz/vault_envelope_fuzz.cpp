// Feeds arbitrary bytes to the vault file reader and to the vault cipher's opening with a key, two
// ways: the bytes as a whole vault file, and the bytes as a payload that the target seals under the
// fuzz key (header naming the seeds' vault) before opening it, so that the whole opening runs on
// mutated content and not only up to the authentication tag.
//
// Besides crashes and sanitizer reports it checks that every envelope the reader accepts writes back
// to a text that reads as the same envelope, and that a vault that opens seals again to a file that
// opens to the same vault.
//
// The seeds in seeds/vault_envelope/ are vault files sealed under fuzz::fuzz_vault_key() and bare
// payload texts.

#include <cstdint>
#include <span>
#include <string>

#include "domain/vault_envelope.hpp"
#include "fuzz_support.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "support/base64.hpp"

using namespace quillora;

namespace {

// The vault file that seal would write for `payload`, whatever the payload holds.
SealedFile seal_payload(std::span<const std::uint8_t> payload) {
  const VaultKeyMaterial& key = fuzz::fuzz_vault_key();
  static const std::array<std::uint8_t, VAULT_NONCE_LEN> nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const auto verifier = compute_key_verifier(key.key);
  if (!verifier) fuzz::fail("no key verifier for the fuzz key");

  VaultEnvelopeHeader header;
  header.magic = VAULT_MAGIC;
  header.format_version = VAULT_FORMAT_VERSION;
  header.vault_id = fuzz::kSeedVaultId;
  header.kdf = {std::string(VAULT_KDF_ALGORITHM), key.memory_cost_kib, key.iterations, key.parallelism};
  header.cipher = {std::string(VAULT_CIPHER_ALGORITHM)};
  header.salt = base64_encode(key.salt);
  header.nonce = base64_encode(nonce);
  header.key_verifier = base64_encode(*verifier);
  const std::string aad = vault_header_aad(header);
  const auto sealed = crypto::aes_256_gcm_seal(key.key, nonce, fuzz::bytes_of(aad), payload);
  if (!sealed) fuzz::fail("sealing a payload failed");
  return serialize_vault_file(header, *sealed);
}

void check_open(CryptoVaultCipher& cipher, const SealedFile& file) {
  auto opened = cipher.open_with_key(file, fuzz::fuzz_vault_key());
  if (!opened) return;
  auto resealed = cipher.seal(opened->vault, fuzz::fuzz_vault_key());
  if (!resealed) fuzz::fail("an opened vault does not seal");
  auto again = cipher.open_with_key(*resealed, fuzz::fuzz_vault_key());
  if (!again || !(again->vault == opened->vault) || again->migrated) {
    fuzz::fail("an opened vault sealed again opens differently");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto envelope = parse_vault_envelope(bytes)) {
    const std::string text = serialize_vault_envelope(*envelope);
    auto again = parse_vault_envelope(fuzz::bytes_of(text));
    if (!again || !(*again == *envelope) || vault_header_aad(again->header) != vault_header_aad(envelope->header)) {
      fuzz::fail("envelope round trip changed the envelope");
    }
  }

  fuzz::CountingRandomSource random;
  CryptoVaultCipher cipher(random);
  check_open(cipher, SealedFile(bytes.begin(), bytes.end()));
  check_open(cipher, seal_payload(bytes));
  return 0;
}
