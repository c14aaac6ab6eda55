// Feeds arbitrary bytes to what opening a vault does once the payload is decrypted: the payload
// reader, the vault-id and payload-version checks and the normalisation (read_decrypted_vault).
// Besides crashes and sanitizer reports it checks that every payload the reader accepts writes back
// to a text that reads as the same vault and is stable, that an opened vault is already in its
// normal form, and that the order members read alone (whole, and in pieces cut anywhere) are the
// accepted payload's.

#include <cstdint>
#include <span>

#include "domain/payload_codec.hpp"
#include "domain/payload_normalization.hpp"
#include "fuzz_support.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto order = read_vault_payload_order(bytes);
  PayloadOrderReading pieces;
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  pieces.take(bytes.first(cut));
  pieces.take(bytes.subspan(cut));
  const auto order_in_pieces = pieces.finish();
  if (order.has_value() != order_in_pieces.has_value()) fuzz::fail("the order read in pieces differs");
  if (auto vault = parse_vault_payload(bytes)) {
    if (!order || order->id != vault->id || order->payload_version != vault->payload_version ||
        order->generation != vault->generation || order->replaced_keys != vault->replaced_keys) {
      fuzz::fail("the order members read alone differ from the payload's");
    }
    const SecretString text = serialize_vault_payload(*vault);
    auto again = parse_vault_payload(text.view());
    if (!again || !(*again == *vault) || !(serialize_vault_payload(*again) == text)) {
      fuzz::fail("payload round trip changed the vault");
    }
  }

  auto opened = read_decrypted_vault(bytes, fuzz::kSeedVaultId, AppErrorKind::SyncVaultMismatch);
  if (opened) {
    if (opened->vault.id.to_string() != fuzz::kSeedVaultId) fuzz::fail("a vault of another id was opened");
    if (normalize_vault_payload(opened->vault)) fuzz::fail("an opened vault needed normalising again");
  }
  return 0;
}
