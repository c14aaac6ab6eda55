#pragma once
// Reading a JSON text into the value tree (json_value.hpp).
//
// The text must be exactly one JSON value (RFC 8259), with only space, tab, line feed and carriage
// return before and after it. Refused: a UTF-8 byte-order mark, an empty text, comments, invalid
// UTF-8 or lone surrogates in strings, control characters in strings, numbers beyond double
// range, a second value, and arrays or objects nested deeper than `max_depth` (the outermost
// container is depth 1). Repeated keys are kept in the tree; the record readers (json_record.hpp)
// apply each record's policy to them.
//
// Strings go straight into SecretStrings, from the text itself when they hold no escape, else from
// the lexer's wiped buffers; the lexer's own working copies of the text are wiped before they are
// released, and no error message is built from the text, so the text may be a decrypted payload or a
// request holding a password.
//
// Thread safety: reentrant; no shared state.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json_error.hpp"
#include "support/json/json_value.hpp"

namespace quillora::json {

inline constexpr std::size_t kDefaultMaxDepth = 128;

struct RecordShape;  // json_record.hpp
class ByteSource;    // json_source.hpp

struct ParseOptions {
  std::size_t max_depth = kDefaultMaxDepth;

  // For a text from outside that is read into known records (the two encrypted files' envelopes):
  // the outermost record's shape. The tree then holds only what those records' readers can use, so
  // that what a hostile text holds beyond them costs reading time but no memory:
  //   - of a record's object, the members of declared keys; where Record::open refuses the record (a
  //     repeated key under DuplicateKeys::Refuse, an unknown one under UnknownKeys::Refuse), that
  //     member with its key alone and nothing after it; under LaterWins only the last of a key;
  //   - of a record's array (its positional form), the elements that are its fields; one with more
  //     elements is refused when it closes, in Record::open's words ("invalid length 3, expected 2
  //     elements");
  //   - where a scalar field is declared, a scalar as it is and a container as an empty one of its
  //     kind (the kind is all a scalar reader reports); where a record is, a string is kept empty;
  //   - everything else (undeclared members, extra elements, the contents of those containers) is
  //     read and checked as always and dropped. Numbers are read without the lexer's copies, and
  //     strings that are not kept are checked without decoding them, so no token that is not kept
  //     costs memory either.
  // The text is refused exactly when parse() followed by those records' readers would refuse it; of a
  // text with several faults, the one reported may differ. A field whose value is any other array or
  // map (a list of records, say) cannot be described: such a text is read without a shape.
  const RecordShape* shape = nullptr;
};

ReadResult<Value> parse(std::string_view text, ParseOptions options = {});

// Long string values that are not copied into the tree: every string value of at least `min_size`
// bytes whose text is its value (no escape) stays in the tree as an empty string, and is listed here
// as a view of its content in the text, so it is neither copied nor wiped. For a large text that is
// read once and never kept and holds no secret (a vault file's 13 MB ciphertext line); the views are
// valid while the text lives. Keys and strings with escapes are always copied into the tree as usual.
// Anything else about the text is read and refused exactly as by parse().
struct SetAsideStrings {
  struct Entry {
    std::size_t offset;        // the value's offset, as its Value::offset() in the tree
    std::string_view content;  // in the text
  };
  std::size_t min_size = 0;
  std::vector<Entry> entries;  // filled by parse(), in text order
  // Their contents when the text was read from a source, whose bytes do not stay: `entries` views them.
  std::deque<std::string> read_texts;

  // The content set aside for the string value at `offset`, or null when it is in the tree.
  const std::string_view* find(std::size_t offset) const noexcept;
};

ReadResult<Value> parse(std::string_view text, SetAsideStrings& set_aside, ParseOptions options = {});

// Reading with a shape (options.shape, which must be given) from a text that `source` gives in pieces,
// through a buffer of `window_bytes` (at least 16): of the text only that buffer is held at a time,
// besides what the tree keeps, so the reading costs memory for the records alone however large the text
// is. Long strings that are set aside are copied out of the text into `set_aside.read_texts` (a long one
// is gathered there as it is read, never held twice); a number longer than the buffer is the one token
// that widens it. Accepts, refuses and words every refusal exactly as the same reading of the whole text,
// offsets and places included. A source that fails refuses the text ("the text could not be read").
inline constexpr std::size_t kDefaultWindowBytes = std::size_t{64} << 10;
ReadResult<Value> parse(ByteSource& source, SetAsideStrings& set_aside, ParseOptions options,
                        std::size_t window_bytes = kDefaultWindowBytes);

// Line and column (both from 1) of a byte offset, for diagnostics such as "at line 3 column 7".
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPosition position_of(std::string_view text, std::size_t offset) noexcept;

}  // namespace quillora::json
