#include "domain/identifier.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillora {
namespace {

#if !defined(__SSE2__)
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
#endif

// `digits` is 32 hex digits, or 36 characters with hyphens at 8, 13, 18 and 23 when `hyphenated`
// (the callers check the length). A large payload holds tens of thousands of identifiers, so no
// digit is looked at alone: the 32 digits are gathered in one piece and, where SSE2 is there (every
// x86-64), read sixteen at a time; elsewhere every digit is looked up and the faults gathered into
// one test at the end.
template <bool hyphenated>
std::optional<Uuid> parse_digits(std::string_view text) noexcept {
  const char* c = text.data();
  if constexpr (hyphenated) {
    if (c[8] != '-' || c[13] != '-' || c[18] != '-' || c[23] != '-') return std::nullopt;
  }
  std::array<char, 32> digits;
  if constexpr (hyphenated) {
    std::memcpy(&digits[0], c, 8);
    std::memcpy(&digits[8], c + 9, 4);
    std::memcpy(&digits[12], c + 14, 4);
    std::memcpy(&digits[16], c + 19, 4);
    std::memcpy(&digits[20], c + 24, 12);
  } else {
    std::memcpy(digits.data(), c, 32);
  }
  Uuid id;
#if defined(__SSE2__)
  // Each character's value as a digit (c - '0', at most 9) or as a letter of either case
  // ((c | 0x20) - 'a', at most 5, plus 10); a character that is neither refuses the text. Then each
  // pair of values, the high half first, makes one byte.
  const auto values = [](const char* sixteen, __m128i& out) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
    const __m128i zero = _mm_setzero_si128();
    const __m128i as_digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
    const __m128i as_letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_subs_epu8(as_digit, _mm_set1_epi8(9)), zero);
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_subs_epu8(as_letter, _mm_set1_epi8(5)), zero);
    out = _mm_or_si128(_mm_and_si128(is_digit, as_digit),
                       _mm_and_si128(is_letter, _mm_add_epi8(as_letter, _mm_set1_epi8(10))));
    return _mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) == 0xFFFF;
  };
  __m128i first, second;
  if (!values(&digits[0], first) || !values(&digits[16], second)) return std::nullopt;
  // In each 16-bit lane the high half's value is the low byte (the character that comes first).
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const auto pairs = [&](__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, low_bytes), 4), _mm_srli_epi16(v, 8));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(id.bytes.data()), _mm_packus_epi16(pairs(first), pairs(second)));
#else
  int faults = 0;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    const int high = kHexValue[static_cast<unsigned char>(digits[2 * i])];
    const int low = kHexValue[static_cast<unsigned char>(digits[2 * i + 1])];
    faults |= high | low;
    id.bytes[i] = static_cast<std::uint8_t>((static_cast<unsigned>(high) << 4) | static_cast<unsigned>(low));
  }
  if (faults < 0) return std::nullopt;
#endif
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
