#pragma once
// The vault payload: the compact JSON text of a Vault, the plaintext that the vault cipher seals.
//
// Writing: "id", "payloadVersion", "createdAt", "updatedAt", "settings", "profile", "folders",
// "credentials", then "generation", "replacedKeys" (each salt as its Base64) and "lineage" (each
// digest as its Base64, as many as the vault holds), in this order; every key of every record always
// written (an absent picture or folder as null, empty lists as []), no white space, identifiers as
// lower-case hyphenated text, times as RFC 3339 text with "Z". The text is secret and held in a
// SecretString; seal its bytes (data(), size()) directly. With these records writing cannot fail.
//
// Reading: one JSON value, white space around it only, no byte-order mark, nesting capped at 128.
// At the vault, settings, profile and folder levels a repeated key is refused, unknown keys are
// skipped, and each record may be a positional array (trailing defaults omitted). Defaults of missing
// keys: settings {false, 45, false} key by key, profile {"", "", absent} key by key, folders [],
// generation 0, replacedKeys [] and lineage [] (content written before each was); id, payloadVersion,
// createdAt, updatedAt and credentials are required, and null is refused for every key of the vault.
// payloadVersion must be an integer 0 to 65535 (its range 1 to 3 is the cipher's check), generation
// one of 0 to 2^64-1, each replaced key the canonical Base64 of a 16-byte salt and each element of
// the lineage that of a 32-byte digest, any number of them. Each credential is read by
// read_credential_wire. The refusal's diagnostic never holds a secret; callers answer VaultCorrupted
// for any refusal and show nothing of it. On refusal every text read so far is wiped and released.
//
// Thread safety: plain functions; run on the caller's thread under the session lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "domain/vault.hpp"
#include "support/json/json_error.hpp"
#include "support/secret_buffer.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

SecretString serialize_vault_payload(const Vault& vault);

// The same text written into `buffer`, made here in one piece of its final size with `tail` bytes of
// room after the text (the cipher's tag), so that it is neither copied nor regrown; answers the text's
// length. The buffer holds bytes beyond the text and the tail (wiped with it when released).
std::size_t write_vault_payload(const Vault& vault, SecretBuffer& buffer, std::size_t tail);

json::ReadResult<Vault> parse_vault_payload(std::string_view plaintext);
json::ReadResult<Vault> parse_vault_payload(std::span<const std::uint8_t> plaintext);

// Where a payload stands among the copies of its vault, without making its vault: the vault's "id",
// "payloadVersion", "generation", "replacedKeys" and "lineage" (or the 1st, 2nd, 9th, 10th and 11th
// values of the positional form). The payload is read by parse_vault_payload's own readers, every
// value judged as there, records inside included, but no text kept and no list of records made: it
// refuses exactly what parse_vault_payload refuses, with its diagnostic, and what it accepts reads here
// as there. Costs a reading of the whole text that allocates nothing for each record.
struct PayloadOrder {
  Uuid id;
  std::uint16_t payload_version = 0;
  std::uint64_t generation = 0;
  std::vector<KeySalt> replaced_keys;
  std::vector<ContentDigest> lineage;
};
// Reads `plaintext` where it stands, without a copy.
json::ReadResult<PayloadOrder> read_vault_payload_order(std::span<const std::uint8_t> plaintext);

// The same reading of a payload handed over in pieces, in order: the pieces are gathered as they come
// (wiped when released) and the payload is read whole at finish().
// Thread safety: one reading, one thread.
class PayloadOrderReading {
 public:
  PayloadOrderReading();
  ~PayloadOrderReading();
  PayloadOrderReading(const PayloadOrderReading&) = delete;
  PayloadOrderReading& operator=(const PayloadOrderReading&) = delete;

  void take(std::span<const std::uint8_t> piece);
  // After the last piece; once.
  json::ReadResult<PayloadOrder> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillora
