#pragma once
// Inside the JSON layer only: the reader's machinery (the lexer's wiped buffers, the simple tokens read
// beside it, the tree reader). json_reader.cpp instantiates it for reading a text whole,
// json_shaped_reader.cpp for reading it with a shape (ParseOptions::shape) and json_text_reader.cpp for
// reading it without a tree; each form is compiled in a file of its own, so that the code of one does
// not change how the compiler builds another (the payload's reading, the program's largest, pays
// nothing for shapes).
//
// Everything here has internal linkage (an unnamed namespace): each of those files has its own copy.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_error.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_source.hpp"
#include "support/json/json_value.hpp"
#include "support/plain_ascii.hpp"
#include "support/secret_memory.hpp"

namespace quillora::json {

// Reads `text` with options.shape (not null), into `set_aside` when given: json_shaped_reader.cpp.
ReadResult<Value> read_shaped_tree(std::string_view text, ParseOptions options, SetAsideStrings* set_aside);

namespace {

// nlohmann/json's lexer is the authority on the token forms (UTF-8 checks, escapes, number forms); the
// grammar above it is ours, so that no error message is ever built from the text and every working
// buffer is wiped. The simple tokens, which need none of its work, are read beside it (WipedLexer).
// Reading with a shape also reads numbers, and checks strings it does not keep, beside it, exactly as
// it would (json_shape_test compares both readings on random texts); whatever is malformed still goes
// to the lexer, which words every refusal.
//
// The lexer keeps two copies of each token: the decoded string in `token_buffer`, whose type we
// choose (TokenBuffer, wiped when released), and the raw bytes in `token_string`, a std::vector<char>
// on the default allocator. The second one is reached through the explicit-instantiation access rule
// and kept from leaving unwiped copies behind (see WipedLexer).

// The lexer's decoded-token buffer: the four operations it uses, kept NUL-terminated because the
// lexer hands data() to strtoull and strtod. Grows through the zeroing allocator.
class TokenBuffer {
 public:
  using value_type = char;
  void push_back(char c) {
    if (discarding_) return;
    if (size_ + 2 > chars_.size()) chars_.resize(chars_.size() * 2);  // the old buffer is wiped as it goes
    chars_[size_++] = c;
    chars_[size_] = '\0';
  }
  void clear() noexcept {
    size_ = 0;
    chars_[0] = '\0';
  }
  const char* data() const noexcept { return chars_.data(); }
  std::size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return std::string_view(chars_.data(), size_); }

  // While set, nothing is kept (the buffer stays empty): for a token whose value is never used, which
  // then costs no memory however long it is (see WipedLexer::scan_with_lexer).
  void set_discarding(bool discarding) noexcept {
    discarding_ = discarding;
    clear();
  }

 private:
  std::vector<char, ZeroingAllocator<char>> chars_ = std::vector<char, ZeroingAllocator<char>>(64, '\0');
  std::size_t size_ = 0;  // chars_[size_] is always the terminating NUL
  bool discarding_ = false;
};

struct LexerTypes {
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = TokenBuffer;
};

class Window;

// How far the text has been read. The lexer reads through a TextInput pointing here; WipedLexer
// also moves it itself when it reads a token without the lexer (see WipedLexer::scan). For a text
// read from a source, `window` refills the part in memory when the lexer reaches its end.
struct TextCursor {
  const char* current;
  const char* end;
  Window* window = nullptr;
};

// Reads more of a window's text for the lexer, which has read all it held: whether a byte came.
bool refill_for_lexer(Window& window) noexcept;

class TextInput {
 public:
  using char_type = char;
  explicit TextInput(TextCursor& cursor) noexcept : cursor_(&cursor) {}
  std::char_traits<char>::int_type get_character() noexcept {
    if (cursor_->current != cursor_->end) return std::char_traits<char>::to_int_type(*cursor_->current++);
    if (cursor_->window != nullptr && refill_for_lexer(*cursor_->window)) {
      return std::char_traits<char>::to_int_type(*cursor_->current++);
    }
    return std::char_traits<char>::eof();
  }

 private:
  TextCursor* cursor_;
};

using Lexer = nlohmann::detail::lexer<LexerTypes, TextInput>;
using Token = Lexer::token_type;

struct TokenStringMember {
  using type = std::vector<char> Lexer::*;
};
TokenStringMember::type member_pointer(TokenStringMember);
template <class Tag, typename Tag::type Pointer>
struct ExposeMember {
  friend typename Tag::type member_pointer(Tag) { return Pointer; }
};
template struct ExposeMember<TokenStringMember, &Lexer::token_string>;

inline std::vector<char>& token_string(Lexer& lexer) { return lexer.*member_pointer(TokenStringMember{}); }

struct TokenBufferMember {
  using type = TokenBuffer Lexer::*;
};
TokenBufferMember::type member_pointer(TokenBufferMember);
template struct ExposeMember<TokenBufferMember, &Lexer::token_buffer>;

inline TokenBuffer& token_buffer(Lexer& lexer) { return lexer.*member_pointer(TokenBufferMember{}); }

constexpr bool is_continuation(unsigned char c) noexcept { return c >= 0x80 && c <= 0xBF; }

// Length of the well-formed UTF-8 sequence of two to four bytes at `p` (whose first byte is 0x80 or
// above), or 0 when it is ill-formed or cut off by `end`. Exactly the sequences the lexer accepts
// (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char lead = p[0];
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;  // below: overlong
    if (lead == 0xED) second_max = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;  // below: overlong
    if (lead == 0xF4) second_max = 0x8F;  // above: beyond U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5..FF
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (p[1] < second_min || p[1] > second_max) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(p[i])) return 0;
  }
  return length;
}

// A string whose text is its value: no escape, no control character, well-formed UTF-8, closed
// before the end. `first` is just after the opening quotation mark; answers the closing quotation
// mark, or null for anything else, which the lexer then reads (and decodes or refuses) as usual.
[[gnu::always_inline]] inline const char* plain_string_end(const char* first, const char* last) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(first);
  const auto* end = reinterpret_cast<const unsigned char*>(last);
  for (;;) {
    p = skip_plain_ascii(p, end);
    if (p == end) return nullptr;
    if (*p == '"') return reinterpret_cast<const char*>(p);
    if (*p < 0x80) return nullptr;  // a control character or a backslash
    const std::size_t length = utf8_sequence_length(p, end);
    if (length == 0) return nullptr;
    p += length;
  }
}

inline int hex_digit(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits of a \u escape at `p`, or -1.
inline int code_unit_at(const unsigned char* p, const unsigned char* end) noexcept {
  if (end - p < 4) return -1;
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(p[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// How far a string token checks from `first` (just after its opening quotation mark, or where an
// earlier check of it stopped) toward `last`, accepting exactly what the lexer accepts.
struct StringCheck {
  enum class Stop : std::uint8_t {
    Closed,  // `at` is just after the closing quotation mark
    Fault,   // `at` starts what the lexer refuses (which it then reads, to say why)
    Cut,     // `at` starts a character or escape that `last` cuts off (or is `last`)
  };
  Stop stop;
  const char* at;
  bool escaped;  // an escape was met
};

inline StringCheck check_string(const char* first, const char* last) noexcept {
  using Stop = StringCheck::Stop;
  const auto* p = reinterpret_cast<const unsigned char*>(first);
  const auto* end = reinterpret_cast<const unsigned char*>(last);
  bool escaped = false;
  const auto stop = [&](Stop why, const unsigned char* at) {
    return StringCheck{why, reinterpret_cast<const char*>(at), escaped};
  };
  for (;;) {
    p = skip_plain_ascii(p, end);
    if (p == end) return stop(Stop::Cut, p);
    if (*p == '"') return stop(Stop::Closed, p + 1);
    if (*p == '\\') {
      escaped = true;
      if (end - p < 2) return stop(Stop::Cut, p);
      switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': p += 2; continue;
        case 'u': break;
        default: return stop(Stop::Fault, p);
      }
      if (end - p < 6) return stop(Stop::Cut, p);
      const int unit = code_unit_at(p + 2, end);
      if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return stop(Stop::Fault, p);
      if (unit >= 0xD800 && unit <= 0xDBFF) {  // a high surrogate: a low one must follow at once
        if (end - p < 12) return stop(Stop::Cut, p);
        if (p[6] != '\\' || p[7] != 'u') return stop(Stop::Fault, p);
        const int low = code_unit_at(p + 8, end);
        if (low < 0xDC00 || low > 0xDFFF) return stop(Stop::Fault, p);
        p += 12;
      } else {
        p += 6;
      }
      continue;
    }
    if (*p < 0x80) return stop(Stop::Fault, p);  // a control character
    const std::size_t length = utf8_sequence_length(p, end);
    if (length == 0) return stop(end - p < 4 ? Stop::Cut : Stop::Fault, p);
    p += length;
  }
}

// Any string the lexer accepts, escapes included, checked without decoding it: `first` is just after
// the opening quotation mark; answers just after the closing one, or null for anything the lexer
// refuses (which it then reads, to say why). For strings that are only checked, never kept.
inline const char* string_token_end(const char* first, const char* last) noexcept {
  const StringCheck check = check_string(first, last);
  return check.stop == StringCheck::Stop::Closed ? check.at : nullptr;
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The end of the number token at `p` (a minus sign or a digit) when it is well formed, as the lexer
// reads it: `-? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?`, ending at the first character
// that cannot go on. Null for a malformed one, which the lexer then reads to say why. `integer` tells
// whether it has neither fraction nor exponent.
// `cut`, when given, is set when the token may go on beyond `end`: it reached `end`.
inline const char* number_token_end(const char* p, const char* end, bool& integer, bool* cut = nullptr) noexcept {
  const auto stop = [&](const char* at) {
    if (cut != nullptr) *cut = p == end;
    return at;
  };
  if (*p == '-') ++p;
  if (p == end || !is_digit(*p)) return stop(nullptr);
  if (*p == '0') {
    ++p;
  } else {
    while (p != end && is_digit(*p)) ++p;
  }
  integer = true;
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return stop(nullptr);
    while (p != end && is_digit(*p)) ++p;
    integer = false;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return stop(nullptr);
    while (p != end && is_digit(*p)) ++p;
    integer = false;
  }
  return stop(p);
}

// A number token's value, found as the lexer finds it: an integer without fraction or exponent that
// fits 64 bits is read as one (unsigned when it has no minus sign), anything else with strtod, whose
// result a very long token does not change when it is cut as below. Only a copy of at most
// kShortNumber characters is ever made.
struct NumberValue {
  Token token = Token::value_float;
  std::uint64_t unsigned_value = 0;
  std::int64_t integer_value = 0;
  double float_value = 0;
};

constexpr std::size_t kShortNumber = 1024;
constexpr std::size_t kSignificantDigits = 800;  // more than the 767 a double's rounding can depend on

// strtod in the lexer's way: the decimal point is the locale's, as the lexer writes it into its copy.
inline double read_double(char* text, char decimal_point) noexcept {
  if (decimal_point != '.') {
    for (char* c = text; *c != '\0'; ++c) {
      if (*c == '.') *c = decimal_point;
    }
  }
  return std::strtod(text, nullptr);
}

// The value of a well-formed number token longer than kShortNumber: its first kSignificantDigits
// significant digits, a sticky 1 when any later digit is not zero, and the decimal exponent, which
// round to the same double as the whole token (a boundary between two doubles has fewer digits).
inline double long_number_value(const char* p, const char* end, char decimal_point) noexcept {
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* const integer_begin = p;
  while (p != end && is_digit(*p)) ++p;
  const char* const integer_end = p;
  const char* fraction_begin = p;
  const char* fraction_end = p;
  if (p != end && *p == '.') {
    fraction_begin = ++p;
    while (p != end && is_digit(*p)) ++p;
    fraction_end = p;
  }
  std::int64_t exponent = 0;
  if (p != end) {  // the exponent
    ++p;
    const bool exponent_negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p != end; ++p) exponent = std::min<std::int64_t>(exponent * 10 + (*p - '0'), 1'000'000'000'000);
    if (exponent_negative) exponent = -exponent;
  }

  char digits[kSignificantDigits + 2];
  std::size_t kept = 0;
  bool more = false;  // a digit that is not zero beyond the kept ones
  std::int64_t leading_zeros = 0;
  const auto take = [&](const char* from, const char* to) {
    for (const char* c = from; c != to; ++c) {
      if (kept == 0 && *c == '0') {
        ++leading_zeros;
      } else if (kept < kSignificantDigits) {
        digits[kept++] = *c;
      } else if (*c != '0') {
        more = true;
        return;
      }
    }
  };
  take(integer_begin, integer_end);
  if (!more) take(fraction_begin, fraction_end);
  if (kept == 0) return negative ? -0.0 : 0.0;
  if (more) digits[kept++] = '1';
  // The value is 0.<digits> times ten to this power.
  const std::int64_t power = static_cast<std::int64_t>(integer_end - integer_begin) - leading_zeros + exponent;
  if (power > 400) return negative ? -HUGE_VAL : HUGE_VAL;
  if (power < -400) return negative ? -0.0 : 0.0;
  char text[kSignificantDigits + 32];
  char* out = text;
  if (negative) *out++ = '-';
  *out++ = '0';
  *out++ = '.';
  std::memcpy(out, digits, kept);
  out += kept;
  *out++ = 'e';
  out = std::to_chars(out, text + sizeof text - 1, power).ptr;
  *out = '\0';
  return read_double(text, decimal_point);
}

inline NumberValue number_value(const char* p, const char* end, bool integer, char decimal_point) noexcept {
  NumberValue value;
  const auto length = static_cast<std::size_t>(end - p);
  if (length > kShortNumber) {
    value.float_value = long_number_value(p, end, decimal_point);  // too long for any integer
    return value;
  }
  char copy[kShortNumber + 1];
  std::memcpy(copy, p, length);
  copy[length] = '\0';
  if (integer) {
    const int saved_errno = errno;
    errno = 0;
    if (*p != '-') {
      const unsigned long long x = std::strtoull(copy, nullptr, 10);
      if (errno == 0) {
        value.token = Token::value_unsigned;
        value.unsigned_value = x;
      }
    } else {
      const long long x = std::strtoll(copy, nullptr, 10);
      if (errno == 0) {
        value.token = Token::value_integer;
        value.integer_value = x;
      }
    }
    errno = saved_errno;
    if (value.token != Token::value_float) return value;
  }
  value.float_value = read_double(copy, decimal_point);
  return value;
}

// Whether a well-formed number token reads as a finite number, without finding its value when it is
// plainly finite (an integer of at most 308 digits).
inline bool number_is_finite(const char* p, const char* end, bool integer, char decimal_point) noexcept {
  if (integer && end - p <= 308) return true;
  const NumberValue value = number_value(p, end, integer, decimal_point);
  return value.token != Token::value_float || std::isfinite(value.float_value);
}

// How much of the strings a scan keeps: every one (kKeepStrings), or only the plain ones and those whose
// text between the quotation marks is at most this many bytes; a longer string with escapes is checked
// without the lexer and withheld (WipedLexer::string_withheld), so that it costs no memory.
constexpr std::size_t kKeepStrings = static_cast<std::size_t>(-1);

// The text a reading with a shape goes through: all of it when it was given whole, else the part of it
// in a buffer of fixed size, refilled from a ByteSource as the reading goes on, so that the text costs
// that buffer's memory however large it is. The reader's cursor (a TextCursor) marks what is read.
// Bytes before the cursor may be dropped at any refill; a token that does not fit the buffer is read
// in pieces by its reader (WipedLexer::scan_long_string), except a number, for which the buffer grows.
class Window {
 public:
  explicit Window(std::string_view text) noexcept
      : whole_(text), data_(text.data()), end_(text.data() + text.size()), final_(true) {}

  // Reads the first bytes at once: at least those of a byte-order mark, unless the text is shorter.
  Window(ByteSource& source, std::size_t capacity)
      : source_(&source), capacity_(std::max(capacity, kMinimumCapacity)), buffer_(new char[capacity_]) {
    data_ = end_ = buffer_.get();
    while (!final_ && end_ - data_ < 3) read_more();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    if (buffer_) wipe(buffer_.get(), capacity_);
  }

  // The reading's cursor, moved along with the bytes at every refill.
  void attach(TextCursor& cursor) noexcept {
    cursor_ = &cursor;
    cursor = {data_, end_, whole() ? nullptr : this};
  }
  // The lexer's raw token copy, emptied of all but its last byte at every refill (see refill_for_lexer).
  void attach_raw_copy(std::vector<char>& raw) noexcept { raw_ = &raw; }

  bool whole() const noexcept { return source_ == nullptr; }
  std::string_view whole_text() const noexcept { return whole_; }
  std::string_view in_memory() const noexcept { return {data_, static_cast<std::size_t>(end_ - data_)}; }
  std::size_t capacity() const noexcept { return whole() ? whole_.size() : capacity_; }
  // Whether the text ends where the bytes in memory end.
  bool final() const noexcept { return final_; }
  bool failed() const noexcept { return failed_; }
  // The offset in the text of `p`, a place in memory.
  std::size_t offset_of(const char* p) const noexcept { return base_ + static_cast<std::size_t>(p - data_); }
  // How many bytes of the text have come so far: its size once final().
  std::size_t size_read() const noexcept { return offset_of(end_); }
  // The size of the whole text, read (and dropped) to its end: for a fault placed there, which the lexer
  // also reports at a NUL byte before the end.
  std::size_t text_size() noexcept {
    while (!final_) {
      cursor_->current = end_;
      refill();
    }
    return size_read();
  }
  // Whether nothing can be dropped before `from` and nothing more fits after it.
  bool full_from(const char* from) const noexcept { return !whole() && from == data_ && end_ == data_ + capacity_; }

  // Reads more of the text after the bytes in memory, first dropping those before the cursor: whether
  // any byte came. None comes at the end of the text, on a failure, or when the buffer is full.
  bool refill() noexcept {
    if (final_) return false;
    drop_before(cursor_->current);
    if (end_ == data_ + capacity_) return false;
    return read_more();
  }

  // Doubles the buffer: for a token (a number) that fills it.
  void grow() {
    const std::size_t capacity = capacity_ * 2;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    const std::size_t held = static_cast<std::size_t>(end_ - data_);
    std::memcpy(buffer.get(), data_, held);
    const std::size_t current = static_cast<std::size_t>(cursor_->current - data_);
    wipe(buffer_.get(), capacity_);
    buffer_ = std::move(buffer);
    capacity_ = capacity;
    data_ = buffer_.get();
    end_ = data_ + held;
    cursor_->current = data_ + current;
    cursor_->end = end_;
  }

  // Line and column of a byte offset, for the words of a fault. An offset before the bytes in memory
  // is one in the token being read, which holds no line feed.
  TextPosition position_of(std::size_t offset) const noexcept {
    if (whole()) return json::position_of(whole_, offset);
    TextPosition at{lines_ + 1, 1};
    std::size_t line_start = line_start_;
    if (offset > base_) {
      const char* const stop = data_ + std::min(offset - base_, static_cast<std::size_t>(end_ - data_));
      for (const char* p = data_; p != stop; ++p) {
        if (*p == '\n') {
          ++at.line;
          line_start = offset_of(p) + 1;
        }
      }
    }
    at.column = offset >= line_start ? offset - line_start + 1 : 1;
    return at;
  }

  bool lexer_refill() noexcept {
    if (raw_ != nullptr && raw_->size() > 1) {  // the lexer needs only the byte it may put back
      wipe(raw_->data(), raw_->size() - 1);
      raw_->erase(raw_->begin(), raw_->end() - 1);
    }
    return refill();
  }

 private:
  static constexpr std::size_t kMinimumCapacity = 16;  // an escaped surrogate pair and the byte before it

  void drop_before(const char* keep) noexcept {
    if (keep == data_) return;
    for (const char* p = data_; p != keep;) {  // memchr: every byte of the text passes here
      const auto* line_feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(keep - p)));
      if (line_feed == nullptr) break;
      ++lines_;
      line_start_ = offset_of(line_feed) + 1;
      p = line_feed + 1;
    }
    const std::size_t held = static_cast<std::size_t>(end_ - keep);
    base_ += static_cast<std::size_t>(keep - data_);
    std::memmove(buffer_.get(), keep, held);
    cursor_->current = data_;
    end_ = cursor_->end = data_ + held;
  }

  bool read_more() noexcept {
    char* const free = buffer_.get() + (end_ - data_);
    const std::optional<std::size_t> n = source_->read({free, capacity_ - static_cast<std::size_t>(end_ - data_)});
    if (!n || *n == 0) {
      final_ = true;
      failed_ = !n;
      return false;
    }
    end_ += *n;
    if (cursor_ != nullptr) cursor_->end = end_;
    return true;
  }

  std::string_view whole_;
  ByteSource* source_ = nullptr;
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> buffer_;
  const char* data_ = nullptr;  // the first byte in memory, at offset base_
  const char* end_ = nullptr;
  std::size_t base_ = 0;
  bool final_ = false;
  bool failed_ = false;
  std::size_t lines_ = 0;       // line feeds dropped
  std::size_t line_start_ = 0;  // the offset after the last of them
  TextCursor* cursor_ = nullptr;
  std::vector<char>* raw_ = nullptr;
};

inline bool refill_for_lexer(Window& window) noexcept { return window.lexer_refill(); }

// Owns the lexer in storage that is wiped after the lexer is destroyed (the scanned numbers live
// inside the object itself), and keeps the lexer's raw token copy from ever reallocating: it is
// reserved for the whole text and emptied after every token, and the part ever written is wiped at
// the end. Reserving does not touch the memory, so only that part costs anything.
//
// The simple tokens are read here without the lexer: punctuation, the three literals, and plain
// strings (see plain_string_end), whose value is their text, so they are only checked and handed out
// as a view of the text, with no character-by-character copy into the lexer's two buffers. They are
// nearly all the tokens of a payload and nearly all the bytes of a vault file (its ciphertext line).
// Numbers, other strings and anything malformed go to the lexer, which reads, decodes or refuses them
// with its own message, so what is accepted, what is refused and every offset stay as the lexer
// alone gives them.
//
// Reading a text from outside with a shape (kBounded), no token may cost memory that grows with its
// length unless its value is kept: numbers are read here too (number_token_end, number_value), strings
// that are not kept are checked here (string_token_end), and a malformed token goes to the lexer with
// its decoded copy discarded. The lexer's check for a byte-order mark, which it makes in its first
// scan wherever that scan starts, is spent at the start on an empty input, so that tokens can be read
// here from the first one on. Reading without a shape is compiled apart (kBounded false), so that the
// payload's reading pays nothing for this.
//
// With a shape the text comes through a Window, whole or in pieces. In pieces, a token that the end of
// the bytes in memory cuts short is read again once the window is refilled; one longer than the whole
// window is read in pieces (scan_long_string), or widens the window (a number); and a token the lexer
// reads pulls the rest of the text through the window itself (refill_for_lexer).
template <bool kBounded>
class WipedLexer {
 public:
  explicit WipedLexer(std::string_view text) : text_(text), cursor_{text.data(), text.data() + text.size()} {
    lexer_ = new (storage_) Lexer(TextInput(cursor_), false);
    token_string(*lexer_).reserve(text.size() + 1);
    decimal_point_ = std::localeconv()->decimal_point != nullptr ? *std::localeconv()->decimal_point : '.';
    // read_tree refused a whole byte-order mark already; a text that starts with part of one keeps
    // the lexer's own words for it.
    if (kBounded && !text.empty() && static_cast<unsigned char>(text.front()) != 0xEF) {
      const TextCursor whole = cursor_;
      cursor_ = {text.data(), text.data()};
      lexer_->scan();  // the end of that empty input
      cursor_ = whole;
      primed_ = lexer_->get_position().chars_read_total;
      lexer_can_be_passed_ = true;
    }
  }
  // Reading with a shape: the text goes through `window`, which must outlive the lexer. The raw
  // copy is reserved for the bytes the window holds at a time; a window refill empties it of all but
  // the byte the lexer may put back, so it never reallocates either.
  explicit WipedLexer(Window& window)
    requires kBounded
      : text_(window.whole_text()), window_(&window) {
    window.attach(cursor_);
    lexer_ = new (storage_) Lexer(TextInput(cursor_), false);
    std::vector<char>& raw = token_string(*lexer_);
    raw.reserve(window.capacity() + 1);
    window.attach_raw_copy(raw);
    decimal_point_ = std::localeconv()->decimal_point != nullptr ? *std::localeconv()->decimal_point : '.';
    // read_tree refused a whole byte-order mark already; a text that starts with part of one keeps
    // the lexer's own words for it.
    const std::string_view first = window.in_memory();
    if (!first.empty() && static_cast<unsigned char>(first.front()) != 0xEF) {
      const TextCursor whole = cursor_;
      cursor_ = {first.data(), first.data(), nullptr};
      lexer_->scan();  // the end of that empty input
      cursor_ = whole;
      primed_ = lexer_->get_position().chars_read_total;
      lexer_can_be_passed_ = true;
    }
  }
  WipedLexer(const WipedLexer&) = delete;
  WipedLexer& operator=(const WipedLexer&) = delete;
  ~WipedLexer() {
    std::vector<char>& raw = token_string(*lexer_);
    if constexpr (kBounded) {
      if (!window_->whole()) written_ = raw.capacity();  // trimmed at refills: any of it may have been written
      forget_long_text();
    }
    wipe(raw.data(), std::min(raw.capacity(), std::max(written_, raw.size() + 1)));
    lexer_->~Lexer();
    wipe(storage_, sizeof storage_);
  }

  // The next token; its first byte's offset is token_offset() until the next call. Strings with
  // escapes longer than `strings_up_to` are only checked (see kKeepStrings); with `number_values`
  // false a number is only checked as well, and reads as a float that is infinite exactly when its
  // value is.
  Token scan(std::size_t strings_up_to = kKeepStrings, bool number_values = true) {
    plain_string_ = std::nullopt;
    if constexpr (kBounded) {
      string_withheld_ = false;
      own_number_ = false;
      discard_ = false;
      decoded_string_ = false;
      long_string_ = false;
    }
    if (lexer_can_be_passed_) {
      if (const Token token = scan_simple_token(strings_up_to, number_values); token != kLexerReads) return token;
    }
    // Where a token the lexer reads starts, when the text is read in pieces: there the raw copy, trimmed
    // at refills, no longer tells. scan_simple_token has passed the white space before it.
    std::optional<std::size_t> start;
    if constexpr (kBounded) {
      if (discard_) token_buffer(*lexer_).set_discarding(true);
      if (!window_->whole() && lexer_can_be_passed_) start = window_->offset_of(cursor_.current);
    }
    const Token token = lexer_->scan();
    if constexpr (kBounded) {
      if (discard_) token_buffer(*lexer_).set_discarding(false);
    }
    std::vector<char>& raw = token_string(*lexer_);
    token_offset_ = start ? *start : offset_of(token, raw.size());
    written_ = std::max(written_, raw.size() + 1);  // +1: a character read ahead and put back
    raw.clear();
    // After a number the lexer holds the character that ended it, read ahead, for its next scan;
    // the text must then go through the lexer until that character is taken. The first scan also
    // goes through it, as it checks for a byte-order mark there.
    lexer_can_be_passed_ =
        token != Token::value_unsigned && token != Token::value_integer && token != Token::value_float;
    return token;
  }
  std::size_t token_offset() const noexcept { return token_offset_; }

  // The value of the string token just scanned (empty when it was withheld).
  std::string_view string() noexcept {
    if (plain_string_) return *plain_string_;
    if constexpr (kBounded) {
      if (decoded_string_) return decoded_.view();
    }
    return string_withheld() ? std::string_view() : lexer_->get_string().view();
  }
  // Whether that value is a view of the text itself (a plain string), rather than of a lexer buffer.
  bool string_is_in_text() const noexcept { return plain_string_.has_value(); }
  // That plain string's text for keeping after the next scan: taken without a copy when it was read in
  // pieces. For a text read from a source, whose bytes do not stay.
  std::string take_plain_string() {
    if constexpr (kBounded) {
      if (long_string_) {
        long_string_ = false;
        plain_string_ = std::nullopt;
        std::string text = std::move(long_text_);
        long_text_ = std::string();
        text.pop_back();     // its closing quotation mark
        text.erase(0, 1);    // and its opening one
        return text;
      }
    }
    return std::string(*plain_string_);
  }
  // Whether that string was only checked: escapes and longer than the scan kept.
  bool string_withheld() const noexcept { return kBounded && string_withheld_; }

  // The value of the number token just scanned.
  std::uint64_t unsigned_value() noexcept {
    return kBounded && own_number_ ? number_.unsigned_value : lexer_->get_number_unsigned();
  }
  std::int64_t integer_value() noexcept {
    return kBounded && own_number_ ? number_.integer_value : lexer_->get_number_integer();
  }
  double float_value() noexcept { return kBounded && own_number_ ? number_.float_value : lexer_->get_number_float(); }

  // How many bytes of the text have been read, as the lexer counts them (the end of input counts as
  // one more byte each time it is met).
  std::size_t position() const noexcept { return lexer_->get_position().chars_read_total + passed_ - primed_; }

  const char* error_message() const noexcept { return lexer_->get_error_message(); }

  // For reading on without tokens (TreeReader::skip_run): whether the lexer holds no character read
  // ahead, so that the text may be passed; where the text stands; and passing it up to `p`.
  bool can_be_passed() const noexcept { return lexer_can_be_passed_; }
  const char* cursor() const noexcept { return cursor_.current; }
  const char* text_end() const noexcept { return cursor_.end; }
  // Passes the white space that comes next (can_be_passed() must be true): the offset after it.
  std::size_t pass_white_space() {
    for (;;) {
      const char* p = cursor_.current;
      while (p != cursor_.end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
      pass_to(p);
      if (p != cursor_.end || !text_may_go_on()) return offset_in_text(p);
      read_more_for(p);
    }
  }
  // Whether text_end() is the end of the text, rather than of the part of it in memory.
  bool text_end_is_final() const noexcept {
    if constexpr (kBounded) return window_->final();
    return true;
  }
  void pass_to(const char* p) noexcept {
    passed_ += static_cast<std::size_t>(p - cursor_.current);
    cursor_.current = p;
  }
  // Reads a plain string that starts right where the text stands, with no white space before it, as
  // scan() would read it, but without a token: answers its opening quotation mark and sets `value`
  // to its text (a view of the text), or answers null and reads nothing when anything else comes.
  // For the record readers, to whom nearly every key and value of a payload is such a string.
  const char* pass_plain_string(std::string_view& value) noexcept
    requires(!kBounded)
  {
    if (!lexer_can_be_passed_) return nullptr;
    const char* const quote = cursor_.current;
    if (quote == cursor_.end || *quote != '"') return nullptr;
    const char* const closing = plain_string_end(quote + 1, cursor_.end);
    if (closing == nullptr) return nullptr;
    value = std::string_view(quote + 1, static_cast<std::size_t>(closing - (quote + 1)));
    pass_to(closing + 1);
    return quote;
  }

 private:
  // Reads the white space and the token that come next when that token is punctuation, a literal, a
  // plain string, or (kBounded) a number or a string that is not kept, and leaves the text
  // untouched otherwise (kLexerReads). A plain token rather than an optional: the optional came back
  // through the stack as two small stores read as one wide load, which stalled every token.
  static constexpr Token kLexerReads = Token::uninitialized;
  Token scan_simple_token(std::size_t strings_up_to, bool number_values) {
    for (;;) {  // again when a refill of the window brought the rest of a token cut short
    const char* p = cursor_.current;
    while (p != cursor_.end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    if (p == cursor_.end) {
      if (text_may_go_on()) {
        read_more_for(p);
        continue;
      }
      return kLexerReads;  // the lexer reports the end of the text
    }
    const char* after = p + 1;
    Token token;
    switch (*p) {
      case '{': token = Token::begin_object; break;
      case '}': token = Token::end_object; break;
      case '[': token = Token::begin_array; break;
      case ']': token = Token::end_array; break;
      case ':': token = Token::name_separator; break;
      case ',': token = Token::value_separator; break;
      case 't':
        if (!literal_at(p, "true")) {
          if (!literal_cut(p, 4)) return lexer_from(p);
          read_more_for(p);
          continue;
        }
        token = Token::literal_true;
        after = p + 4;
        break;
      case 'f':
        if (!literal_at(p, "false")) {
          if (!literal_cut(p, 5)) return lexer_from(p);
          read_more_for(p);
          continue;
        }
        token = Token::literal_false;
        after = p + 5;
        break;
      case 'n':
        if (!literal_at(p, "null")) {
          if (!literal_cut(p, 4)) return lexer_from(p);
          read_more_for(p);
          continue;
        }
        token = Token::literal_null;
        after = p + 4;
        break;
      case '"': {
        if constexpr (kBounded) {
          const StringCheck check = check_string(p + 1, cursor_.end);
          if (check.stop == StringCheck::Stop::Cut && text_may_go_on()) {
            if (read_more_for(p)) continue;
            return scan_long_string(p, strings_up_to);
          }
          if (check.stop == StringCheck::Stop::Closed && !check.escaped) {
            plain_string_ = std::string_view(p + 1, static_cast<std::size_t>(check.at - 1 - (p + 1)));
            after = check.at;
          } else {
            if (strings_up_to == kKeepStrings) return lexer_from(p);  // the lexer decodes it
            if (check.stop != StringCheck::Stop::Closed) return to_lexer_discarding(p);
            if (static_cast<std::size_t>(check.at - p) - 2 <= strings_up_to) return lexer_from(p);
            string_withheld_ = true;
            after = check.at;
          }
        } else {
          const char* closing = plain_string_end(p + 1, cursor_.end);
          if (closing == nullptr) return kLexerReads;  // the lexer decodes it
          plain_string_ = std::string_view(p + 1, static_cast<std::size_t>(closing - (p + 1)));
          after = closing + 1;
        }
        token = Token::value_string;
        break;
      }
      case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        if constexpr (!kBounded) return kLexerReads;
        bool integer = false;
        bool cut = false;
        after = number_token_end(p, cursor_.end, integer, &cut);
        if (cut && text_may_go_on()) {
          // A number is read whole from memory: one longer than the window widens it.
          if (!read_more_for(p)) {
            if constexpr (kBounded) window_->grow();
          }
          continue;
        }
        if (after == nullptr) return to_lexer_discarding(p);
        if (number_values) {
          number_ = number_value(p, after, integer, decimal_point_);
        } else {
          number_ = NumberValue{};
          number_.float_value = number_is_finite(p, after, integer, decimal_point_) ? 0.0 : HUGE_VAL;
        }
        own_number_ = true;
        token = number_.token;
        break;
      }
      default: return lexer_from(p);  // anything that is no JSON
    }
    token_offset_ = offset_in_text(p);
    passed_ += static_cast<std::size_t>(after - cursor_.current);
    cursor_.current = after;
    return token;
    }
  }

  // The place of `p` in the whole text.
  std::size_t offset_in_text(const char* p) const noexcept {
    if constexpr (kBounded) return window_->offset_of(p);
    return static_cast<std::size_t>(p - text_.data());
  }

  // Whether the text may go on after the bytes in memory.
  bool text_may_go_on() const noexcept { return !text_end_is_final(); }

  // A literal cut short by the end of the bytes in memory, which the text may complete.
  bool literal_cut(const char* p, std::size_t length) const noexcept {
    return text_may_go_on() && static_cast<std::size_t>(cursor_.end - p) < length;
  }

  // For a token at `p` cut short by the end of the bytes in memory: passes the white space before it and
  // reads more of the text. False when the buffer is full with the token, so nothing more fits.
  bool read_more_for(const char* p) {
    if constexpr (kBounded) {
      pass_to(p);
      if (window_->full_from(p)) return false;
      window_->refill();
      return true;
    }
    return false;
  }

  // The token at `p` goes to the lexer. Reading in pieces, the white space before it is passed here, so
  // that scan() knows where the token starts.
  Token lexer_from(const char* p) noexcept {
    if constexpr (kBounded) {
      if (!window_->whole()) pass_to(p);
    }
    return kLexerReads;
  }

  // A malformed string or number at `p`: the lexer reads it to say why, keeping no decoded copy of it.
  Token to_lexer_discarding(const char* p) noexcept {
    discard_ = true;
    return lexer_from(p);
  }

  // A string at `p` that fills the whole window: read in pieces, each checked and then dropped. Its text
  // is gathered only while it may be wanted (see scan), so a long string kept nowhere costs nothing; a
  // wanted one with escapes is decoded by a lexer of its own once it is whole. A fault, or the end of the
  // text inside it, goes to the lexer from the character at fault, read as the start of a string: the
  // byte before it, already checked, becomes the opening quotation mark the lexer needs, so its words
  // and the offset are those of a reading of the whole text.
  Token scan_long_string(const char* p, std::size_t strings_up_to) {
    const std::size_t start = window_->offset_of(p);
    forget_long_text();
    bool wanted = true;
    bool escaped = false;
    long_text_.push_back('"');
    const char* from = p + 1;
    for (;;) {
      const StringCheck check = check_string(from, cursor_.end);
      escaped = escaped || check.escaped;
      if (wanted) {
        long_text_.append(from, check.at);
        const std::size_t content = long_text_.size() - (check.stop == StringCheck::Stop::Closed ? 2 : 1);
        if (strings_up_to != kKeepStrings && content > strings_up_to) {
          wanted = false;
          forget_long_text();
        }
      }
      if (check.stop == StringCheck::Stop::Closed) {
        pass_to(check.at);
        break;
      }
      char* const before = const_cast<char*>(check.at - 1);  // the window's own buffer
      if (check.stop == StringCheck::Stop::Fault || window_->final()) {
        forget_long_text();
        pass_to(before);
        *before = '"';
        discard_ = true;
        return kLexerReads;
      }
      pass_to(before);  // a character cut short: kept, with the byte before it
      window_->refill();
      from = cursor_.current + 1;
    }
    token_offset_ = start;
    if (!wanted) {
      string_withheld_ = true;
    } else if (!escaped) {
      plain_string_ = std::string_view(long_text_.data() + 1, long_text_.size() - 2);
      long_string_ = true;
    } else {
      WipedLexer<false> decoder(long_text_);
      decoder.scan();
      decoded_ = SecretString(decoder.string());
      decoded_string_ = true;
      forget_long_text();
    }
    return Token::value_string;
  }

  void forget_long_text() noexcept {
    wipe(long_text_.data(), long_text_.size());
    long_text_.clear();
  }

  bool literal_at(const char* p, std::string_view literal) const noexcept {
    return static_cast<std::size_t>(cursor_.end - p) >= literal.size() &&
           std::memcmp(p, literal.data(), literal.size()) == 0;
  }

  // The lexer has read up to the token's end. Strings and numbers restart its raw copy, so their
  // length is that copy's; punctuation and literals have fixed lengths (the raw copy also holds the
  // white space before them).
  std::size_t offset_of(Token token, std::size_t raw_length) const {
    const std::size_t end = position();
    std::size_t length = 1;
    switch (token) {
      case Token::value_string:
      case Token::value_unsigned:
      case Token::value_integer:
      case Token::value_float: length = raw_length; break;
      case Token::literal_true:
      case Token::literal_null: length = 4; break;
      case Token::literal_false: length = 5; break;
      default: break;
    }
    return end >= length ? end - length : 0;
  }

  std::string_view text_;
  TextCursor cursor_;
  alignas(Lexer) unsigned char storage_[sizeof(Lexer)];
  Lexer* lexer_;
  std::size_t token_offset_ = 0;
  std::size_t written_ = 0;  // how much of the raw copy's buffer was ever written
  std::size_t passed_ = 0;   // bytes read here rather than by the lexer, which does not count them
  std::size_t primed_ = 0;   // what the lexer counted of the empty input it first scanned
  bool lexer_can_be_passed_ = false;
  char decimal_point_ = '.';
  bool string_withheld_ = false;
  bool own_number_ = false;
  bool discard_ = false;
  NumberValue number_;
  std::optional<std::string_view> plain_string_;  // set when the last token was a plain string
  Window* window_ = nullptr;     // with a shape: where the text comes from
  std::string long_text_;        // a string read in pieces, with its quotation marks (scan_long_string)
  bool long_string_ = false;     // plain_string_ is a view of long_text_
  SecretString decoded_;         // a string read in pieces and decoded
  bool decoded_string_ = false;  // string() is decoded_
};

// A fault of the text at `at`, worded with its place: "expected `:` at line 3 column 7".
inline std::unexpected<ReadError> text_fault(TextPosition at, ReadErrorKind kind, std::string_view what,
                                             std::size_t offset) {
  std::string message(what);
  message.append(" at line ").append(std::to_string(at.line)).append(" column ").append(std::to_string(at.column));
  return std::unexpected(ReadError{kind, std::move(message), offset});
}

inline std::unexpected<ReadError> text_fault(std::string_view text, ReadErrorKind kind, std::string_view what,
                                             std::size_t offset) {
  return text_fault(position_of(text, offset), kind, what, offset);
}

// The lexer's refusal of the token it just read. Its messages are fixed texts that never quote the input.
template <bool kBounded>
std::unexpected<ReadError> lexer_fault(std::string_view text, const WipedLexer<kBounded>& lexer) {
  const std::size_t read = lexer.position();
  return text_fault(text, ReadErrorKind::Syntax, lexer.error_message(), read > 0 ? read - 1 : 0);
}

// Where the text after a complete value stops being white space.
inline std::size_t end_of_white_space(std::string_view text, std::size_t from) {
  while (from < text.size() && (text[from] == ' ' || text[from] == '\t' || text[from] == '\n' || text[from] == '\r')) {
    ++from;
  }
  return from;
}

// What the reader keeps of a value (with a shape; without one, everything).
enum class Keep : std::uint8_t {
  All,      // the value as it is: reading without a shape
  Record,   // a record of the shape: of an object, the members its Record::open can use; of an array
            // (the positional form), the elements that are its fields; a scalar as it is
  Scalar,   // a scalar field: a scalar as it is, a container as an empty one of its kind
  Nothing,  // nothing: the value is read and checked as any other, and dropped
};

struct Mode {
  Keep keep = Keep::All;
  const RecordShape* shape = nullptr;  // for Keep::Record
};

inline Mode field_mode(const RecordShape& shape, std::size_t index) {
  const RecordShape* field = shape.field(index);
  return field != nullptr ? Mode{Keep::Record, field} : Mode{Keep::Scalar, nullptr};
}

// The longest text a declared key can have in a file: each of its bytes written as an escape at most.
inline std::size_t longest_key_text(const RecordShape& shape) {
  std::size_t longest = 0;
  for (const std::string_view key : shape.keys) longest = std::max(longest, key.size());
  return longest * 6;
}

// Reads a text into the tree; with kBounded, under ParseOptions::shape (see there), else whole.
template <bool kBounded>
class TreeReader {
 public:
  TreeReader(std::string_view text, ParseOptions options, SetAsideStrings* set_aside)
    requires(!kBounded)
      : text_(text), options_(options), set_aside_(set_aside), lexer_(text) {}
  TreeReader(Window& window, ParseOptions options, SetAsideStrings* set_aside)
    requires kBounded
      : text_(window.whole_text()), window_(&window), options_(options), set_aside_(set_aside), lexer_(window) {}

  ReadResult<Value> read() {
    Mode mode = kBounded ? Mode{Keep::Record, options_.shape} : Mode{};
    Token token = scan_value_start(mode);
    for (;;) {
      // `token` starts a value, of which `mode` says what is kept. A scalar is written straight into
      // its place (slot()), a container when it closes.
      const std::size_t offset = lexer_.token_offset();
      bool skipped = false;
      if constexpr (kBounded) {
        if (mode.keep == Keep::Nothing) {
          if (!frames_.empty() && !frames_.back().is_object && record_frames_.back().keep == Keep::Record) {
            // An element beyond a record's fields: the array is too long, whatever follows.
            if (auto read = skip_rest_of_record_array(token); !read) return std::unexpected(std::move(read.error()));
            return std::unexpected(std::move(refuse_too_long_record().error()));
          }
          if (auto read = skip_value(token); !read) return std::unexpected(std::move(read.error()));
          skipped = true;
        }
      }
      if (!skipped) {
        switch (token) {
          case Token::begin_object:
          case Token::begin_array: {
            if (frames_.size() >= options_.max_depth) {
              return fail(ReadErrorKind::TooDeep, "recursion limit exceeded", offset);
            }
            const bool is_object = token == Token::begin_object;
            if constexpr (kBounded) {
              if (keeps_only_the_kind(mode, is_object)) {
                if (auto read = skip_value(token); !read) return std::unexpected(std::move(read.error()));
                slot() = is_object ? Value::object({}, offset) : Value::array({}, offset);
                break;
              }
            }
            frames_.push_back({is_object, is_object ? members_.size() : items_.size(), offset});
            if constexpr (kBounded) record_frames_.push_back({mode.keep, mode.shape});
            if (is_object) {
              token = lexer_.scan(key_strings(), false);
              if (token == Token::end_object) {
                place_closed_container();
                break;
              }
              if (auto head = read_member_head(token); !head) return std::unexpected(std::move(head.error()));
            }
            mode = child_mode();
            token = scan_value_start(mode);
            if (!is_object) {
              if (token == Token::end_array) {
                place_closed_container();
                break;
              }
              if constexpr (kBounded) ++record_frames_.back().elements;
            }
            continue;  // `token` starts the first member's value or the first element
          }
          case Token::literal_true: slot() = Value::boolean(true, offset); break;
          case Token::literal_false: slot() = Value::boolean(false, offset); break;
          case Token::literal_null: slot() = Value::null(offset); break;
          case Token::value_string: {
            const std::string_view text = lexer_.string();
            if (lexer_.string_withheld()) {
              slot() = Value::string(SecretString(), offset);  // where a record stands: its kind will do
            } else if (set_aside_ != nullptr && text.size() >= set_aside_->min_size && lexer_.string_is_in_text()) {
              std::string_view content = text;
              if constexpr (kBounded) {
                if (!window_->whole()) {  // its bytes do not stay in memory
                  content = set_aside_->read_texts.emplace_back(lexer_.take_plain_string());
                }
              }
              set_aside_->entries.push_back({offset, content});
              slot() = Value::string(SecretString(), offset);
            } else {
              slot() = Value::string(SecretString(text), offset);
            }
            break;
          }
          case Token::value_unsigned: slot() = Value::integer({false, lexer_.unsigned_value()}, offset); break;
          case Token::value_integer: {
            const std::int64_t i = lexer_.integer_value();
            const std::uint64_t magnitude = i < 0 ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i);
            slot() = Value::integer({i < 0, magnitude}, offset);
            break;
          }
          case Token::value_float: {
            const double d = lexer_.float_value();
            if (!std::isfinite(d)) return fail(ReadErrorKind::Syntax, "number out of range", offset);
            slot() = Value::floating(d, offset);
            break;
          }
          case Token::parse_error: return lexer_error();
          case Token::end_of_input: return fail(ReadErrorKind::Syntax, "EOF while parsing a value", text_size());
          default: return fail(ReadErrorKind::Syntax, "expected value", offset);
        }
      }

      // The value is complete and in its place: close every container it completes.
      for (;;) {
        if (frames_.empty()) {
          const std::size_t value_end = lexer_.position();
          std::size_t trailing = 0;
          if constexpr (kBounded) {
            // Read in pieces, the white space may be gone from memory by the time a token shows.
            trailing = window_->whole() || !lexer_.can_be_passed() ? after_white_space(value_end)
                                                                    : lexer_.pass_white_space();
          }
          if (scan_between() != Token::end_of_input) {
            if constexpr (!kBounded) trailing = after_white_space(value_end);
            return fail(ReadErrorKind::TrailingCharacters, "trailing characters", trailing);
          }
          return std::move(result_);
        }
        const bool is_object = frames_.back().is_object;
        token = scan_between();
        if (token == Token::value_separator) {
          if (is_object) {
            token = lexer_.scan(key_strings(), false);
            if (auto head = read_member_head(token); !head) return std::unexpected(std::move(head.error()));
          }
          mode = child_mode();
          if constexpr (kBounded) {
            if (!is_object) ++record_frames_.back().elements;
          }
          token = scan_value_start(mode);
          break;
        }
        if (token == (is_object ? Token::end_object : Token::end_array)) {
          if constexpr (kBounded) {
            if (auto refused = refuse_too_long_record(); !refused) return std::unexpected(std::move(refused.error()));
          }
          place_closed_container();
          continue;
        }
        if (token == Token::parse_error) return lexer_error();
        if (token == Token::end_of_input) {
          return fail(ReadErrorKind::Syntax, is_object ? "EOF while parsing an object" : "EOF while parsing a list",
                      text_size());
        }
        return fail(ReadErrorKind::Syntax, is_object ? "expected `,` or `}`" : "expected `,` or `]`", lexer_.token_offset());
      }
    }
  }

 private:
  struct Frame {
    bool is_object;
    std::size_t first_child;  // index of its first child in members_ or items_
    std::size_t offset;
  };

  // What a shaped reading knows of each open container (record_frames_, beside frames_).
  struct RecordFrame {
    Keep keep;                    // All or Record
    const RecordShape* shape;
    std::size_t elements = 0;     // an array's elements met so far
    std::uint64_t keys_met = 0;   // a record's object: bit i set once a member of key i is kept
    bool refused = false;         // a record's object: a member that refuses it is kept; nothing more is
  };

  // The first token of a value kept as `mode`: strings in full where they are kept, else only checked;
  // numbers with their value unless nothing is kept.
  Token scan_value_start(Mode mode) {
    if constexpr (!kBounded) return lexer_.scan();
    switch (mode.keep) {
      case Keep::All:
      case Keep::Scalar: return lexer_.scan();
      case Keep::Record: return lexer_.scan(0, true);  // a string or number there is refused by its kind
      case Keep::Nothing: break;
    }
    return lexer_.scan(0, false);
  }

  // A token between values (a separator, a closing bracket, or a fault); with a shape nothing of it is
  // kept, since anything but punctuation is refused.
  Token scan_between() { return kBounded ? lexer_.scan(0, false) : lexer_.scan(); }

  // How much of an escaped key the innermost object's reading needs.
  std::size_t key_strings() const {
    if constexpr (!kBounded) return kKeepStrings;
    const RecordFrame& frame = record_frames_.back();
    if (frame.keep != Keep::Record) return kKeepStrings;
    if (frame.refused) return 0;
    // Refused keys are named in the refusal, so under that policy every key is read in full.
    return frame.shape->policy.unknown_keys == UnknownKeys::Refuse ? kKeepStrings : longest_key_text(*frame.shape);
  }

  // Whether a container where `mode` stands is kept only as an empty one of its kind: where a scalar is
  // declared, and an array where a record is declared whose positional form is refused.
  static bool keeps_only_the_kind(Mode mode, bool is_object) {
    return mode.keep == Keep::Scalar ||
           (mode.keep == Keep::Record && !is_object && mode.shape->policy.positional == PositionalForm::Refuse);
  }

  // What is kept of the innermost container's child that comes next: an object's member whose head was
  // just read, or an array's element, not yet counted.
  Mode child_mode() const {
    if constexpr (!kBounded) return Mode{};
    const RecordFrame& frame = record_frames_.back();
    if (frame.keep != Keep::Record) return Mode{};
    if (frames_.back().is_object) return member_mode_;
    const std::size_t index = frame.elements;  // the element's position, before it is counted
    return index < frame.shape->keys.size() ? field_mode(*frame.shape, index) : Mode{Keep::Nothing, nullptr};
  }

  // Reads `"key" :` with `token` the key's token, and opens the member whose value comes next.
  ReadStatus read_member_head(Token token) {
    if (token != Token::value_string) {
      if (token == Token::parse_error) return lexer_error();
      if (token == Token::end_of_input) return fail(ReadErrorKind::Syntax, "EOF while parsing an object", text_size());
      return fail(ReadErrorKind::Syntax, "key must be a string", lexer_.token_offset());
    }
    bool kept = false;
    if constexpr (kBounded) {
      if (record_frames_.back().keep == Keep::Record) {
        member_mode_ = keep_record_member();
        kept = true;
      }
    }
    if (!kept) {
      Member& member = members_.emplace_back();
      member.key = lexer_.string();
      member.key_offset = lexer_.token_offset();
    }
    token = scan_between();
    if (token != Token::name_separator) {
      if (token == Token::parse_error) return lexer_error();
      if (token == Token::end_of_input) return fail(ReadErrorKind::Syntax, "EOF while parsing an object", text_size());
      return fail(ReadErrorKind::Syntax, "expected `:`", lexer_.token_offset());
    }
    return {};
  }

  // In a record's object, keeps the member whose key was just scanned when Record::open can use it,
  // and says what is kept of its value. Record::open reads the members in text order and stops at the
  // first it refuses (a repeated key, or an unknown one under that policy): that member is kept with its
  // key alone, and nothing after it.
  Mode keep_record_member() {
    RecordFrame& frame = record_frames_.back();
    const RecordShape& shape = *frame.shape;
    constexpr Mode kNothing{Keep::Nothing, nullptr};
    if (frame.refused) return kNothing;
    const std::string_view key = lexer_.string();
    std::size_t index = 0;
    if (lexer_.string_withheld()) {
      index = shape.keys.size();  // longer than any declared key can be written
    } else {
      while (index < shape.keys.size() && shape.keys[index] != key) ++index;
    }
    if (index == shape.keys.size()) {
      if (shape.policy.unknown_keys == UnknownKeys::Skip) return kNothing;
      frame.refused = true;
      keep_member(key);
      return kNothing;
    }
    // Repeats are told for the first 64 keys; a later key's every occurrence is kept, for Record::open.
    const std::uint64_t bit = index < 64 ? std::uint64_t{1} << index : 0;
    if ((frame.keys_met & bit) != 0) {
      if (shape.policy.duplicate_keys == DuplicateKeys::Refuse) {
        frame.refused = true;
        keep_member(key);
        return kNothing;
      }
      // The later value wins: the earlier member goes.
      const auto first = members_.begin() + static_cast<std::ptrdiff_t>(frames_.back().first_child);
      members_.erase(std::find_if(first, members_.end(), [&](const Member& m) { return m.key == key; }));
    }
    frame.keys_met |= bit;
    keep_member(key);
    return field_mode(shape, index);
  }

  void keep_member(std::string_view key) {
    Member& member = members_.emplace_back();
    member.key = key;
    member.key_offset = lexer_.token_offset();
  }

  // Where skip_value stands between two tokens.
  enum class SkipState : std::uint8_t {
    Value,         // a value must start here: after a name separator, or a comma in an array
    ValueOrClose,  // just after an opening bracket
    KeyOrClose,    // just after an opening brace
    Key,           // after a comma in an object
    After,         // after a complete value
  };

  // Reads to the end of the value that `token` starts, keeping none of it, with the words and offsets
  // read() gives for every fault, and holding only the kinds of its open containers, so that its memory
  // does not grow with the value. Runs of simple tokens are passed over byte by byte (skip_run);
  // everything else, and every fault, is read token by token as read() reads it.
  ReadStatus skip_value(Token token) {
    open_kinds_.clear();
    skip_depth_base_ = frames_.size();
    return skip_from(token);
  }

  // Reads the rest of a record's array from its element `token` starts, the first beyond the record's
  // fields, counting its elements into the record's count, to the array's closing bracket: a huge array
  // where a record stands is passed as quickly as any value kept nowhere. The caller then refuses it.
  ReadStatus skip_rest_of_record_array(Token token) {
    open_kinds_.assign(1, 0);  // the record's array itself, open (counted in frames_)
    skip_depth_base_ = frames_.size() - 1;
    counted_elements_ = &record_frames_.back().elements;
    ReadStatus read = skip_from(token);
    counted_elements_ = nullptr;
    return read;
  }

  // skip_value's reading, from `token` (which starts a value) with open_kinds_ open around it, to the
  // end of the last of them.
  ReadStatus skip_from(Token token) {
    SkipState state = SkipState::Value;
    for (;;) {
      switch (state) {
        case SkipState::ValueOrClose:
          if (token == Token::end_array) {
            open_kinds_.pop_back();
            state = SkipState::After;
            break;
          }
          [[fallthrough]];
        case SkipState::Value:
          switch (token) {
            case Token::begin_object:
            case Token::begin_array:
              if (skip_depth_base_ + open_kinds_.size() >= options_.max_depth) {
                return fail(ReadErrorKind::TooDeep, "recursion limit exceeded", lexer_.token_offset());
              }
              open_kinds_.push_back(token == Token::begin_object);
              state = token == Token::begin_object ? SkipState::KeyOrClose : SkipState::ValueOrClose;
              break;
            case Token::literal_true:
            case Token::literal_false:
            case Token::literal_null:
            case Token::value_string:
            case Token::value_unsigned:
            case Token::value_integer: state = SkipState::After; break;
            case Token::value_float:
              if (!std::isfinite(lexer_.float_value())) {
                return fail(ReadErrorKind::Syntax, "number out of range", lexer_.token_offset());
              }
              state = SkipState::After;
              break;
            case Token::parse_error: return lexer_error();
            case Token::end_of_input: return fail(ReadErrorKind::Syntax, "EOF while parsing a value", text_size());
            default: return fail(ReadErrorKind::Syntax, "expected value", lexer_.token_offset());
          }
          break;
        case SkipState::KeyOrClose:
          if (token == Token::end_object) {
            open_kinds_.pop_back();
            state = SkipState::After;
            break;
          }
          [[fallthrough]];
        case SkipState::Key:
          if (token != Token::value_string) {
            if (token == Token::parse_error) return lexer_error();
            if (token == Token::end_of_input) return fail(ReadErrorKind::Syntax, "EOF while parsing an object", text_size());
            return fail(ReadErrorKind::Syntax, "key must be a string", lexer_.token_offset());
          }
          token = lexer_.scan(0, false);
          if (token != Token::name_separator) {
            if (token == Token::parse_error) return lexer_error();
            if (token == Token::end_of_input) return fail(ReadErrorKind::Syntax, "EOF while parsing an object", text_size());
            return fail(ReadErrorKind::Syntax, "expected `:`", lexer_.token_offset());
          }
          state = SkipState::Value;
          break;
        case SkipState::After: {
          const bool is_object = open_kinds_.back();
          if (token == Token::value_separator) {
            if (counted_elements_ != nullptr && open_kinds_.size() == 1) ++*counted_elements_;
            state = is_object ? SkipState::Key : SkipState::Value;
            break;
          }
          if (token == (is_object ? Token::end_object : Token::end_array)) {
            open_kinds_.pop_back();
            break;
          }
          if (token == Token::parse_error) return lexer_error();
          if (token == Token::end_of_input) {
            return fail(ReadErrorKind::Syntax, is_object ? "EOF while parsing an object" : "EOF while parsing a list",
                        text_size());
          }
          return fail(ReadErrorKind::Syntax, is_object ? "expected `,` or `}`" : "expected `,` or `]`",
                      lexer_.token_offset());
        }
      }
      if (state == SkipState::After && open_kinds_.empty()) return {};
      skip_run(state);
      if (state == SkipState::After && open_kinds_.empty()) return {};
      token = lexer_.scan(0, false);
    }
  }

  // Passes over the simple tokens that come next while they are well formed and in their place (white
  // space, punctuation, literals, strings, numbers of plainly finite value), moving `state` and the
  // open containers along as skip_value would, and stops before anything else: a fault, a container
  // deeper than the cap, or a token it leaves to skip_value. Reading these a byte at a time, without
  // tokens, makes a huge array of small values quick to skip.
  void skip_run(SkipState& state) {
    if (!lexer_.can_be_passed()) return;
    const char* p = lexer_.cursor();
    const char* const end = lexer_.text_end();
    const auto white_space = [&] {
      while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    };
    // The end of the string, literal or number at `q`, or null to leave it to skip_value.
    const auto simple_value_end = [&](const char* q) -> const char* {
      switch (*q) {
        case '"': {
          if (const char* closing = plain_string_end(q + 1, end)) return closing + 1;
          return string_token_end(q + 1, end);
        }
        case 't': return literal_end(q, end, "true");
        case 'f': return literal_end(q, end, "false");
        case 'n': return literal_end(q, end, "null");
        case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
          bool integer = false;
          const char* number_end = number_token_end(q, end, integer);
          if (number_end == nullptr || !integer || number_end - q > 308) return nullptr;  // plainly finite only
          if (number_end == end && !lexer_.text_end_is_final()) return nullptr;  // it may go on
          return number_end;
        }
        default: return nullptr;
      }
    };
    for (;;) {
      white_space();
      if (p == end) break;
      const char c = *p;
      if (state == SkipState::After) {
        if (open_kinds_.empty()) break;
        const bool is_object = open_kinds_.back();
        if (!is_object) {
          std::size_t passed = 0;
          const char* const run_end = skip_compact_integers(p, end, lexer_.text_end_is_final(), passed);  // the common shape of a huge array
          if (run_end != p) {
            if (counted_elements_ != nullptr && open_kinds_.size() == 1) *counted_elements_ += passed;
            p = run_end;
            continue;
          }
        }
        if (c == ',') {
          if (counted_elements_ != nullptr && open_kinds_.size() == 1) ++*counted_elements_;
          ++p;
          state = is_object ? SkipState::Key : SkipState::Value;
        } else if (c == (is_object ? '}' : ']')) {
          ++p;
          open_kinds_.pop_back();
        } else {
          break;
        }
        continue;
      }
      if (state == SkipState::KeyOrClose || state == SkipState::Key) {
        if (state == SkipState::KeyOrClose && c == '}') {
          ++p;
          open_kinds_.pop_back();
          state = SkipState::After;
          continue;
        }
        if (c != '"') break;
        const char* q = plain_string_end(p + 1, end);
        q = q != nullptr ? q + 1 : string_token_end(p + 1, end);
        if (q == nullptr) break;
        while (q != end && (*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t')) ++q;
        if (q == end || *q != ':') break;  // the key is read again by skip_value, to say why
        p = q + 1;
        state = SkipState::Value;
        continue;
      }
      // A value may start here.
      if (state == SkipState::ValueOrClose && c == ']') {
        ++p;
        open_kinds_.pop_back();
        state = SkipState::After;
        continue;
      }
      if (c == '[' || c == '{') {
        if (skip_depth_base_ + open_kinds_.size() >= options_.max_depth) break;
        ++p;
        open_kinds_.push_back(c == '{');
        state = c == '{' ? SkipState::KeyOrClose : SkipState::ValueOrClose;
        continue;
      }
      const char* value_end = simple_value_end(p);
      if (value_end == nullptr) break;
      p = value_end;
      state = SkipState::After;
    }
    lexer_.pass_to(p);
  }

  // Passes ",0,12,-3" and the like (no white space, integers of at most 18 digits) after an element of
  // an array, stopping where anything else starts, and before a comma whose element is anything else.
  // `passed` counts the elements passed.
  // `final` tells whether `end` ends the text; else an integer that reaches it is left, as it may go on.
  static const char* skip_compact_integers(const char* p, const char* end, bool final, std::size_t& passed) noexcept {
    while (end - p >= 2 && p[0] == ',') {
      const char* q = p + 1;
      if (*q == '-') ++q;
      if (q == end || !is_digit(*q)) break;
      const char* const first = q;
      if (*q == '0') {
        ++q;
      } else {
        while (q != end && is_digit(*q)) ++q;
      }
      if (q - first > 18 || (q != end && (*q == '.' || *q == 'e' || *q == 'E')) || (q == end && !final)) break;
      p = q;
      ++passed;
    }
    return p;
  }

  static const char* literal_end(const char* p, const char* end, std::string_view literal) noexcept {
    if (static_cast<std::size_t>(end - p) < literal.size() || std::memcmp(p, literal.data(), literal.size()) != 0) {
      return nullptr;
    }
    return p + literal.size();
  }

  // Where the value that starts now goes: the member just read, a new element of the open array, or the
  // result.
  Value& slot() {
    if (frames_.empty()) return result_;
    if (frames_.back().is_object) return members_.back().value;
    return items_.emplace_back();
  }

  // A record's array with more elements than the record has fields is refused as it closes, in
  // Record::open's words, as its elements beyond them were never kept.
  ReadStatus refuse_too_long_record() const {
    const RecordFrame& record = record_frames_.back();
    const Frame& frame = frames_.back();
    if (record.keep != Keep::Record || frame.is_object || record.elements <= record.shape->keys.size()) return {};
    std::string expected = std::to_string(record.shape->keys.size());
    expected.append(" elements");
    return std::unexpected(invalid_length(record.elements, expected, frame.offset));
  }

  void place_closed_container() {
    Value container = close_container();  // pops the container's frame: slot() is then its parent's
    slot() = std::move(container);
  }

  // Moves the innermost container's finished children out of the scratch stacks into a vector of
  // exactly their number, so building the tree costs one allocation per container.
  Value close_container() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if constexpr (kBounded) record_frames_.pop_back();
    if (frame.is_object) {
      const auto first = members_.begin() + static_cast<std::ptrdiff_t>(frame.first_child);
      Object members(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
      members_.erase(first, members_.end());
      return Value::object(std::move(members), frame.offset);
    }
    const auto first = items_.begin() + static_cast<std::ptrdiff_t>(frame.first_child);
    Array items(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
    items_.erase(first, items_.end());
    return Value::array(std::move(items), frame.offset);
  }

  std::size_t after_white_space(std::size_t from) const { return end_of_white_space(text_, from); }
  std::unexpected<ReadError> lexer_error() {
    if constexpr (kBounded) {
      const std::size_t read = lexer_.position();
      return fail(ReadErrorKind::Syntax, lexer_.error_message(), read > 0 ? read - 1 : 0);
    }
    return lexer_fault(text_, lexer_);
  }
  std::unexpected<ReadError> fail(ReadErrorKind kind, std::string_view what, std::size_t offset) {
    if constexpr (kBounded) return text_fault(window_->position_of(offset), kind, what, offset);
    return text_fault(text_, kind, what, offset);
  }
  // The text's size, where a fault at its end is placed: what has come of it when read in pieces.
  std::size_t text_size() noexcept {
    if constexpr (kBounded) return window_->text_size();
    return text_.size();
  }

  std::string_view text_;  // empty for a text read in pieces
  Window* window_ = nullptr;
  ParseOptions options_;
  SetAsideStrings* set_aside_;
  WipedLexer<kBounded> lexer_;
  std::vector<Frame> frames_;    // open containers, outermost first
  std::vector<RecordFrame> record_frames_;  // with a shape: one for each of frames_
  std::vector<Member> members_;  // members of the open objects, innermost last
  std::vector<Value> items_;     // elements of the open arrays, innermost last
  std::vector<unsigned char> open_kinds_;  // skip_value's open containers, innermost last: 1 for an object
  std::size_t skip_depth_base_ = 0;        // the depth of what skip_value reads inside
  std::size_t* counted_elements_ = nullptr;  // skip_rest_of_record_array's count
  Mode member_mode_;             // what is kept of the value of the record member just opened
  Value result_;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lexer would skip a byte-order mark; our files and requests never carry one.
inline std::optional<ReadError> byte_order_mark_at_start(std::string_view text) {
  if (!text.starts_with(kByteOrderMark)) return std::nullopt;
  return ReadError{ReadErrorKind::ByteOrderMark, "byte-order mark at line 1 column 1", 0};
}

}  // namespace
}  // namespace quillora::json
