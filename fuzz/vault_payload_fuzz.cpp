// Feeds arbitrary bytes to what opening a vault does once the payload is decrypted: the payload
// reader, the vault-id and payload-version checks and the normalisation (read_decrypted_vault).
// Besides crashes and sanitizer reports it checks that every payload the reader accepts writes back
// to a text that reads as the same vault and is stable, and that an opened vault is already in its
// normal form.
//
// It also compares the order of copies with the whole reading, on the payload text itself, before
// any sealing (a mutated ciphertext would never reach it), both ways: the order is read exactly when
// the whole reading accepts the payload, and refused with the same refusal otherwise; what it reads
// is the vault's id, version, generation, replaced keys and lineage; and read in pieces (of 1, 5 and
// 64 bytes, and cut once where the first byte says) it answers what it answers read at once. The
// seeds hold a member's name written in escapes, a positional form one value too long, NUL bytes
// after the record (the whole reading ends the text at the first), faults that only the whole
// reading's syntax check sees (two numbers for one value, a trailing comma, a mismatched bracket, all
// inside a credential or beside the order members) and a payload with a lineage.

#include <algorithm>
#include <cstdint>
#include <span>

#include "domain/payload_codec.hpp"
#include "domain/payload_normalization.hpp"
#include "fuzz_support.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"

using namespace quillora;

namespace {

bool same_order(const json::ReadResult<PayloadOrder>& a, const json::ReadResult<PayloadOrder>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  return a->id == b->id && a->payload_version == b->payload_version && a->generation == b->generation &&
         a->replaced_keys == b->replaced_keys && a->lineage == b->lineage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto order = read_vault_payload_order(bytes);
  const auto vault = parse_vault_payload(bytes);
  if (order.has_value() != vault.has_value()) {
    fuzz::fail(order ? "the order was read of a payload the whole reading refuses"
                     : "the order was refused of a payload the whole reading accepts");
  }
  if (!vault && !(order.error() == vault.error())) fuzz::fail("the order is refused otherwise than the payload");
  if (vault && (order->id != vault->id || order->payload_version != vault->payload_version ||
                order->generation != vault->generation || order->replaced_keys != vault->replaced_keys ||
                order->lineage != vault->lineage)) {
    fuzz::fail("the order members read alone differ from the payload's");
  }
  // Cut once where the first byte says, and in pieces of a few sizes, so that a piece ends inside a
  // name, an escape, a value and between them.
  {
    PayloadOrderReading pieces;
    const std::size_t cut = size == 0 ? 0 : data[0] % size;
    pieces.take(bytes.first(cut));
    pieces.take(bytes.subspan(cut));
    if (!same_order(pieces.finish(), order)) fuzz::fail("the order read in two pieces differs");
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
    PayloadOrderReading pieces;
    for (std::size_t at = 0; at < size; at += piece) pieces.take(bytes.subspan(at, std::min(piece, size - at)));
    if (!same_order(pieces.finish(), order)) fuzz::fail("the order read in pieces differs");
  }
  if (vault) {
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
