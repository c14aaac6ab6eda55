#pragma once
// The portable `.qz` transfer file: a clear header that says how the payload was sealed (Argon2id
// parameters and salt, cipher, nonce) and the sealed payload.
//
// This module only writes and reads the text; it tests no values and does no cryptography. The
// transfer cipher checks every value, decodes the Base64 texts and turns any reading failure into
// InvalidImportFile. Nothing here is secret (salt and nonce may be read by anyone), so the records
// are plain values holding each text exactly as read, Base64 still encoded.
//
// An import file may be as large as 256 MiB, nearly all of it the ciphertext. The reader therefore
// leaves a ciphertext written as a plain string where it lies in the file's bytes instead of copying
// it through the JSON reader (whose lexer alone would hold two more copies of it).
//
// Thread safety: plain functions on plain values; any number of calls may run at once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "domain/envelope_text.hpp"
#include "support/json/json_error.hpp"
#include "support/json/json_source.hpp"

namespace quillora {

inline constexpr std::string_view TRANSFER_MAGIC = "QUILLORA-QZ";
inline constexpr std::uint16_t TRANSFER_FORMAT_VERSION = 2;
inline constexpr std::string_view TRANSFER_KDF_ALGORITHM = "argon2id";
inline constexpr std::string_view TRANSFER_CIPHER_ALGORITHM = "aes-256-gcm";

// Unlike the vault file's descriptor, it carries the salt.
struct PortableKdfDescriptor {
  std::string algorithm;
  std::uint32_t memory_cost_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;
  std::string salt;  // Base64 of 16 bytes

  friend bool operator==(const PortableKdfDescriptor&, const PortableKdfDescriptor&) = default;
};

struct PortableDataTransferHeader {
  std::string magic;
  std::uint16_t format_version = 0;
  PortableKdfDescriptor kdf;
  std::string cipher;  // a plain string, not the vault file's object
  std::string nonce;   // Base64 of 12 bytes

  friend bool operator==(const PortableDataTransferHeader&, const PortableDataTransferHeader&) = default;
};

struct PortableDataTransferEnvelope {
  PortableDataTransferHeader header;
  std::string ciphertext;  // Base64 of the encrypted payload followed by the 16-byte tag

  friend bool operator==(const PortableDataTransferEnvelope&, const PortableDataTransferEnvelope&) = default;
};

// The file text: two-space indented JSON, keys in declared order, lines ending in a single line
// feed and no line feed after the final "}". With the values the program writes, always 16 lines.
std::string serialize_transfer_envelope(const PortableDataTransferEnvelope& envelope);

// The associated data that binds every header value to the payload: the header alone as compact
// JSON, members in declared order, no white space. On opening it is rebuilt from the values read,
// never taken from the file's bytes, so layout, key order, escapes and extra members of a file do
// not matter while any changed value does. Cannot fail.
std::string portable_header_aad(const PortableDataTransferHeader& header);

// An envelope as read from a file's bytes. The ciphertext text is a view into those bytes when the
// file wrote it as a long plain string (as the program always does), or the text unescaped by the
// JSON reader otherwise; either way `ciphertext_text()` is valid while the bytes live.
struct TransferEnvelopeReading {
  PortableDataTransferHeader header;
  EnvelopeCiphertext ciphertext;

  std::string_view ciphertext_text() const noexcept { return envelope_ciphertext_text(ciphertext); }
};

// Reads a whole transfer file. Refused: anything but one JSON value with only white space around
// it, a byte-order mark, an empty file, nesting deeper than the JSON reader's cap, a record missing a
// declared key or repeating one, an array form with another number of elements than the record has
// fields, a value of the wrong type (`cipher` as an object, null, fractions, negative numbers), a
// `formatVersion` above 65535 or a `kdf` number above 4294967295. Undeclared keys are skipped with
// their values, which are checked as JSON but never held (json::ParseOptions::shape): whatever a file
// holds beside its records, reading it takes memory for the records alone. The error's diagnostic
// names keys and types only, never a value; callers show none.
json::ReadResult<TransferEnvelopeReading> read_transfer_envelope(std::span<const std::uint8_t> file);

// The same reading of a file given in pieces (an import file is read so, through a small buffer): the
// file costs memory for its records alone, and the ciphertext text is the reading's own.
json::ReadResult<TransferEnvelopeReading> read_transfer_envelope(json::ByteSource& file);

// The same reading into an envelope that owns its ciphertext text.
json::ReadResult<PortableDataTransferEnvelope> parse_transfer_envelope(std::span<const std::uint8_t> file);

}  // namespace quillora
