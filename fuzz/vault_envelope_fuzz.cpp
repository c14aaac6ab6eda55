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
#include "infrastructure/crypto/crypto_vault_cipher.hpp"

using namespace quillora;

namespace {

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
  auto sealed = cipher.seal_payload(fuzz::kSeedVaultId, SecretString(fuzz::text_of(bytes)), fuzz::fuzz_vault_key());
  if (!sealed) fuzz::fail("sealing a payload failed");
  check_open(cipher, *sealed);
  return 0;
}
