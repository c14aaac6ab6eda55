#include "support/json/json_value.hpp"

#include <charconv>
#include <cmath>

namespace quillora::json {
namespace {

// The shortest decimal text that reads back as `d`, written with a fraction (1.5, 2.0, 100000.0,
// 0.0001). The Parts leave the very large and very small numbers open: from 1e16 up and below 0.0001
// they keep printf's exponent form (1e+16, 1.5e-07), the switch Python's repr makes, so that a fixed
// text never shows more places than a double's 17 significant digits can fill.
std::string float_text(double d) {
  char buffer[400];  // a fixed text below 1e16 needs at most 17 digits, a point, a sign and 4 zeros
  const double magnitude = std::fabs(d);
  const bool fixed = std::isfinite(d) && (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16));
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d,
                                       fixed ? std::chars_format::fixed : std::chars_format::scientific);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (fixed && text.find('.') == std::string::npos) text += ".0";  // 3.0 must not read as the integer 3
  return text;
}

}  // namespace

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
    case Kind::Float: return std::string("floating point `").append(float_text(*value.if_float())).append("`");
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

}  // namespace quillora::json
