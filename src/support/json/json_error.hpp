#pragma once
// Why a JSON text or one of its records was refused.
//
// The message is a diagnostic in the usual wording of JSON decoders ("missing field `id`",
// "invalid type: null, expected a string", "invalid length 10, expected 11 elements",
// "unknown variant `card`, expected one of `web`, `bankCard`, `secureNote`"). It names keys, types,
// numbers and tags, and never the content of a string, so it is safe to show or print.
// Callers that must not show any detail (the vault payload, the transfer package) map every
// ReadError to their own AppError.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace quillora::json {

enum class ReadErrorKind : std::uint8_t {
  Syntax,              // not well-formed JSON (includes invalid UTF-8 and numbers out of range)
  ByteOrderMark,       // the text starts with a UTF-8 byte-order mark
  TrailingCharacters,  // something other than white space after the value
  TooDeep,             // arrays and objects nested deeper than the reader's cap
  InvalidType,         // a value of the wrong JSON type
  InvalidValue,        // the right type but not acceptable (an integer out of range, a bad identifier)
  InvalidLength,       // a positional record or tuple with the wrong number of elements
  MissingField,
  DuplicateField,
  UnknownField,
  UnknownVariant,
};

struct ReadError {
  ReadErrorKind kind;
  std::string message;
  std::size_t offset = 0;  // byte offset in the text of the value or key at fault

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;
using ReadStatus = std::expected<void, ReadError>;

}  // namespace quillora::json
