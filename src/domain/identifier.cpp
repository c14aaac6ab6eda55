#include "domain/identifier.hpp"

namespace quillora {
namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Uuid> parse_digits(std::string_view digits, bool hyphenated) noexcept {
  Uuid id;
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (digits[i] != '-') return std::nullopt;
      continue;
    }
    const int v = hex_value(digits[i]);
    if (v < 0) return std::nullopt;
    id.bytes[nibble / 2] = static_cast<std::uint8_t>(id.bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
    ++nibble;
  }
  return id;
}

}  // namespace

Uuid Uuid::new_v4(RandomSource& random) {
  Uuid id;
  random.fill(id.bytes);
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) noexcept {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with("urn:uuid:")) return std::nullopt;
      return parse_digits(text.substr(9), true);
    default:
      return std::nullopt;
  }
}

Uuid::Text Uuid::text() const noexcept {
  static constexpr char hex[] = "0123456789abcdef";
  Text out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.chars[at++] = '-';
    out.chars[at++] = hex[bytes[i] >> 4];
    out.chars[at++] = hex[bytes[i] & 0xF];
  }
  return out;
}

std::string Uuid::to_string() const { return std::string(text().view()); }

}  // namespace quillora
