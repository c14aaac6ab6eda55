#include "domain/transfer_envelope.hpp"

#include <algorithm>
#include <vector>

#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {
namespace {

constexpr std::string_view kEnvelopeKeys[] = {"header", "ciphertext"};
constexpr std::string_view kHeaderKeys[] = {"magic", "formatVersion", "kdf", "cipher", "nonce"};
constexpr std::string_view kKdfKeys[] = {"algorithm", "memoryCostKib", "iterations", "parallelism", "salt"};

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

// String values at least this long, holding only printable ASCII without escapes, are taken out of
// the text before the JSON reader sees it. Salt, nonce and every header text stay far below it.
constexpr std::size_t kElideFrom = 4096;

// The file text with the content of every long plain string value removed (`"…"` becomes `""`),
// and where each removed content lies. The removed contents are valid JSON string contents whose
// value is their text, and nothing else changes, so the shortened text reads as JSON exactly when
// the file does, to the same tree but for those strings.
struct ShortenedText {
  struct Removed {
    std::size_t quote_offset;  // the opening quotation mark's offset in `text`
    std::string_view content;  // in the file's bytes
  };
  std::string text;
  std::vector<Removed> removed;  // in text order

  // The removed content of the string value that starts at `offset` of `text`, if it was removed.
  const std::string_view* content_at(std::size_t offset) const noexcept {
    const auto at = std::lower_bound(removed.begin(), removed.end(), offset,
                                     [](const Removed& r, std::size_t o) { return r.quote_offset < o; });
    return at != removed.end() && at->quote_offset == offset ? &at->content : nullptr;
  }
};

bool is_json_white_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

ShortenedText shorten(std::string_view file) {
  ShortenedText out;
  std::size_t copied_up_to = 0;
  std::size_t at = 0;
  while (at < file.size()) {
    if (file[at] != '"') {
      ++at;
      continue;
    }
    // A string starts here (outside strings a quotation mark can start nothing else).
    const std::size_t begin = at + 1;
    std::size_t end = begin;
    bool plain = true;
    while (end < file.size() && file[end] != '"') {
      const auto c = static_cast<unsigned char>(file[end]);
      if (c == '\\') {
        plain = false;
        end += 2;
        continue;
      }
      if (c < 0x20 || c > 0x7E) plain = false;
      ++end;
    }
    if (end >= file.size()) break;  // unterminated: left for the reader to refuse
    std::size_t next = end + 1;
    while (next < file.size() && is_json_white_space(file[next])) ++next;
    const bool is_key = next < file.size() && file[next] == ':';
    if (plain && !is_key && end - begin >= kElideFrom) {
      out.text.append(file.substr(copied_up_to, begin - copied_up_to));
      out.removed.push_back({out.text.size() - 1, file.substr(begin, end - begin)});
      copied_up_to = end;  // the closing quotation mark is copied with what follows
    }
    at = end + 1;
  }
  out.text.append(file.substr(copied_up_to));
  return out;
}

// A text value of the shortened tree: the removed content when the string was taken out.
auto text_reader(const ShortenedText& shortened) {
  return [&shortened](json::Value& value) -> json::ReadResult<std::string> {
    if (value.if_string() != nullptr) {
      if (const std::string_view* removed = shortened.content_at(value.offset())) return std::string(*removed);
    }
    return json::read_plain_string(value);
  };
}

json::ReadResult<PortableKdfDescriptor> read_kdf(json::Value& value, const ShortenedText& shortened) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kKdfKeys, json::kStoredRecordPolicy));
  PortableKdfDescriptor kdf;
  QUILLORA_JSON_TRY(record.required(0, kdf.algorithm, text_reader(shortened)));
  QUILLORA_JSON_TRY(record.required(1, kdf.memory_cost_kib, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(2, kdf.iterations, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(3, kdf.parallelism, json::read_integer<std::uint32_t>));
  QUILLORA_JSON_TRY(record.required(4, kdf.salt, text_reader(shortened)));
  return kdf;
}

json::ReadResult<PortableDataTransferHeader> read_header(json::Value& value, const ShortenedText& shortened) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kHeaderKeys, json::kStoredRecordPolicy));
  PortableDataTransferHeader header;
  QUILLORA_JSON_TRY(record.required(0, header.magic, text_reader(shortened)));
  QUILLORA_JSON_TRY(record.required(1, header.format_version, json::read_integer<std::uint16_t>));
  QUILLORA_JSON_TRY(record.required(2, header.kdf, [&](json::Value& kdf) { return read_kdf(kdf, shortened); }));
  QUILLORA_JSON_TRY(record.required(3, header.cipher, text_reader(shortened)));
  QUILLORA_JSON_TRY(record.required(4, header.nonce, text_reader(shortened)));
  return header;
}

}  // namespace

std::string serialize_transfer_envelope(const PortableDataTransferEnvelope& envelope) {
  json::Writer out(json::Layout::Pretty);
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

json::ReadResult<TransferEnvelopeReading> read_transfer_envelope(std::span<const std::uint8_t> file) {
  const std::string_view file_text(reinterpret_cast<const char*>(file.data()), file.size());
  const ShortenedText shortened = shorten(file_text);
  auto tree = json::parse(shortened.text);
  if (!tree) return std::unexpected(std::move(tree.error()));

  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(*tree, kEnvelopeKeys, json::kStoredRecordPolicy));
  TransferEnvelopeReading reading;
  QUILLORA_JSON_TRY(
      record.required(0, reading.header, [&](json::Value& header) { return read_header(header, shortened); }));
  json::Value* ciphertext = record.get(1);
  if (ciphertext == nullptr) return std::unexpected(record.missing(1));
  const std::string_view* removed =
      ciphertext->if_string() != nullptr ? shortened.content_at(ciphertext->offset()) : nullptr;
  if (removed != nullptr) {
    reading.ciphertext = *removed;
  } else {
    QUILLORA_JSON_TRY_ASSIGN(text, json::read_plain_string(*ciphertext));
    reading.ciphertext = std::move(text);
  }
  return reading;
}

json::ReadResult<PortableDataTransferEnvelope> parse_transfer_envelope(std::span<const std::uint8_t> file) {
  QUILLORA_JSON_TRY_ASSIGN(reading, read_transfer_envelope(file));
  return PortableDataTransferEnvelope{std::move(reading.header), std::string(reading.ciphertext_text())};
}

}  // namespace quillora
