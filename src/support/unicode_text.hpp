#pragma once
// Unicode text helpers over UTF-8: scalar-value counts, White_Space trimming, full lower-casing and
// character properties. Every answer comes from ICU's character database, never from a table of
// our own, so the rules follow the Unicode version ICU ships.
//
// Ill-formed UTF-8 is never read past its end and never makes a call fail: each maximal ill-formed
// subsequence (as ICU's U8_NEXT delimits it) stands for one U+FFFD REPLACEMENT CHARACTER when
// counting, decoding or classifying; trimming never removes it; lower-casing copies it unchanged.
//
// Thread safety: every function is pure and may be called from any thread at once.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/secret_memory.hpp"

namespace quillora::unicode {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// The Unicode general categories.
enum class GeneralCategory : std::uint8_t {
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
};

// Decodes the scalar value starting at `offset` and moves `offset` past it. An ill-formed
// subsequence answers U+FFFD and is skipped whole. REQUIRES: offset < text.size().
char32_t next_scalar_value(std::string_view text, std::size_t& offset) noexcept;

// The number of Unicode scalar values (code points) of the text; never its number of bytes.
std::size_t count_scalar_values(std::string_view text) noexcept;

// The text without the characters of the White_Space property at its start and its end; inner white
// space stays. The answer views the caller's text, so no copy of a secret is made.
std::string_view trim_white_space(std::string_view text) noexcept;

// The full lower-case mapping of the root locale: one character may become several ("İ" gives
// "i̇") and a capital sigma ending a word becomes the final small sigma. Answered as a secret since
// the texts lower-cased are credential texts.
SecretString to_lower_full(std::string_view text);

GeneralCategory general_category(char32_t c) noexcept;
// The categories Nd, Nl and No.
bool is_numeric_category(char32_t c) noexcept;

bool is_white_space(char32_t c) noexcept;  // the White_Space property
bool is_uppercase(char32_t c) noexcept;    // the Uppercase property
bool is_lowercase(char32_t c) noexcept;    // the Lowercase property
bool is_alphabetic(char32_t c) noexcept;   // the Alphabetic property

}  // namespace quillora::unicode
