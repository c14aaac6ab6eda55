/*
 * Turns single JSON values into typed results, or into a failure that says what was expected. The
 * readers ask the value for a pointer to the kind they accept and take a null pointer as the wrong
 * kind. Strings are moved, not copied, so a value should be read as text just once. The optional
 * and list readers build on the plain text reader and pass its failure on unchanged.
 */
#include "interface/desktop/dto/request_decoder.hpp"

namespace quillora::dto {

Decoded<SecretString> read_text(json::Value& value) {
  SecretString* text = value.if_string();
  if (text == nullptr) return std::unexpected(invalid_type(value, "a string"));
  return std::move(*text);
}

Decoded<std::optional<SecretString>> read_optional_text(json::Value& value) {
  // Null is settled first because read_text would refuse it as a wrong type.
  if (value.is_null()) return std::optional<SecretString>();
  auto text = read_text(value);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<SecretString>(std::move(*text));
}

Decoded<bool> read_boolean(json::Value& value) {
  const bool* flag = value.if_boolean();
  if (flag == nullptr) return std::unexpected(invalid_type(value, "a boolean"));
  return *flag;
}

Decoded<std::uint64_t> read_unsigned(json::Value& value, std::string_view type_name) {
  const json::Integer* integer = value.if_integer();
  if (integer == nullptr) return std::unexpected(invalid_type(value, type_name));
  // The sign is held apart from the magnitude, so without this test a negative number would come
  // back as a positive one.
  if (integer->negative) return std::unexpected(invalid_value(value, type_name));
  return integer->magnitude;
}

Decoded<std::vector<SecretString>> read_text_list(json::Value& value) {
  json::Array* items = value.if_array();
  if (items == nullptr) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<SecretString> texts;
  texts.reserve(items->size());
  for (json::Value& item : *items) {
    auto text = read_text(item);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return texts;
}

Decoded<std::size_t> read_enumeration(json::Value& value, std::span<const std::string_view> names) {
  const auto index_of = [&](std::string_view text) -> Decoded<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (text == names[i]) return i;
    }
    return std::unexpected(unknown_variant(text, names));
  };
  if (const SecretString* text = value.if_string()) return index_of(text->view());
  if (const json::Object* members = value.if_object()) {
    // This test also keeps front() from running on an empty object.
    if (members->size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
    const json::Member& only = members->front();
    auto index = index_of(only.key);
    // The key is judged before its value: {"blue": 5} against light and dark fails as an unknown
    // variant, not as a wrong type.
    if (!index) return index;
    if (!only.value.is_null()) return std::unexpected(invalid_type(only.value, "unit"));
    return index;
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

SecretString request_type_text(std::string_view type_name) {
  SecretString text("struct ");
  text.append(type_name);
  return text;
}

}  // namespace quillora::dto
