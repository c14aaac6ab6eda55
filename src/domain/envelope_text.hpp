#pragma once
// What the readers of the two encrypted files (the vault file and the transfer file) share: their
// long strings — in practice the ciphertext line, megabytes of Base64 — are left in the file's bytes
// while the JSON is read (json::SetAsideStrings), and their texts leave the reader as plain
// strings. Nothing in an envelope is secret.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"

namespace quillora {

// Strings at least this long are set aside; salts, nonces and header texts stay far below it.
inline constexpr std::size_t kEnvelopeSetAsideFrom = 1024;

// The ciphertext line: a view into the file's bytes when it was set aside, else the tree's text.
using EnvelopeCiphertext = std::variant<std::string_view, std::string>;

inline std::string_view envelope_ciphertext_text(const EnvelopeCiphertext& ciphertext) noexcept {
  if (const auto* in_file = std::get_if<std::string_view>(&ciphertext)) return *in_file;
  return std::get<std::string>(ciphertext);
}

// Reads a text member of an envelope, from the file's bytes when it was set aside.
class EnvelopeTextReader {
 public:
  explicit EnvelopeTextReader(json::SetAsideStrings& set_aside) : set_aside_(set_aside) {}

  json::ReadResult<std::string> operator()(json::Value& value) const {
    if (value.if_string() != nullptr) {
      if (const std::string_view* in_file = set_aside_.find(value.offset())) return std::string(*in_file);
    }
    return json::read_plain_string(value);
  }

  // The record's member `index` as the ciphertext, without copying it when it was set aside.
  json::ReadResult<EnvelopeCiphertext> ciphertext(const json::Record& record, std::size_t index) const {
    json::Value* value = record.get(index);
    if (value == nullptr) return std::unexpected(record.missing(index));
    if (value->if_string() != nullptr) {
      if (const std::string_view* in_file = set_aside_.find(value->offset())) {
        // Read from a source, the text was copied out of the file: it moves into the reading.
        for (std::string& read : set_aside_.read_texts) {
          if (read.data() == in_file->data()) return EnvelopeCiphertext(std::move(read));
        }
        return EnvelopeCiphertext(*in_file);
      }
    }
    auto text = json::read_plain_string(*value);
    if (!text) return std::unexpected(std::move(text.error()));
    return EnvelopeCiphertext(std::move(*text));
  }

 private:
  json::SetAsideStrings& set_aside_;
};

}  // namespace quillora
