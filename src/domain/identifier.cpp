#include "domain/identifier.hpp"

#include <array>
#include <cstdint>
#include <cstring>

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

// The two lower-case digits of every byte, so an identifier is written a byte at a time.
constexpr auto kHexPairs = [] {
  constexpr char hex[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (int i = 0; i < 256; ++i) {
    pairs[2 * i] = hex[i >> 4];
    pairs[2 * i + 1] = hex[i & 0xF];
  }
  return pairs;
}();

// Where each byte's two digits start in the hyphenated and the bare form.
constexpr std::array<std::uint8_t, 16> kHyphenatedAt = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr std::array<std::uint8_t, 16> kBareAt = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};

// `digits` is 32 hex digits, or 36 characters with hyphens at 8, 13, 18 and 23 when `hyphenated`
// (the callers check the length). Every digit is looked up and the faults gathered into one test at
// the end, with no branch per digit: a large payload holds tens of thousands of identifiers.
template <bool hyphenated>
std::optional<Uuid> parse_digits(std::string_view digits) noexcept {
  constexpr const auto& at = hyphenated ? kHyphenatedAt : kBareAt;
  const auto* c = reinterpret_cast<const unsigned char*>(digits.data());
  Uuid id;
  int faults = 0;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    const int high = kHexValue[c[at[i]]];
    const int low = kHexValue[c[at[i] + 1]];
    faults |= high | low;
    id.bytes[i] = static_cast<std::uint8_t>((static_cast<unsigned>(high) << 4) | static_cast<unsigned>(low));
  }
  if constexpr (hyphenated) {
    if (c[8] != '-' || c[13] != '-' || c[18] != '-' || c[23] != '-') return std::nullopt;
  }
  if (faults < 0) return std::nullopt;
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
      return parse_digits<false>(text);
    case 36:
      return parse_digits<true>(text);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits<true>(text.substr(1, 36));
    case 45:
      if (!text.starts_with("urn:uuid:")) return std::nullopt;
      return parse_digits<true>(text.substr(9));
    default:
      return std::nullopt;
  }
}

Uuid::Text Uuid::text() const noexcept {
  Text out;
  for (std::size_t i = 0; i < bytes.size(); ++i) std::memcpy(&out.chars[kHyphenatedAt[i]], &kHexPairs[2 * bytes[i]], 2);
  out.chars[8] = out.chars[13] = out.chars[18] = out.chars[23] = '-';
  return out;
}

std::string Uuid::to_string() const { return std::string(text().view()); }

}  // namespace quillora
