// Feeds arbitrary bytes to the transfer file reader, to TransferCipher::open and to the transfer
// package reader. Besides crashes and sanitizer reports it checks that every envelope and every
// current package the readers accept write back to texts that read as the same values, and that a
// file that opens holds bytes the package reader survives.
//
// The seeds in seeds/transfer/ are transfer files sealed like TransferCipher::seal but at the
// cheapest accepted Argon2id setting (8192 KiB, 1 pass, 1 lane), so that inputs which keep a valid
// header still reach the derivation and the decryption quickly; they open with kFuzzPassword. Next
// to them lie bare package texts of both generations.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "domain/transfer_envelope.hpp"
#include "domain/transfer_package.hpp"
#include "infrastructure/crypto/crypto_transfer_cipher.hpp"

namespace {

constexpr std::string_view kFuzzPassword = "fuzz-export-password";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void check_package(std::span<const std::uint8_t> bytes) {
  auto wire = quillora::read_transfer_package(bytes);
  if (!wire) return;
  if (auto* legacy = std::get_if<quillora::LegacyCredentialTransferPackage>(&*wire)) {
    const std::size_t count = legacy->credentials.size();
    if (quillora::convert_legacy_transfer_records(std::move(legacy->credentials)).size() != count) {
      fail("converting older records changed their number");
    }
    return;
  }
  const auto& package = std::get<quillora::CredentialTransferPackage>(*wire);
  const quillora::SecretBytes written = quillora::serialize_transfer_package(package);
  auto again = quillora::read_transfer_package(written);
  if (!again || !std::holds_alternative<quillora::CredentialTransferPackage>(*again) ||
      !(std::get<quillora::CredentialTransferPackage>(*again) == package)) {
    fail("package round trip changed the package");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto envelope = quillora::parse_transfer_envelope(bytes)) {
    const std::string text = quillora::serialize_transfer_envelope(*envelope);
    auto again = quillora::parse_transfer_envelope(bytes_of(text));
    if (!again || !(*again == *envelope) ||
        quillora::portable_header_aad(again->header) != quillora::portable_header_aad(envelope->header)) {
      fail("envelope round trip changed the envelope");
    }
  }

  quillora::SystemRandomSource random;
  quillora::CryptoTransferCipher cipher(random);
  if (auto payload = cipher.open(kFuzzPassword, std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) {
    check_package(*payload);
  }
  check_package(bytes);
  return 0;
}
