#pragma once
// Reading a field-less enumeration from the settings files: the variant's name as a string
// ("oneDrive"), or the equivalent object form, one key naming the variant with the value null
// ({"oneDrive": null}). Both are what earlier versions of the program accept in these files.
//
// Thread safety: a pure function of its arguments.

#include <cstddef>
#include <span>
#include <string_view>

#include "support/json/json_record.hpp"

namespace quillora {

inline json::ReadResult<std::size_t> read_unit_variant(json::Value& value, std::span<const std::string_view> variants) {
  json::Object* members = value.if_object();
  if (members == nullptr) return json::read_variant(value, variants);
  if (members->size() != 1) return std::unexpected(json::invalid_length(members->size(), "1 entry", value.offset()));
  json::Member& member = members->front();
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (member.key != variants[i]) continue;
    if (!member.value.is_null()) return std::unexpected(json::invalid_type(member.value, "unit variant"));
    return i;
  }
  return std::unexpected(json::unknown_variant(member.key, variants, member.key_offset));
}

}  // namespace quillora
