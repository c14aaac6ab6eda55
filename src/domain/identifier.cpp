#include "domain/identifier.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // The 32 digits, then placed between the hyphens.
  std::array<char, 32> digits;
#if defined(__SSE2__)
  // All at once: every byte split into its two halves, and every half made a digit ('0' + h, or
  // 'a' + h - 10 past 9).
  const __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
  const __m128i half_mask = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(all, 4), half_mask);
  const __m128i low = _mm_and_si128(all, half_mask);
  const auto to_digits = [](__m128i halves) {
    const __m128i past_nine = _mm_and_si128(_mm_cmpgt_epi8(halves, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(halves, _mm_add_epi8(_mm_set1_epi8('0'), past_nine));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&digits[0]), to_digits(_mm_unpacklo_epi8(high, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&digits[16]), to_digits(_mm_unpackhi_epi8(high, low)));
#else
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    digits[2 * i] = hex[bytes[i] >> 4];
    digits[2 * i + 1] = hex[bytes[i] & 0xF];
  }
#endif
  Text out;
  std::memcpy(&out.chars[0], &digits[0], 8);
  std::memcpy(&out.chars[9], &digits[8], 4);
  std::memcpy(&out.chars[14], &digits[12], 4);
  std::memcpy(&out.chars[19], &digits[16], 4);
  std::memcpy(&out.chars[24], &digits[20], 12);
  out.chars[8] = out.chars[13] = out.chars[18] = out.chars[23] = '-';
  return out;
}

std::string Uuid::to_string() const { return std::string(text().view()); }

}  // namespace quillora
