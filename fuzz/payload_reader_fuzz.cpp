// Feeds arbitrary bytes to the vault payload reader. Besides crashes and sanitizer reports it checks
// that every payload the reader accepts writes back to a text that reads as the same vault, and
// that this text is stable: reading a payload never yields a vault the writer cannot reproduce.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "domain/payload_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto vault = quillora::parse_vault_payload(std::span<const std::uint8_t>(data, size));
  if (!vault) return 0;
  const quillora::SecretString text = quillora::serialize_vault_payload(*vault);
  auto again = quillora::parse_vault_payload(text.view());
  if (!again || !(*again == *vault) || !(quillora::serialize_vault_payload(*again) == text)) {
    std::fprintf(stderr, "payload round trip changed the vault\n");
    std::abort();
  }
  return 0;
}
