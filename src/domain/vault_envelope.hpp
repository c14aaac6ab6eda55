#pragma once
// The vault file: a clear header that says how the payload was sealed, and the sealed payload.
//
// This module only writes and reads the text; it tests no values and does no cryptography. The
// vault cipher checks every value, decodes the Base64 texts and maps any reading failure to
// VaultCorrupted. Nothing here is secret (salt, nonce and key verifier may be read by anyone), so the
// records are plain values holding each text exactly as read, Base64 still encoded.
//
// Thread safety: plain functions on plain values; any number of calls may run at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/envelope_text.hpp"
#include "support/json/json_error.hpp"

namespace quillora {

inline constexpr std::string_view VAULT_MAGIC = "QUILLORA";
inline constexpr std::uint16_t VAULT_FORMAT_VERSION = 1;
inline constexpr std::string_view VAULT_KDF_ALGORITHM = "argon2id";
inline constexpr std::string_view VAULT_CIPHER_ALGORITHM = "aes-256-gcm";

// The largest vault file the program reads or writes: 1 GiB. A larger file is refused with
// VaultCorrupted before it is read, and a vault that would seal into a larger one is not written (the
// program would then never open it again). The Parts bound no vault's number of credentials, so the
// figure is taken from the 10,000 the program moves in one transfer and is measured with: 10,000
// credentials of the largest kind the field limits allow (secure notes of 65,536 characters, 65,887
// bytes each in the payload) make a 659 MB payload, and with the largest profile picture a file of
// about 882 MB; 1 GiB leaves a fifth more. The benchmarks' largest vault (10,000 web credentials
// with full histories) is a 13 MB file.
inline constexpr std::size_t VAULT_FILE_MAX_BYTES = std::size_t{1} << 30;

struct KdfDescriptor {
  std::string algorithm;
  std::uint32_t memory_cost_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;

  friend bool operator==(const KdfDescriptor&, const KdfDescriptor&) = default;
};

struct CipherDescriptor {
  std::string algorithm;

  friend bool operator==(const CipherDescriptor&, const CipherDescriptor&) = default;
};

struct VaultEnvelopeHeader {
  std::string magic;
  std::uint16_t format_version = 0;
  std::string vault_id;      // the payload's id as lower-case hyphenated UUID text
  KdfDescriptor kdf;
  CipherDescriptor cipher;
  std::string salt;          // Base64 of 16 bytes
  std::string nonce;         // Base64 of 12 bytes
  std::string key_verifier;  // Base64 of 32 bytes

  friend bool operator==(const VaultEnvelopeHeader&, const VaultEnvelopeHeader&) = default;
};

struct VaultEnvelope {
  VaultEnvelopeHeader header;
  std::string ciphertext;  // Base64 of the encrypted payload followed by the 16-byte tag

  friend bool operator==(const VaultEnvelope&, const VaultEnvelope&) = default;
};

// The file text: two-space indented JSON, keys in declared order, lines ending in a single line
// feed and no line feed after the final "}". With the values the program writes, always 20 lines.
std::string serialize_vault_envelope(const VaultEnvelope& envelope);

// The same file text as bytes, for `header` and the ciphertext that is the Base64 of `sealed`. The
// Base64 is written straight into the file, so a large vault's ciphertext (13 MB for 10,000
// credentials) is never held as a text of its own and copied into the file text and then the bytes.
std::vector<std::uint8_t> serialize_vault_file(const VaultEnvelopeHeader& header, std::span<const std::uint8_t> sealed);

// The associated data that binds every header value to the payload: the header alone as compact
// JSON, members in declared order, no white space. On opening it is rebuilt from the values read,
// never taken from the file's bytes, so layout, key order, escapes and extra members in a file do not
// matter while any changed value does. Cannot fail.
std::string vault_header_aad(const VaultEnvelopeHeader& header);

// Reads a whole vault file. Refused: anything but one JSON value with only white space around it, a
// byte-order mark, an empty file, a record missing a declared key or repeating one, an array form
// with another number of elements than the record has fields, a value of the wrong type, a
// `formatVersion` above 65535 or a `kdf` number above 4294967295. Undeclared keys are skipped with
// their values, which are checked as JSON but never held (json::ParseOptions::shape): whatever a file
// holds beside its records, reading it takes memory for the records alone. The error's diagnostic
// names keys and types only, never a value; callers show none.
json::ReadResult<VaultEnvelope> parse_vault_envelope(std::span<const std::uint8_t> file);

// The same reading, with the ciphertext's text left in the file's bytes when the file holds it as a
// plain string (as the program always writes it), so a large vault's ciphertext is not copied twice
// before it is decoded; a ciphertext written with escapes is held here, unescaped. Either way
// `ciphertext_text()` is valid while the file's bytes live. Refuses exactly what parse_vault_envelope
// refuses, with the same diagnostic.
struct VaultEnvelopeReading {
  VaultEnvelopeHeader header;
  EnvelopeCiphertext ciphertext;

  std::string_view ciphertext_text() const noexcept { return envelope_ciphertext_text(ciphertext); }
};
json::ReadResult<VaultEnvelopeReading> read_vault_envelope(std::span<const std::uint8_t> file);

}  // namespace quillora
