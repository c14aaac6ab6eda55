#pragma once
// The decoding engine of the command requests: a JSON value in, a request object or the failure text
// out (failure texts: request_failure.hpp).
//
// A request object is a plain struct that describes itself to the engine:
//
//   struct RenameFolderRequest {
//     SecretString folder_id;
//     SecretString name;
//     static constexpr std::string_view kTypeName = "RenameFolderRequest";
//     static constexpr std::array kFields{FieldSpec{"folderId"}, FieldSpec{"name"}};
//     // Decodes the value of field `index` (an index into kFields) into `out`.
//     static DecodeStatus read_field(RenameFolderRequest& out, std::size_t index, json::Value& value);
//   };
//
// and decode_request<RenameFolderRequest>(value) applies the rules every request shares:
//  - An object: its keys are walked in ascending byte order; a key that is no field name (exact,
//    case-sensitive) is skipped without a look at its value; a field's value is decoded and the first
//    failure ends the decoding, so a wrong value is reported before a missing key, and of several
//    wrong values the one under the smallest key. Then the first required field not met, in
//    declaration order, fails as "missing field `x`". An optional field not met stays absent. A key
//    given twice in the text: the later value counts.
//  - An array: the fields by position in declaration order, each element decoded as it comes; a
//    missing element fails "invalid length n, expected struct X with m elements" (except a field
//    marked FieldPresence::Optional, which is then absent); surplus elements fail "invalid length n,
//    expected fewer elements in array".
//  - Anything else fails "invalid type: ..., expected struct X".
// Decoding judges shapes only (kinds, keys, presence, enumeration values, integer signs); content
// (lengths, identifier forms, ranges) is the use cases'. Texts are moved out of the tree into
// SecretStrings, so a password exists once and is wiped with its request object.
//
// Thread safety: pure functions over values the caller owns.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "interface/desktop/dto/request_failure.hpp"
#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora::dto {

enum class FieldPresence : std::uint8_t {
  Required,
  // May be missing from the object form (or null); the array form must still hold its element.
  OptionalInObject,
  // May be missing from the object form and from the end of the array form.
  Optional,
};

struct FieldSpec {
  std::string_view key;
  FieldPresence presence = FieldPresence::Required;
};

template <class R>
concept RequestObject = std::default_initializable<R> && requires(R& out, std::size_t index, json::Value& value) {
  { R::kTypeName } -> std::convertible_to<std::string_view>;
  { R::kFields.size() } -> std::convertible_to<std::size_t>;
  { R::read_field(out, index, value) } -> std::same_as<DecodeStatus>;
};

// ---- Values by kind ------------------------------------------------------------------------------
// Each reads one JSON value (a key's value or an array element) or gives its failure.

// A string, moved out of the tree; anything else: "invalid type: ..., expected a string".
Decoded<SecretString> read_text(json::Value& value);
// null (absent) or a string.
Decoded<std::optional<SecretString>> read_optional_text(json::Value& value);
// true or false; anything else: "invalid type: ..., expected a boolean".
Decoded<bool> read_boolean(json::Value& value);
// A non-negative integer of the whole 64-bit range. A negative integer: "invalid value: integer `-5`,
// expected {type_name}"; a float or anything else: "invalid type: ..., expected {type_name}".
inline constexpr std::string_view kU64TypeName = "u64";
inline constexpr std::string_view kUsizeTypeName = "usize";  // the generator's length, a size
Decoded<std::uint64_t> read_unsigned(json::Value& value, std::string_view type_name = kU64TypeName);
// An array of strings in order: "invalid type: ..., expected a sequence" for another value, then the
// first element that is no string fails as read_text does.
Decoded<std::vector<SecretString>> read_text_list(json::Value& value);
// An enumeration among `names` (declaration order), by index: the exact name as a string, or an
// object of one key naming it whose value is null. Failures: "unknown variant `x`, expected ..."; a
// one-key object whose value is not null: "invalid type: ..., expected unit"; an object of no key or
// several: "invalid value: map, expected map with a single key"; anything else: "invalid type: ...,
// expected string or map".
Decoded<std::size_t> read_enumeration(json::Value& value, std::span<const std::string_view> names);

// Stores a read value into a field: `return assign(out.name, read_text(value));`
template <class T, class U>
DecodeStatus assign(T& field, Decoded<U> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// ---- Records -------------------------------------------------------------------------------------

// "struct X" for failures that name the request's type.
SecretString request_type_text(std::string_view type_name);

namespace request_decoder_detail {

// The field indexes in ascending byte order of their keys.
template <std::size_t N>
constexpr std::array<std::size_t, N> byte_order(const std::array<FieldSpec, N>& fields) {
  std::array<std::size_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fields[a].key < fields[b].key; });
  return order;
}

}  // namespace request_decoder_detail

// Reads `object`'s members into R by the object form.
template <RequestObject R>
Decoded<R> decode_request_object(json::Object& object) {
  static constexpr auto kFields = R::kFields;
  static constexpr std::size_t N = kFields.size();
  static constexpr auto kByteOrder = request_decoder_detail::byte_order(kFields);

  std::array<json::Value*, N> slots{};
  for (json::Member& member : object) {
    for (std::size_t i = 0; i < N; ++i) {
      if (member.key == kFields[i].key) {
        slots[i] = &member.value;  // a repeated key: the later value counts
        break;
      }
    }
  }
  R out;
  for (const std::size_t i : kByteOrder) {
    if (slots[i] == nullptr) continue;
    if (auto status = R::read_field(out, i, *slots[i]); !status) return std::unexpected(std::move(status.error()));
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (slots[i] == nullptr && kFields[i].presence == FieldPresence::Required) {
      return std::unexpected(missing_field(kFields[i].key));
    }
  }
  return out;
}

// Reads `items` into R by the array form.
template <RequestObject R>
Decoded<R> decode_request_array(json::Array& items) {
  static constexpr auto kFields = R::kFields;
  static constexpr std::size_t N = kFields.size();

  R out;
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= items.size()) {
      if (kFields[i].presence == FieldPresence::Optional) continue;
      return std::unexpected(invalid_length_of(items.size(), R::kTypeName, N));
    }
    if (auto status = R::read_field(out, i, items[i]); !status) return std::unexpected(std::move(status.error()));
  }
  if (items.size() > N) return std::unexpected(invalid_length(items.size(), "fewer elements in array"));
  return out;
}

// Decodes the value found under "request" into R, by its JSON kind.
template <RequestObject R>
Decoded<R> decode_request(json::Value& value) {
  if (json::Object* object = value.if_object()) return decode_request_object<R>(*object);
  if (json::Array* items = value.if_array()) return decode_request_array<R>(*items);
  return std::unexpected(invalid_type(value, request_type_text(R::kTypeName).view()));
}

}  // namespace quillora::dto
