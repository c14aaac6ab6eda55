/*
 * Writes a vault envelope as JSON file text or bytes, builds the header's associated data, and
 * reads a file back into its records. The key arrays tie the two directions together: the writer
 * takes each key by its position, and the readers ask for a field by that same position.
 * Everything written passes through one header writer, in an indented layout for files and a
 * compact one for the associated data. Reading first parses the whole text into a tree, with long
 * strings set aside, then opens the records from the outside in. The values' meaning is not tested
 * on either path.
 */
#include "domain/vault_envelope.hpp"

#include "domain/envelope_text.hpp"

#include <cstring>

#include "support/base64.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {
namespace {

constexpr std::string_view kEnvelopeKeys[] = {"header", "ciphertext"};
// The order here is part of the format: it fixes the bytes of the associated data, so moving,
// renaming or adding a key would make files sealed earlier fail authentication on opening. The
// numbers in write_header and read_header, and the entries of kHeaderFields, must move with it.
constexpr std::string_view kHeaderKeys[] = {"magic", "formatVersion", "vaultId", "kdf",
                                            "cipher", "salt", "nonce", "keyVerifier"};
constexpr std::string_view kKdfKeys[] = {"algorithm", "memoryCostKib", "iterations", "parallelism"};
constexpr std::string_view kCipherKeys[] = {"algorithm"};

// The records read from a file, so that the JSON reader keeps nothing else of it (undeclared members
// are skipped, as the Part says, without being held).
constexpr json::RecordShape kKdfShape{kKdfKeys, {}, json::kStoredRecordPolicy};
constexpr json::RecordShape kCipherShape{kCipherKeys, {}, json::kStoredRecordPolicy};
// One entry for each of kHeaderKeys, in the same order: positions 3 and 4 are "kdf" and "cipher",
// the two members that are records themselves. Null marks a member without a nested shape.
constexpr const json::RecordShape* kHeaderFields[] = {nullptr, nullptr, nullptr, &kKdfShape,
                                                      &kCipherShape, nullptr, nullptr, nullptr};
constexpr json::RecordShape kHeaderShape{kHeaderKeys, kHeaderFields, json::kStoredRecordPolicy};
constexpr const json::RecordShape* kEnvelopeFields[] = {&kHeaderShape, nullptr};
constexpr json::RecordShape kEnvelopeShape{kEnvelopeKeys, kEnvelopeFields, json::kStoredRecordPolicy};

// One writer for both layouts, so the file text and the associated data cannot drift apart.
void write_header(json::Writer& out, const VaultEnvelopeHeader& header) {
  out.begin_object();
  out.key(kHeaderKeys[0]).string(header.magic);
  out.key(kHeaderKeys[1]).unsigned_integer(header.format_version);
  out.key(kHeaderKeys[2]).string(header.vault_id);
  out.key(kHeaderKeys[3]).begin_object();
  out.key(kKdfKeys[0]).string(header.kdf.algorithm);
  out.key(kKdfKeys[1]).unsigned_integer(header.kdf.memory_cost_kib);
  out.key(kKdfKeys[2]).unsigned_integer(header.kdf.iterations);
  out.key(kKdfKeys[3]).unsigned_integer(header.kdf.parallelism);
  out.end_object();
  out.key(kHeaderKeys[4]).begin_object();
  out.key(kCipherKeys[0]).string(header.cipher.algorithm);
  out.end_object();
  out.key(kHeaderKeys[5]).string(header.salt);
  out.key(kHeaderKeys[6]).string(header.nonce);
  out.key(kHeaderKeys[7]).string(header.key_verifier);
  out.end_object();
}

using TextReader = EnvelopeTextReader;

// Only the type and width of the numbers are tested: a memory cost of 1 is read without complaint
// although KDF_MEMORY_KIB_MIN is 8192. The caller must check the limits before deriving a key.
json::ReadResult<KdfDescriptor> read_kdf(json::Value& value, const TextReader& read_text) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kKdfKeys, json::kStoredRecordPolicy));
  KdfDescriptor kdf;
  QUILLORA_JSON_TRY(record.required(0, kdf.algorithm, read_text));
  QUILLORA_JSON_TRY(record.required(1, kdf.memory_cost_kib, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(2, kdf.iterations, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(3, kdf.parallelism, json::read_integer<std::uint32_t>));
  return kdf;
}

json::ReadResult<CipherDescriptor> read_cipher(json::Value& value, const TextReader& read_text) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kCipherKeys, json::kStoredRecordPolicy));
  CipherDescriptor cipher;
  QUILLORA_JSON_TRY(record.required(0, cipher.algorithm, read_text));
  return cipher;
}

// Each text goes through read_text, also in the nested records, because the parser may have set a
// long string aside instead of keeping it in the tree.
json::ReadResult<VaultEnvelopeHeader> read_header(json::Value& value, const TextReader& read_text) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kHeaderKeys, json::kStoredRecordPolicy));
  VaultEnvelopeHeader header;
  QUILLORA_JSON_TRY(record.required(0, header.magic, read_text));
  // A version of 2 is read as it stands and left for the caller to judge; 65536 does not fit the
  // field and fails here.
  QUILLORA_JSON_TRY(record.required(1, header.format_version, json::read_integer<std::uint16_t>));
  QUILLORA_JSON_TRY(record.required(2, header.vault_id, read_text));
  QUILLORA_JSON_TRY(record.required(3, header.kdf, [&](json::Value& kdf) { return read_kdf(kdf, read_text); }));
  QUILLORA_JSON_TRY(
      record.required(4, header.cipher, [&](json::Value& cipher) { return read_cipher(cipher, read_text); }));
  QUILLORA_JSON_TRY(record.required(5, header.salt, read_text));
  QUILLORA_JSON_TRY(record.required(6, header.nonce, read_text));
  QUILLORA_JSON_TRY(record.required(7, header.key_verifier, read_text));
  return header;
}

}  // namespace

std::string serialize_vault_envelope(const VaultEnvelope& envelope) {
  json::Writer out(json::Layout::Pretty);
  // The ciphertext makes up nearly all of a large file. With the program's default parameters the
  // rest comes to about 470 bytes, so 512 covers it.
  out.reserve(envelope.ciphertext.size() + 512);
  out.begin_object();
  out.key(kEnvelopeKeys[0]);
  write_header(out, envelope.header);
  out.key(kEnvelopeKeys[1]).string(envelope.ciphertext);
  out.end_object();
  return out.take();
}

std::vector<std::uint8_t> serialize_vault_file(const VaultEnvelopeHeader& header, std::span<const std::uint8_t> sealed) {
  // The file of an empty ciphertext ends in `""\n}`; the Base64 goes between those quotation marks.
  // Base64 needs no escaping, so this is the text the writer would give for the whole ciphertext.
  const std::string shell = serialize_vault_envelope(VaultEnvelope{header, std::string()});
  // Holds only while the ciphertext is the last member and the layout is Pretty; a change to
  // either must change this text too, or the Base64 lands in the wrong place.
  constexpr std::string_view kEnd = "\"\n}";
  // For a shell of 467 bytes and 16 sealed bytes, split is 464 and the Base64 takes 24: the file
  // is 491 bytes, with the three closing bytes copied to 488.
  const std::size_t split = shell.size() - kEnd.size();
  const std::size_t encoded = base64_encoded_size(sealed.size());
  std::vector<std::uint8_t> file(shell.size() + encoded);
  char* out = reinterpret_cast<char*>(file.data());
  std::memcpy(out, shell.data(), split);
  base64_encode_to(sealed, out + split);
  std::memcpy(out + split + encoded, shell.data() + split, kEnd.size());
  return file;
}

std::string vault_header_aad(const VaultEnvelopeHeader& header) {
  json::Writer out(json::Layout::Compact);
  write_header(out, header);
  return out.take();
}

json::ReadResult<VaultEnvelopeReading> read_vault_envelope(std::span<const std::uint8_t> file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  // Filled by the parser and then used by read_text, so it must live until the last field is read.
  json::SetAsideStrings long_strings{kEnvelopeSetAsideFrom, {}, {}};
  auto tree = json::parse(text, long_strings, json::ParseOptions{.shape = &kEnvelopeShape});
  if (!tree) return std::unexpected(std::move(tree.error()));
  const TextReader read_text(long_strings);

  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(*tree, kEnvelopeKeys, json::kStoredRecordPolicy));
  VaultEnvelopeReading reading;
  QUILLORA_JSON_TRY(
      record.required(0, reading.header, [&](json::Value& header) { return read_header(header, read_text); }));
  // Not read through read_text like the other texts, since those become strings of their own,
  // while this one may stay a view into the file's bytes.
  QUILLORA_JSON_TRY_ASSIGN(ciphertext, read_text.ciphertext(record, 1));
  reading.ciphertext = std::move(ciphertext);
  return reading;
}

json::ReadResult<VaultEnvelope> parse_vault_envelope(std::span<const std::uint8_t> file) {
  QUILLORA_JSON_TRY_ASSIGN(reading, read_vault_envelope(file));
  // The ciphertext is copied into its own string, so unlike the reading this result stays valid
  // after the file's bytes are gone.
  return VaultEnvelope{std::move(reading.header), std::string(reading.ciphertext_text())};
}

}  // namespace quillora
