#include "support/json/json_value.hpp"

#include <charconv>
#include <cmath>

namespace quillora::json {

Value* Value::find(std::string_view key) noexcept {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

const Value* Value::find(std::string_view key) const noexcept {
  const Object* members = if_object();
  if (members == nullptr) return nullptr;
  for (auto it = members->rbegin(); it != members->rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) noexcept { return a.data_ == b.data_; }

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return *value.if_boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Integer: {
      const Integer& i = *value.if_integer();
      std::string out("integer `");
      if (i.negative) out.push_back('-');
      return out.append(std::to_string(i.magnitude)).append("`");
    }
    case Kind::Float: {
      const double d = *value.if_float();
      char buffer[64];
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
      std::string text(buffer, ec == std::errc() ? end : buffer);
      // Shortest round-trip form, with ".0" so that 3.0 does not read as the integer 3.
      if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      return std::string("floating point `").append(text).append("`");
    }
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

}  // namespace quillora::json
