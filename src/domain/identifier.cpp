#include "domain/identifier.hpp"

#include <array>
#include <cstdint>

namespace quillora {
namespace {

constexpr std::int8_t kNotHex = -1;

constexpr std::array<std::int8_t, 256> make_hex_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotHex);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<std::int8_t>(10 + i);
    table['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}
constexpr auto kHexValue = make_hex_table();

// `digits` is 32 hex digits, or 36 characters with hyphens at 8, 13, 18 and 23 when `hyphenated`
// (the callers check the length). Byte by byte through a table: a large payload holds tens of
// thousands of identifiers.
std::optional<Uuid> parse_digits(std::string_view digits, bool hyphenated) noexcept {
  Uuid id;
  std::size_t at = 0;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (digits[at] != '-') return std::nullopt;
      ++at;
    }
    const int high = kHexValue[static_cast<unsigned char>(digits[at])];
    const int low = kHexValue[static_cast<unsigned char>(digits[at + 1])];
    if ((high | low) < 0) return std::nullopt;
    id.bytes[i] = static_cast<std::uint8_t>((high << 4) | low);
    at += 2;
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
