/*
 * Matches the members of a JSON object or array to a record's declared keys, reads scalars from
 * the matched values, and words the refusals. Record::open fills one slot per key with a pointer
 * into the value tree, and the scalar readers then work on those values in place. The tree must
 * therefore outlive the Record and keep its members where they are. An absent key is no error
 * until a caller asks for it through missing.
 */
#include "support/json/json_record.hpp"

#include <initializer_list>

namespace quillora::json {

namespace {

// Messages are built by appending: g++ 12 at -O3 misreports "literal" + std::string as overlapping.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

// "`a`" for one name, "one of `a`, `b`" for more.
void append_expected_names(std::string& out, std::span<const std::string_view> names) {
  if (names.size() != 1) out.append("one of ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append("`").append(names[i]).append("`");
  }
}

}  // namespace

ReadError invalid_type(const Value& value, std::string_view expected) {
  return ReadError{ReadErrorKind::InvalidType, concat({"invalid type: ", describe(value), ", expected ", expected}),
                   value.offset()};
}

ReadError invalid_value(const Value& value, std::string_view expected) {
  return ReadError{ReadErrorKind::InvalidValue, concat({"invalid value: ", describe(value), ", expected ", expected}),
                   value.offset()};
}

ReadError invalid_length(std::size_t length, std::string_view expected, std::size_t offset) {
  return ReadError{ReadErrorKind::InvalidLength,
                   concat({"invalid length ", std::to_string(length), ", expected ", expected}), offset};
}

ReadError missing_field(std::string_view key, std::size_t offset) {
  return ReadError{ReadErrorKind::MissingField, concat({"missing field `", key, "`"}), offset};
}

ReadError unknown_variant(std::string_view variant, std::span<const std::string_view> variants, std::size_t offset) {
  std::string message = concat({"unknown variant `", variant, "`, expected "});
  append_expected_names(message, variants);
  return ReadError{ReadErrorKind::UnknownVariant, std::move(message), offset};
}

ReadError unknown_field(std::string_view key, std::span<const std::string_view> keys, std::size_t offset) {
  std::string message = concat({"unknown field `", key, "`, "});
  // An empty list is handled apart because append_expected_names would write "one of " with
  // nothing after it.
  if (keys.empty()) {
    message.append("there are no fields");
  } else {
    message.append("expected ");
    append_expected_names(message, keys);
  }
  return ReadError{ReadErrorKind::UnknownField, std::move(message), offset};
}

ReadError duplicate_field(std::string_view key, std::size_t offset) {
  return ReadError{ReadErrorKind::DuplicateField, concat({"duplicate field `", key, "`"}), offset};
}

ReadResult<SecretString> read_string(Value& value) {
  SecretString* text = value.if_string();
  if (text == nullptr) return std::unexpected(invalid_type(value, "a string"));
  // The move empties the tree's copy, so a value can be read this way only once.
  return std::move(*text);
}

// Copies the text and leaves the tree's string as it was, unlike read_string.
ReadResult<std::string> read_plain_string(Value& value) {
  const SecretString* text = value.if_string();
  if (text == nullptr) return std::unexpected(invalid_type(value, "a string"));
  return std::string(text->view());
}

ReadResult<bool> read_bool(Value& value) {
  const bool* flag = value.if_boolean();
  if (flag == nullptr) return std::unexpected(invalid_type(value, "a boolean"));
  return *flag;
}

ReadResult<std::size_t> read_variant(Value& value, std::span<const std::string_view> variants) {
  const SecretString* tag = value.if_string();
  if (tag == nullptr) return std::unexpected(invalid_type(value, "a variant tag"));
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // The match is exact, including case, and the index returned follows the caller's order of
    // variants.
    if (tag->view() == variants[i]) return i;
  }
  return std::unexpected(unknown_variant(tag->view(), variants, value.offset()));
}

ReadResult<Record> Record::open(Value& value, std::span<const std::string_view> keys, const RecordPolicy& policy,
                                std::string_view expected) {
  Record record;
  // Set before slots() is called, since slots() picks the inline array or the heap vector by the
  // number of keys. The vector must also have its full size by then: 16 keys stay inline, 17 use
  // the heap.
  record.keys_ = keys;
  if (keys.size() > kInlineSlots) record.heap_slots_.assign(keys.size(), nullptr);
  Value** slots = record.slots();
  record.offset_ = value.offset();

  if (Object* members = value.if_object()) {
    for (Member& member : *members) {
      std::size_t index = 0;
      while (index < keys.size() && keys[index] != member.key) ++index;
      if (index == keys.size()) {
        if (policy.unknown_keys == UnknownKeys::Refuse) {
          return std::unexpected(unknown_field(member.key, keys, member.key_offset));
        }
        continue;
      }
      // A filled slot means the key was seen before. Under LaterWins the check passes and the
      // assignment below replaces the pointer, so for {"a":1,"a":2} the slot ends at 2. A key
      // present with null still fills its slot, so it counts as a repeat and is not absent.
      if (slots[index] != nullptr && policy.duplicate_keys == DuplicateKeys::Refuse) {
        return std::unexpected(duplicate_field(member.key, member.key_offset));
      }
      slots[index] = &member.value;
    }
    return record;
  }

  if (Array* items = value.if_array(); items != nullptr && policy.positional == PositionalForm::Accept) {
    if (items->size() > keys.size()) {
      return std::unexpected(
          invalid_length(items->size(), concat({std::to_string(keys.size()), " elements"}), value.offset()));
    }
    // Slots beyond the array's length stay null. With three keys and [1,2], slot 2 is absent, and
    // requiring it gives "invalid length 2, expected 3 elements" because the length is recorded
    // here.
    for (std::size_t i = 0; i < items->size(); ++i) slots[i] = &(*items)[i];
    record.positional_length_ = items->size();
    return record;
  }

  return std::unexpected(invalid_type(value, expected));
}

ReadError Record::missing(std::size_t index) const {
  // Tests whether a length was recorded, not its value, so an empty array still gets the
  // positional wording.
  if (positional_length_) {
    return invalid_length(*positional_length_, concat({std::to_string(keys_.size()), " elements"}), offset_);
  }
  return missing_field(keys_[index], offset_);
}

}  // namespace quillora::json
