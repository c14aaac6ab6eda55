#include "support/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillora::unicode {
namespace {

using namespace std::string_view_literals;

TEST(UnicodeCount, CountsScalarValuesNotBytes) {
  struct Case {
    std::string_view text;
    std::size_t scalars;
  };
  const Case cases[] = {
      {""sv, 0},
      {"abc"sv, 3},
      {"ñandú"sv, 5},             // two-byte letters
      {"€"sv, 1},                 // three bytes
      {"😀x"sv, 2},               // four bytes
      {"e\u0301"sv, 2},           // a combining accent is a scalar value of its own
      {"\0a"sv, 2},               // an embedded NUL counts
  };
  for (const auto& c : cases) EXPECT_EQ(count_scalar_values(c.text), c.scalars) << c.text;
  EXPECT_EQ(count_scalar_values(std::string(120, 'x').insert(0, "ñ")), 121u);
}

TEST(UnicodeCount, IllFormedSequencesCountOnceEachAndAreNeverReadPastTheEnd) {
  struct Case {
    std::string_view text;
    std::size_t scalars;
  };
  const Case cases[] = {
      {"\xC3"sv, 1},                // lead byte cut off at the end
      {"\xE2\x82"sv, 1},            // three-byte character cut off: one maximal subpart
      {"a\x80\x80" "b"sv, 4},       // stray continuation bytes count one each
      {"\xF0\x9F\x98"sv, 1},        // four-byte character cut off
      {"\xED\xA0\x80"sv, 3},        // an encoded surrogate is no scalar value
      {"\xC0\xAF"sv, 2},            // overlong form
      {"\xFF" "a"sv, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_scalar_values(c.text), c.scalars);

  // Decoding an ill-formed text only ever answers scalar values, U+FFFD standing for the faults.
  const std::string_view text = "a\xE2\x82\xC3\xA9\xF4\x90\x80\x80"sv;
  std::size_t offset = 0;
  std::u32string decoded;
  while (offset < text.size()) decoded.push_back(next_scalar_value(text, offset));
  EXPECT_EQ(offset, text.size());
  EXPECT_EQ(decoded, U"a\uFFFD\u00E9\uFFFD\uFFFD\uFFFD\uFFFD");
}

TEST(UnicodeTrim, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
  // All 25 characters with the White_Space property.
  const std::string_view all_white =
      "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
      "\u2028\u2029\u202F\u205F\u3000"sv;
  EXPECT_EQ(count_scalar_values(all_white), 25u);
  EXPECT_EQ(trim_white_space(all_white), ""sv);

  const std::string inner = std::string(all_white) + "a \u00A0b" + std::string(all_white);
  EXPECT_EQ(trim_white_space(inner), "a \u00A0b"sv);

  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {""sv, ""sv},
      {"abc"sv, "abc"sv},
      {"  ñ  "sv, "ñ"sv},
      // Look-alikes without the property stay: zero-width space, word joiner, BOM, Mongolian vowel separator.
      {"\u200Bx\u2060"sv, "\u200Bx\u2060"sv},
      {"\uFEFFx\u180E"sv, "\uFEFFx\u180E"sv},
      // Ill-formed bytes are no white space: trimming stops at them and keeps them.
      {" \xC3 "sv, "\xC3"sv},
      {"\xE2\x80 x"sv, "\xE2\x80 x"sv},
      // A cut-off three-byte lead before a real U+2000 at the end: only the U+2000 goes.
      {"x\xE2\x80\xE2\x80\x80"sv, "x\xE2\x80"sv},
      {"\x80\xE2\x80\x80"sv, "\x80"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed);
}

TEST(UnicodeTrim, AnswersAViewIntoTheGivenText) {
  const SecretString secret("\u3000secret\u3000");
  const std::string_view trimmed = trim_white_space(secret.view());
  EXPECT_EQ(trimmed.data(), secret.data() + 3);
  EXPECT_EQ(trimmed, "secret"sv);
}

TEST(UnicodeLower, AppliesTheFullRootLocaleMapping) {
  struct Case {
    std::string_view text;
    std::string_view lowered;
  };
  const Case cases[] = {
      {""sv, ""sv},
      {"HTTPS://Example.COM"sv, "https://example.com"sv},
      {"ÁÉÍÓÚÑÜ"sv, "áéíóúñü"sv},
      {"İstanbul"sv, "i\u0307stanbul"sv},  // one character becomes two, not the Turkish dotless mapping
      {"ΟΔΟΣ"sv, "\u03BF\u03B4\u03BF\u03C2"sv},             // capital sigma ending a word becomes final sigma
      {"ΣΑΣ ΣΟΣ."sv, "\u03C3\u03B1\u03C2 \u03C3\u03BF\u03C2."sv},
      {"Σ"sv, "σ"sv},                      // alone, it is no word ending
      {"ẞ"sv, "ß"sv},
      {"ǅ"sv, "ǆ"sv},                      // title case
      {"12 @#"sv, "12 @#"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.text).view(), c.lowered) << c.text;
}

TEST(UnicodeLower, CopiesIllFormedBytesUnchanged) {
  EXPECT_EQ(to_lower_full("A\xC3" "B\xFF\xE2\x82"sv).view(), "a\xC3" "b\xFF\xE2\x82"sv);
}

TEST(UnicodeProperties, ClassifyCharactersByTheCharacterDatabase) {
  EXPECT_TRUE(is_uppercase(U'A'));
  EXPECT_TRUE(is_uppercase(U'Á'));
  EXPECT_TRUE(is_uppercase(U'\u24B6'));  // circled A: Uppercase property, category So
  EXPECT_FALSE(is_uppercase(U'a'));
  EXPECT_FALSE(is_uppercase(U'1'));
  EXPECT_TRUE(is_lowercase(U'ß'));
  EXPECT_TRUE(is_lowercase(U'\u00AA'));  // feminine ordinal: Lowercase property, category Lo
  EXPECT_FALSE(is_lowercase(U'A'));
  EXPECT_TRUE(is_alphabetic(U'ñ'));
  EXPECT_TRUE(is_alphabetic(U'中'));
  EXPECT_TRUE(is_alphabetic(U'\u2160'));  // Roman numeral one: Alphabetic, category Nl
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_FALSE(is_alphabetic(U'@'));
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
  EXPECT_FALSE(is_white_space(kReplacementCharacter));

  EXPECT_TRUE(is_numeric_category(U'7'));
  EXPECT_TRUE(is_numeric_category(U'\u0663'));  // Arabic-Indic three: Nd
  EXPECT_TRUE(is_numeric_category(U'\u2160'));  // Nl
  EXPECT_TRUE(is_numeric_category(U'½'));       // No
  EXPECT_FALSE(is_numeric_category(U'a'));

  struct Case {
    char32_t c;
    GeneralCategory category;
  };
  const Case cases[] = {
      {U'A', GeneralCategory::Lu},      {U'a', GeneralCategory::Ll},        {U'ǅ', GeneralCategory::Lt},
      {U'ʰ', GeneralCategory::Lm},      {U'中', GeneralCategory::Lo},       {U'\u0301', GeneralCategory::Mn},
      {U'\u0903', GeneralCategory::Mc}, {U'\u20DD', GeneralCategory::Me},   {U'\u0663', GeneralCategory::Nd},
      {U'\u2160', GeneralCategory::Nl}, {U'½', GeneralCategory::No},        {U'_', GeneralCategory::Pc},
      {U'-', GeneralCategory::Pd},      {U'(', GeneralCategory::Ps},        {U')', GeneralCategory::Pe},
      {U'«', GeneralCategory::Pi},      {U'»', GeneralCategory::Pf},        {U'@', GeneralCategory::Po},
      {U'+', GeneralCategory::Sm},      {U'€', GeneralCategory::Sc},        {U'^', GeneralCategory::Sk},
      {U'😀', GeneralCategory::So},     {U' ', GeneralCategory::Zs},        {U'\u2028', GeneralCategory::Zl},
      {U'\u2029', GeneralCategory::Zp}, {U'\t', GeneralCategory::Cc},       {U'\u200B', GeneralCategory::Cf},
      {char32_t{0xD800}, GeneralCategory::Cs}, {U'\uE000', GeneralCategory::Co}, {char32_t{0x0378}, GeneralCategory::Cn},
  };
  for (const auto& c : cases) EXPECT_EQ(general_category(c.c), c.category) << static_cast<std::uint32_t>(c.c);
}

}  // namespace
}  // namespace quillora::unicode
