/*
 * Builds the texts of decoding failures piece by piece in SecretStrings. The type and value
 * failures share one helper that puts the value's description between a fixed head and the
 * expectation, and the array length failure extends the plain length failure. Two further
 * functions word the refusal of a whole command, one of them wrapping a failure text already made.
 */
#include "interface/desktop/dto/request_failure.hpp"

#include <string>

namespace quillora::dto {

namespace {

void append_number(SecretString& out, std::size_t n) { out.append(std::to_string(n)); }

// Copies plain stretches whole and breaks only at a character that needs an escape. For a"b the
// loop stops at index 1, appends a, then the escaped quote, and sets run_start to 2; the append
// after the loop adds b.
void append_string_description(SecretString& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append("string \"");
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // as unsigned they pass unchanged, which keeps multi-byte UTF-8 text whole.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
    out.append(text.substr(run_start, i - run_start));
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '{', kHex[c >> 4], kHex[c & 0xF], '}'};
        out.append(std::string_view(escape, sizeof escape));
      }
    }
    run_start = i + 1;
  }
  out.append(text.substr(run_start));
  out.push_back('"');
}

DecodeFailure with_value(std::string_view head, const json::Value& value, std::string_view expected) {
  DecodeFailure failure;
  failure.text.append(head);
  append_value_description(failure.text, value);
  failure.text.append(", expected ");
  failure.text.append(expected);
  return failure;
}

}  // namespace

void append_value_description(SecretString& out, const json::Value& value) {
  if (const SecretString* text = value.if_string()) {
    append_string_description(out, text->view());
  } else {
    // The JSON layer's wording for every other kind; it leaves strings out, which the page's own
    // contract does not.
    out.append(json::describe(value));
  }
}

void append_value_list(SecretString& out, std::span<const std::string_view> names) {
  // The count picks the wording: one name stands alone, two are joined by "or", three or more get
  // "one of" and commas. An empty list appends nothing.
  if (names.size() > 2) out.append("one of ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.append(names.size() == 2 ? " or " : ", ");
    out.push_back('`');
    out.append(names[i]);
    out.push_back('`');
  }
}

DecodeFailure invalid_type(const json::Value& value, std::string_view expected) {
  return with_value("invalid type: ", value, expected);
}

// For a value of an accepted kind whose content does not fit, such as a negative integer or an
// object with two keys; a wrong kind goes to invalid_type.
DecodeFailure invalid_value(const json::Value& value, std::string_view expected) {
  return with_value("invalid value: ", value, expected);
}

DecodeFailure invalid_length(std::size_t length, std::string_view expected) {
  DecodeFailure failure;
  failure.text.append("invalid length ");
  append_number(failure.text, length);
  failure.text.append(", expected ");
  failure.text.append(expected);
  return failure;
}

// With length 1, type X and 3 fields the text is "invalid length 1, expected struct X with 3
// elements". Only a field count of exactly 1 takes the singular.
DecodeFailure invalid_length_of(std::size_t length, std::string_view type_name, std::size_t field_count) {
  DecodeFailure failure = invalid_length(length, "struct ");
  failure.text.append(type_name);
  failure.text.append(" with ");
  append_number(failure.text, field_count);
  failure.text.append(field_count == 1 ? " element" : " elements");
  return failure;
}

DecodeFailure missing_field(std::string_view key) {
  DecodeFailure failure;
  failure.text.append("missing field `");
  failure.text.append(key);
  failure.text.push_back('`');
  return failure;
}

DecodeFailure unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  DecodeFailure failure;
  failure.text.append("unknown variant `");
  failure.text.append(text);
  failure.text.append("`, expected ");
  append_value_list(failure.text, names);
  return failure;
}

SecretString invalid_arguments_message(std::string_view command, std::string_view failure) {
  SecretString out;
  // The fixed pieces take 36 and 3 characters, so 40 leaves room for the whole message.
  out.reserve(40 + command.size() + failure.size());
  out.append("invalid args `request` for command `");
  out.append(command);
  out.append("`: ");
  out.append(failure);
  return out;
}

SecretString missing_request_text(std::string_view command) {
  SecretString out("command ");
  out.append(command);
  out.append(" missing required key request");
  return out;
}

}  // namespace quillora::dto
