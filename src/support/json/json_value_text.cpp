/*
 * Turns a Value tree into JSON text by one depth-first walk: to_json_text owns a single
 * SecretString, and append_value adds each piece to its end, calling itself for array items and
 * member values, so stack use grows with nesting depth.
 */
#include "support/json/json_value_text.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "support/json_text.hpp"

namespace quillora::json {

namespace {

void append_value(SecretString& out, const Value& value) {
  switch (value.kind()) {
    case Kind::Null: out.append("null"); return;
    case Kind::Boolean: out.append(*value.if_boolean() ? "true" : "false"); return;
    case Kind::Integer: {
      const Integer& integer = *value.if_integer();
      // The sign is kept apart from the unsigned 64-bit magnitude, so even -9223372036854775808 is
      // written without negating anything.
      if (integer.negative) out.push_back('-');
      out.append(std::to_string(integer.magnitude));
      return;
    }
    case Kind::Float: {
      char buffer[64];
      const double number = *value.if_float();
      // Without a format argument, to_chars picks the shorter of fixed and exponent form that
      // reads back as the same double: 100000.0 gives 1e+05, while 3.0 gives a bare 3.
      const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
      std::string text(buffer, error == std::errc() ? end : buffer);
      // Keeps a float a float: 3.0 must not come back as the integer 3.
      if (std::isfinite(number) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      out.append(text);
      return;
    }
    case Kind::String: append_json_string(out, value.if_string()->view()); return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : *value.if_array()) {
        // The comma goes before each item but the first, so an empty array comes out as [].
        if (!first) out.push_back(',');
        first = false;
        append_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const Member& member : *value.if_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, member.key);
        out.push_back(':');
        append_value(out, member.value);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

SecretString to_json_text(const Value& value) {
  SecretString out;
  append_value(out, value);
  return out;
}

}  // namespace quillora::json
