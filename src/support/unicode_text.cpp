#include "support/unicode_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>

namespace quillora::unicode {
namespace {

// ICU measures texts in int32_t; longer texts are handed over in pieces of at most this many bytes.
constexpr std::size_t kMaxPiece = static_cast<std::size_t>(INT32_MAX);

// Feeds ICU's case-mapping output straight into a secret buffer, so no plain copy of it exists.
class SecretStringSink final : public icu::ByteSink {
 public:
  explicit SecretStringSink(SecretString& out) : out_(out) {}
  void Append(const char* bytes, int32_t n) override {
    if (n > 0) out_.append(std::string_view(bytes, static_cast<std::size_t>(n)));
  }

 private:
  SecretString& out_;
};

// The largest prefix of `text` not above `limit` bytes that ends on a character boundary.
std::size_t piece_end(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  // Step back over at most three trail bytes so a well-formed character is never split.
  for (int i = 0; i < 3 && end > 0 && U8_IS_TRAIL(static_cast<std::uint8_t>(text[end])); ++i) --end;
  return end;
}

}  // namespace

char32_t next_scalar_value(std::string_view text, std::size_t& offset) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT counts in int32_t: decode from a window that starts at the offset. A character is at most
  // four bytes long, so a window of four bytes always holds it whole.
  const std::size_t window = text.size() - offset < 4 ? text.size() - offset : 4;
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(bytes + offset, i, static_cast<int32_t>(window), c);
  offset += static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

std::size_t count_scalar_values(std::string_view text) noexcept {
  std::size_t count = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    // ASCII needs no decoding; this keeps the count a plain scan for the common case.
    if (static_cast<std::uint8_t>(text[offset]) < 0x80) {
      ++offset;
    } else {
      next_scalar_value(text, offset);
    }
    ++count;
  }
  return count;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_scalar_value(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  while (end > begin) {
    // Decode backwards inside a window of at most four bytes before `end`. Every white-space character
    // is well-formed, and UTF-8 resynchronises on lead bytes, so a white-space character found this way
    // is the same one forward decoding would find.
    const std::size_t window = end - begin < 4 ? end - begin : 4;
    const std::uint8_t* base = bytes + end - window;
    int32_t i = static_cast<int32_t>(window);
    UChar32 c = 0;
    U8_PREV(base, 0, i, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end -= window - static_cast<std::size_t>(i);
  }
  return text.substr(begin, end - begin);
}

SecretString to_lower_full(std::string_view text) {
  const std::string_view whole = text;
  SecretString out;
  out.reserve(text.size());
  SecretStringSink sink(out);
  // Texts beyond 2 GiB never occur in a vault; should one come, it is mapped piece by piece, where only
  // a final sigma standing exactly at a piece's edge could miss its context.
  while (!text.empty()) {
    const std::size_t end = piece_end(text, kMaxPiece);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(end)), sink, nullptr,
                              status);
    // The root locale and a byte sink leave ICU no reason to fail; keep the text unchanged if it does.
    if (U_FAILURE(status)) {
      out.assign(whole);
      return out;
    }
    text.remove_prefix(end);
  }
  return out;
}

GeneralCategory general_category(char32_t c) noexcept {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER: return GeneralCategory::Lu;
    case U_LOWERCASE_LETTER: return GeneralCategory::Ll;
    case U_TITLECASE_LETTER: return GeneralCategory::Lt;
    case U_MODIFIER_LETTER: return GeneralCategory::Lm;
    case U_OTHER_LETTER: return GeneralCategory::Lo;
    case U_NON_SPACING_MARK: return GeneralCategory::Mn;
    case U_COMBINING_SPACING_MARK: return GeneralCategory::Mc;
    case U_ENCLOSING_MARK: return GeneralCategory::Me;
    case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::Nd;
    case U_LETTER_NUMBER: return GeneralCategory::Nl;
    case U_OTHER_NUMBER: return GeneralCategory::No;
    case U_CONNECTOR_PUNCTUATION: return GeneralCategory::Pc;
    case U_DASH_PUNCTUATION: return GeneralCategory::Pd;
    case U_START_PUNCTUATION: return GeneralCategory::Ps;
    case U_END_PUNCTUATION: return GeneralCategory::Pe;
    case U_INITIAL_PUNCTUATION: return GeneralCategory::Pi;
    case U_FINAL_PUNCTUATION: return GeneralCategory::Pf;
    case U_OTHER_PUNCTUATION: return GeneralCategory::Po;
    case U_MATH_SYMBOL: return GeneralCategory::Sm;
    case U_CURRENCY_SYMBOL: return GeneralCategory::Sc;
    case U_MODIFIER_SYMBOL: return GeneralCategory::Sk;
    case U_OTHER_SYMBOL: return GeneralCategory::So;
    case U_SPACE_SEPARATOR: return GeneralCategory::Zs;
    case U_LINE_SEPARATOR: return GeneralCategory::Zl;
    case U_PARAGRAPH_SEPARATOR: return GeneralCategory::Zp;
    case U_CONTROL_CHAR: return GeneralCategory::Cc;
    case U_FORMAT_CHAR: return GeneralCategory::Cf;
    case U_SURROGATE: return GeneralCategory::Cs;
    case U_PRIVATE_USE_CHAR: return GeneralCategory::Co;
    default: return GeneralCategory::Cn;
  }
}

bool is_numeric_category(char32_t c) noexcept {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool is_white_space(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_uppercase(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_lowercase(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }
bool is_alphabetic(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

}  // namespace quillora::unicode
