#pragma once
// Reading records (structs) and scalars out of the value tree, under an explicit policy per record.
//
// A record is a fixed list of keys in declared order. `Record::open` finds each key's value in an
// object, or by position in an array (when the policy allows the positional form), and answers one
// slot per key: the value, or nothing when it is absent. The caller then reads each slot with a
// scalar reader, giving a default or refusing a missing required key. In positional form an array
// shorter than the key list leaves the trailing slots absent, so "trailing values with defaults may
// be left out" falls out of the same required/default rule; a longer array is refused.
//
// Policies used in the program:
//   kStoredRecordPolicy      repeated key refused, unknown keys skipped, positional form accepted:
//                            the vault envelope, the vault payload record, its settings, profile and folders.
//   kStoredCredentialPolicy  repeated key: the later value wins; unknown keys skipped; positional form
//                            accepted: every level of a stored credential element.
//   For the transfer package (unknown keys refused) and command requests (unknown keys ignored),
//   their readers build a RecordPolicy of their own.
//
// Readers take the tree by non-const reference and move strings out of it, so a secret exists once.
//
// Example (a record of three keys, read from the whole text of a file):
//   auto tree = json::parse(bytes_as_text);                  // json_reader.hpp: BOM, depth 128, trailing text
//   if (!tree) return std::unexpected(tree.error());
//   static constexpr std::string_view kKeys[] = {"magic", "formatVersion", "kdf"};
//   QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(*tree, kKeys, json::kStoredRecordPolicy));
//   QUILLORA_JSON_TRY(record.required(0, header.magic, json::read_plain_string));
//   QUILLORA_JSON_TRY(record.required(1, header.format_version, json::read_integer<std::uint16_t>));
//   json::Value* kdf = record.get(2);                         // a nested record: open it the same way
//   if (kdf == nullptr) return std::unexpected(record.missing(2));
// `optional(i, out, reader)` leaves `out` (holding the default) alone when the key is absent;
// `nullable(reader)` makes null read as std::nullopt; `array_of(reader)` reads a JSON array.
// Every function here runs inside a function answering ReadResult<...>, so the TRY macros can return.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json/json_error.hpp"
#include "support/json/json_value.hpp"

// Returns the error of a ReadStatus/ReadResult expression from the enclosing function.
#define QUILLORA_JSON_TRY(expr)                                                          \
  do {                                                                                   \
    if (auto quillora_json_status_ = (expr); !quillora_json_status_) {                  \
      return std::unexpected(std::move(quillora_json_status_.error()));                 \
    }                                                                                    \
  } while (false)

// Declares `name` holding the value of a ReadResult expression, or returns its error.
#define QUILLORA_JSON_TRY_ASSIGN(name, expr)                                             \
  auto name##_result_ = (expr);                                                          \
  if (!name##_result_) return std::unexpected(std::move(name##_result_.error()));       \
  auto name = std::move(*name##_result_)

namespace quillora::json {

enum class DuplicateKeys : std::uint8_t { Refuse, LaterWins };
enum class UnknownKeys : std::uint8_t { Skip, Refuse };
enum class PositionalForm : std::uint8_t { Accept, Refuse };

struct RecordPolicy {
  DuplicateKeys duplicate_keys = DuplicateKeys::Refuse;
  UnknownKeys unknown_keys = UnknownKeys::Skip;
  PositionalForm positional = PositionalForm::Accept;
};

inline constexpr RecordPolicy kStoredRecordPolicy{DuplicateKeys::Refuse, UnknownKeys::Skip, PositionalForm::Accept};
inline constexpr RecordPolicy kStoredCredentialPolicy{DuplicateKeys::LaterWins, UnknownKeys::Skip,
                                                      PositionalForm::Accept};

// The records a reader is going to open, for reading a text from outside with only what they can use
// (json_reader.hpp, ParseOptions::shape): a record's keys in declared order, the shape of each field
// that is itself a record (none for a scalar field), and the policy its Record::open will be given.
// Example, a record whose third field is a record of its own:
//   constexpr json::RecordShape kKdfShape{kKdfKeys, {}, json::kStoredRecordPolicy};
//   constexpr const json::RecordShape* kHeaderFields[] = {nullptr, nullptr, &kKdfShape};
//   constexpr json::RecordShape kHeaderShape{kHeaderKeys, kHeaderFields, json::kStoredRecordPolicy};
struct RecordShape {
  std::span<const std::string_view> keys;
  std::span<const RecordShape* const> fields;  // empty (every field a scalar), or one per key
  RecordPolicy policy;

  const RecordShape* field(std::size_t index) const noexcept { return index < fields.size() ? fields[index] : nullptr; }
};

// Errors in the common wording, for readers of the program's records.
ReadError invalid_type(const Value& value, std::string_view expected);
ReadError invalid_value(const Value& value, std::string_view expected);
ReadError invalid_length(std::size_t length, std::string_view expected, std::size_t offset);
ReadError missing_field(std::string_view key, std::size_t offset);
ReadError unknown_variant(std::string_view variant, std::span<const std::string_view> variants, std::size_t offset);
ReadError unknown_field(std::string_view key, std::span<const std::string_view> keys, std::size_t offset);
ReadError duplicate_field(std::string_view key, std::size_t offset);

// "u16", "i64", ...: the names decoders give integer types in their messages.
template <std::integral T>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

// Scalar readers: each reads one value of the tree or answers why not ("invalid type: null,
// expected a string"). Strings are moved out of the tree.
ReadResult<SecretString> read_string(Value& value);
// For texts that are never secret (envelope fields, settings values, identifiers and times).
ReadResult<std::string> read_plain_string(Value& value);
ReadResult<bool> read_bool(Value& value);
// An integer written without fraction or exponent that fits T: 3.0, -1 for an unsigned T and 70000
// for a u16 are refused.
template <std::integral T>
ReadResult<T> read_integer(Value& value) {
  const Integer* integer = value.if_integer();
  if (integer == nullptr) return std::unexpected(invalid_type(value, integer_name<T>()));
  std::optional<T> fitted = integer->as<T>();
  if (!fitted) return std::unexpected(invalid_value(value, integer_name<T>()));
  return *fitted;
}

// A reader that also accepts null, as an absent optional.
template <class Reader>
auto nullable(Reader reader) {
  using Inner = typename std::invoke_result_t<Reader&, Value&>::value_type;
  return [reader](Value& value) mutable -> ReadResult<std::optional<Inner>> {
    if (value.is_null()) return std::optional<Inner>();
    auto inner = reader(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<Inner>(std::move(*inner));
  };
}

// A reader of a JSON array whose elements are each read by `reader`; the first refusal refuses all.
template <class Reader>
auto array_of(Reader reader) {
  using Element = typename std::invoke_result_t<Reader&, Value&>::value_type;
  return [reader](Value& value) mutable -> ReadResult<std::vector<Element>> {
    Array* items = value.if_array();
    if (items == nullptr) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<Element> out;
    out.reserve(items->size());
    for (Value& item : *items) {
      auto element = reader(item);
      if (!element) return std::unexpected(std::move(element.error()));
      out.push_back(std::move(*element));
    }
    return out;
  };
}

// A tag among `variants`: its index, or "unknown variant `x`, expected one of `a`, `b`".
ReadResult<std::size_t> read_variant(Value& value, std::span<const std::string_view> variants);

class Record {
 public:
  // `value` must be an object, or an array when the policy accepts the positional form; `keys` must
  // outlive the Record. Refuses: another type ("invalid type: ..., expected <expected>"), a
  // repeated declared key under DuplicateKeys::Refuse, an unknown key under UnknownKeys::Refuse, and
  // an array with more elements than keys. Values of skipped keys stay in the tree untouched.
  static ReadResult<Record> open(Value& value, std::span<const std::string_view> keys, const RecordPolicy& policy,
                                 std::string_view expected = "a map");

  // The value of key `index`, or null when absent.
  Value* get(std::size_t index) const noexcept { return slots()[index]; }
  std::string_view key(std::size_t index) const noexcept { return keys_[index]; }
  std::size_t offset() const noexcept { return offset_; }

  // The refusal of an absent required key: "missing field `key`", or in the positional form
  // "invalid length n, expected m elements".
  ReadError missing(std::size_t index) const;

  // Reads key `index` with `reader` into `out`; an absent key is refused.
  template <class T, class Reader>
  ReadStatus required(std::size_t index, T& out, Reader&& reader) const {
    Value* value = slots()[index];
    if (value == nullptr) return std::unexpected(missing(index));
    return assign(*value, out, reader);
  }

  // Reads key `index` with `reader` into `out` when present; an absent key leaves `out` as it is
  // (the caller has put the default there).
  template <class T, class Reader>
  ReadStatus optional(std::size_t index, T& out, Reader&& reader) const {
    Value* value = slots()[index];
    if (value == nullptr) return {};
    return assign(*value, out, reader);
  }

 private:
  template <class T, class Reader>
  static ReadStatus assign(Value& value, T& out, Reader& reader) {
    auto read = reader(value);
    if (!read) return std::unexpected(std::move(read.error()));
    out = std::move(*read);
    return {};
  }

  std::span<const std::string_view> keys_;
  // One slot per key; records of up to kInlineSlots keys (all of the program's) need no allocation.
  static constexpr std::size_t kInlineSlots = 16;
  Value* const* slots() const noexcept { return keys_.size() <= kInlineSlots ? inline_slots_.data() : heap_slots_.data(); }
  Value** slots() noexcept { return keys_.size() <= kInlineSlots ? inline_slots_.data() : heap_slots_.data(); }
  std::array<Value*, kInlineSlots> inline_slots_{};
  std::vector<Value*> heap_slots_;
  std::size_t offset_ = 0;
  std::optional<std::size_t> positional_length_;  // set when read from an array
};

}  // namespace quillora::json
