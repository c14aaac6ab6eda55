/*
 * Turns a transfer envelope into its file text and back, and builds from a header the text used as
 * associated data. Both writers share write_header, with the pretty layout for the file and the
 * compact one for the associated data. Both read_transfer_envelope overloads parse under
 * kEnvelopeShape into a tree and a store of long strings set aside. read_envelope_tree then takes
 * the two together, opening the envelope, header and kdf records in turn, and the first refusal
 * goes straight back to the caller.
 */
#include "domain/transfer_envelope.hpp"

#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {
namespace {

// Positions in these lists serve the writer, the shapes and the required() calls alike: "kdf" is 2
// in all three. Reordering the header's or the kdf's keys also changes the associated data, so
// files sealed before would no longer open.
constexpr std::string_view kEnvelopeKeys[] = {"header", "ciphertext"};
constexpr std::string_view kHeaderKeys[] = {"magic", "formatVersion", "kdf", "cipher", "nonce"};
constexpr std::string_view kKdfKeys[] = {"algorithm", "memoryCostKib", "iterations", "parallelism", "salt"};

// The records read from a file, so that the JSON reader keeps nothing else of it (undeclared members
// are skipped, as the Part says, without being held).
constexpr json::RecordShape kKdfShape{kKdfKeys, {}, json::kStoredRecordPolicy};
// Each slot belongs to the key at the same index in kHeaderKeys; only slot 2, "kdf", holds a
// nested record, and the rest are null.
constexpr const json::RecordShape* kHeaderFields[] = {nullptr, nullptr, &kKdfShape, nullptr, nullptr};
constexpr json::RecordShape kHeaderShape{kHeaderKeys, kHeaderFields, json::kStoredRecordPolicy};
constexpr const json::RecordShape* kEnvelopeFields[] = {&kHeaderShape, nullptr};
constexpr json::RecordShape kEnvelopeShape{kEnvelopeKeys, kEnvelopeFields, json::kStoredRecordPolicy};

// One writer for both layouts, so the file text and the associated data cannot drift apart.
void write_header(json::Writer& out, const PortableDataTransferHeader& header) {
  out.begin_object();
  out.key(kHeaderKeys[0]).string(header.magic);
  out.key(kHeaderKeys[1]).unsigned_integer(header.format_version);
  out.key(kHeaderKeys[2]).begin_object();
  out.key(kKdfKeys[0]).string(header.kdf.algorithm);
  out.key(kKdfKeys[1]).unsigned_integer(header.kdf.memory_cost_kib);
  out.key(kKdfKeys[2]).unsigned_integer(header.kdf.iterations);
  out.key(kKdfKeys[3]).unsigned_integer(header.kdf.parallelism);
  out.key(kKdfKeys[4]).string(header.kdf.salt);
  out.end_object();
  out.key(kHeaderKeys[3]).string(header.cipher);
  out.key(kHeaderKeys[4]).string(header.nonce);
  out.end_object();
}

json::ReadResult<PortableKdfDescriptor> read_kdf(json::Value& value, const EnvelopeTextReader& read_text) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kKdfKeys, json::kStoredRecordPolicy));
  PortableKdfDescriptor kdf;
  // Texts go through read_text and not json::read_string, since the parse may have put a long
  // string in the set-aside store.
  QUILLORA_JSON_TRY(record.required(0, kdf.algorithm, read_text));
  QUILLORA_JSON_TRY(record.required(1, kdf.memory_cost_kib, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(2, kdf.iterations, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(3, kdf.parallelism, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(4, kdf.salt, read_text));
  return kdf;
}

json::ReadResult<PortableDataTransferHeader> read_header(json::Value& value, const EnvelopeTextReader& read_text) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kHeaderKeys, json::kStoredRecordPolicy));
  PortableDataTransferHeader header;
  QUILLORA_JSON_TRY(record.required(0, header.magic, read_text));
  QUILLORA_JSON_TRY(record.required(1, header.format_version, json::read_integer<std::uint16_t>));
  QUILLORA_JSON_TRY(record.required(2, header.kdf, [&](json::Value& kdf) { return read_kdf(kdf, read_text); }));
  QUILLORA_JSON_TRY(record.required(3, header.cipher, read_text));
  QUILLORA_JSON_TRY(record.required(4, header.nonce, read_text));
  return header;
}

}  // namespace

std::string serialize_transfer_envelope(const PortableDataTransferEnvelope& envelope) {
  json::Writer out(json::Layout::Pretty);
  // The ciphertext is nearly the whole text; the 512 extra bytes are for the header, keys and
  // indentation, to spare a large buffer from being regrown and copied.
  out.reserve(envelope.ciphertext.size() + 512);
  out.begin_object();
  out.key(kEnvelopeKeys[0]);
  write_header(out, envelope.header);
  out.key(kEnvelopeKeys[1]).string(envelope.ciphertext);
  out.end_object();
  return out.take();
}

std::string portable_header_aad(const PortableDataTransferHeader& header) {
  json::Writer out(json::Layout::Compact);
  write_header(out, header);
  return out.take();
}

namespace {

json::ReadResult<TransferEnvelopeReading> read_envelope_tree(json::ReadResult<json::Value> tree,
                                                             json::SetAsideStrings& long_strings) {
  // A failed parse has no tree, and dereferencing a std::expected that holds an error is
  // undefined, so the error leaves first.
  if (!tree) return std::unexpected(std::move(tree.error()));
  const EnvelopeTextReader read_text(long_strings);

  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(*tree, kEnvelopeKeys, json::kStoredRecordPolicy));
  TransferEnvelopeReading reading;
  QUILLORA_JSON_TRY(
      record.required(0, reading.header, [&](json::Value& header) { return read_header(header, read_text); }));
  // The ciphertext has a reader of its own because it may stay a view of the file's bytes, where
  // the header's texts become strings.
  QUILLORA_JSON_TRY_ASSIGN(ciphertext, read_text.ciphertext(record, 1));
  reading.ciphertext = std::move(ciphertext);
  return reading;
}

}  // namespace

json::ReadResult<TransferEnvelopeReading> read_transfer_envelope(std::span<const std::uint8_t> file) {
  // Views the bytes as char without a copy, so a ciphertext left in place points into `file`
  // itself.
  const std::string_view file_text(reinterpret_cast<const char*>(file.data()), file.size());
  json::SetAsideStrings long_strings{kEnvelopeSetAsideFrom, {}, {}};
  auto tree = json::parse(file_text, long_strings, json::ParseOptions{.shape = &kEnvelopeShape});
  return read_envelope_tree(std::move(tree), long_strings);
}

json::ReadResult<TransferEnvelopeReading> read_transfer_envelope(json::ByteSource& file) {
  json::SetAsideStrings long_strings{kEnvelopeSetAsideFrom, {}, {}};
  auto tree = json::parse(file, long_strings, json::ParseOptions{.shape = &kEnvelopeShape});
  return read_envelope_tree(std::move(tree), long_strings);
}

json::ReadResult<PortableDataTransferEnvelope> parse_transfer_envelope(std::span<const std::uint8_t> file) {
  QUILLORA_JSON_TRY_ASSIGN(reading, read_transfer_envelope(file));
  // The ciphertext is copied out of the reading here, so the result no longer depends on the bytes
  // of `file`.
  return PortableDataTransferEnvelope{std::move(reading.header), std::string(reading.ciphertext_text())};
}

}  // namespace quillora
