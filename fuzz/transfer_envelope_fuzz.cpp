// Feeds arbitrary bytes to the transfer file reader and to the transfer cipher's opening, two ways:
// the bytes as a whole `.qz` file, and the bytes as a package that the cipher seals before opening
// it, so that the whole opening and the import's reading of the package run on mutated content and
// not only up to the authentication tag. The cipher's key derivation answers the fuzz key.
//
// Besides crashes and sanitizer reports it checks that every envelope the reader accepts writes back
// to a text that reads as the same envelope, and that a sealed package opens to the very bytes sealed.
//
// The seeds in seeds/transfer_envelope/ are transfer files sealed under fuzz::fuzz_vault_key() and
// bare package texts of both generations.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/use_cases/transfer_conversions.hpp"
#include "domain/transfer_envelope.hpp"
#include "fuzz_support.hpp"
#include "infrastructure/crypto/crypto_transfer_cipher.hpp"

using namespace quillora;

namespace {

constexpr std::string_view kFuzzPassword = "fuzz-export-password";

void check_envelope(std::span<const std::uint8_t> bytes) {
  auto envelope = parse_transfer_envelope(bytes);
  if (!envelope) return;
  const std::string text = serialize_transfer_envelope(*envelope);
  auto again = parse_transfer_envelope(fuzz::bytes_of(text));
  if (!again || !(*again == *envelope) || portable_header_aad(again->header) != portable_header_aad(envelope->header)) {
    fuzz::fail("envelope round trip changed the envelope");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_envelope(bytes);

  fuzz::CountingRandomSource random;
  CryptoTransferCipher cipher(random, fuzz::fixed_key_derivation);
  if (auto payload = cipher.open(kFuzzPassword, std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) {
    (void)read_import_package(*payload);  // only crashes count here: a foreign package is refused
  }

  auto file = cipher.seal(kFuzzPassword, SecretBytes(bytes.begin(), bytes.end()));
  if (!file) fuzz::fail("sealing a package failed");
  auto opened = cipher.open(kFuzzPassword, *file);
  if (!opened || !std::equal(opened->begin(), opened->end(), bytes.begin(), bytes.end())) {
    fuzz::fail("a sealed package does not open to its bytes");
  }
  (void)read_import_package(*opened);
  return 0;
}
