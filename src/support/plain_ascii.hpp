#pragma once
// Scanning text for the bytes that JSON strings and Base64 alike must look at.
//
// Thread safety: a pure function.

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillora {

// The first byte from `p` on that is not printable ASCII other than the quotation mark and the
// backslash, or `end`. Sixteen bytes a step where SSE2 is there (every x86-64): read as signed bytes,
// the control characters and every byte from 0x80 up are all below 0x20.
[[gnu::always_inline]] inline const unsigned char* skip_plain_ascii(const unsigned char* p,
                                                                  const unsigned char* end) noexcept {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                         _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p != end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
  return p;
}

}  // namespace quillora
