#include "support/json/json_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillora::json {
namespace {

// nlohmann/json's lexer is the authority on the token forms (UTF-8 checks, escapes, number forms); the
// grammar above it is ours, so that no error message is ever built from the text and every working
// buffer is wiped. The simple tokens, which need none of its work, are read beside it (WipedLexer).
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

 private:
  std::vector<char, ZeroingAllocator<char>> chars_ = std::vector<char, ZeroingAllocator<char>>(64, '\0');
  std::size_t size_ = 0;  // chars_[size_] is always the terminating NUL
};

struct LexerTypes {
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = TokenBuffer;
};

// How far the text has been read. The lexer reads through a TextInput pointing here; WipedLexer
// also moves it itself when it reads a token without the lexer (see WipedLexer::scan).
struct TextCursor {
  const char* current;
  const char* end;
};

class TextInput {
 public:
  using char_type = char;
  explicit TextInput(TextCursor& cursor) noexcept : cursor_(&cursor) {}
  std::char_traits<char>::int_type get_character() noexcept {
    if (cursor_->current != cursor_->end) return std::char_traits<char>::to_int_type(*cursor_->current++);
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

std::vector<char>& token_string(Lexer& lexer) { return lexer.*member_pointer(TokenStringMember{}); }

constexpr bool is_continuation(unsigned char c) noexcept { return c >= 0x80 && c <= 0xBF; }

// Length of the well-formed UTF-8 sequence of two to four bytes at `p` (whose first byte is 0x80 or
// above), or 0 when it is ill-formed or cut off by `end`. Exactly the sequences the lexer accepts
// (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) noexcept {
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

// The first byte from `p` on that is not printable ASCII other than the quotation mark and the
// backslash, or `end`. Sixteen bytes a step where SSE2 is there (every x86-64): read as signed bytes,
// the control characters and every byte from 0x80 up are all below 0x20.
const unsigned char* skip_plain_ascii(const unsigned char* p, const unsigned char* end) noexcept {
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

// A string whose text is its value: no escape, no control character, well-formed UTF-8, closed
// before the end. `first` is just after the opening quotation mark; answers the closing quotation
// mark, or null for anything else, which the lexer then reads (and decodes or refuses) as usual.
const char* plain_string_end(const char* first, const char* last) noexcept {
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
class WipedLexer {
 public:
  explicit WipedLexer(std::string_view text) : text_(text), cursor_{text.data(), text.data() + text.size()} {
    lexer_ = new (storage_) Lexer(TextInput(cursor_), false);
    token_string(*lexer_).reserve(text.size() + 1);
  }
  WipedLexer(const WipedLexer&) = delete;
  WipedLexer& operator=(const WipedLexer&) = delete;
  ~WipedLexer() {
    std::vector<char>& raw = token_string(*lexer_);
    wipe(raw.data(), std::min(raw.capacity(), std::max(written_, raw.size() + 1)));
    lexer_->~Lexer();
    wipe(storage_, sizeof storage_);
  }

  // The next token; its first byte's offset is token_offset() until the next call.
  Token scan() {
    plain_string_ = std::nullopt;
    if (lexer_can_be_passed_) {
      if (const std::optional<Token> token = scan_simple_token()) return *token;
    }
    const Token token = lexer_->scan();
    std::vector<char>& raw = token_string(*lexer_);
    token_offset_ = offset_of(token, raw.size());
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

  // The value of the string token just scanned.
  std::string_view string() noexcept { return plain_string_ ? *plain_string_ : lexer_->get_string().view(); }
  // Whether that value is a view of the text itself (a plain string), rather than of a lexer buffer.
  bool string_is_in_text() const noexcept { return plain_string_.has_value(); }

  // How many bytes of the text have been read, as the lexer counts them (the end of input counts as
  // one more byte each time it is met).
  std::size_t position() const noexcept { return lexer_->get_position().chars_read_total + passed_; }

  const char* error_message() const noexcept { return lexer_->get_error_message(); }

  // The lexer, for the value of the number token just scanned.
  Lexer* operator->() noexcept { return lexer_; }

 private:
  // Reads the white space and the token that come next when that token is punctuation, a literal or
  // a plain string, and leaves the text untouched otherwise.
  std::optional<Token> scan_simple_token() {
    const char* p = cursor_.current;
    while (p != cursor_.end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    if (p == cursor_.end) return std::nullopt;  // the lexer reports the end of the text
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
        if (!literal_at(p, "true")) return std::nullopt;
        token = Token::literal_true;
        after = p + 4;
        break;
      case 'f':
        if (!literal_at(p, "false")) return std::nullopt;
        token = Token::literal_false;
        after = p + 5;
        break;
      case 'n':
        if (!literal_at(p, "null")) return std::nullopt;
        token = Token::literal_null;
        after = p + 4;
        break;
      case '"': {
        const char* closing = plain_string_end(p + 1, cursor_.end);
        if (closing == nullptr) return std::nullopt;
        plain_string_ = std::string_view(p + 1, static_cast<std::size_t>(closing - (p + 1)));
        token = Token::value_string;
        after = closing + 1;
        break;
      }
      default: return std::nullopt;  // numbers and anything that is no JSON
    }
    token_offset_ = static_cast<std::size_t>(p - text_.data());
    passed_ += static_cast<std::size_t>(after - cursor_.current);
    cursor_.current = after;
    return token;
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
  bool lexer_can_be_passed_ = false;
  std::optional<std::string_view> plain_string_;  // set when the last token was a plain string
};

class TreeReader {
 public:
  TreeReader(std::string_view text, ParseOptions options, const StreamedArray* streamed, SetAsideStrings* set_aside)
      : text_(text), options_(options), streamed_(streamed), set_aside_(set_aside), lexer_(text) {}

  ReadResult<Value> read() {
    Token token = lexer_.scan();
    for (;;) {
      // `token` starts a value. A scalar is written straight into its place (slot()), a container
      // when it closes.
      const std::size_t offset = lexer_.token_offset();
      switch (token) {
        case Token::begin_object:
        case Token::begin_array: {
          if (frames_.size() >= options_.max_depth) {
            return fail(ReadErrorKind::TooDeep, "recursion limit exceeded", offset);
          }
          const bool is_object = token == Token::begin_object;
          const bool streamed = !is_object && is_streamed_array();
          frames_.push_back({is_object, streamed, is_object ? members_.size() : items_.size(), offset});
          token = lexer_.scan();
          if (token == (is_object ? Token::end_object : Token::end_array)) {
            place_closed_container();
            break;
          }
          if (is_object) {
            if (auto head = read_member_head(token); !head) return std::unexpected(std::move(head.error()));
            token = lexer_.scan();
          }
          continue;  // `token` starts the first member's value or the first element
        }
        case Token::literal_true: slot() = Value::boolean(true, offset); break;
        case Token::literal_false: slot() = Value::boolean(false, offset); break;
        case Token::literal_null: slot() = Value::null(offset); break;
        case Token::value_string: {
          const std::string_view text = lexer_.string();
          if (set_aside_ != nullptr && text.size() >= set_aside_->min_size && lexer_.string_is_in_text()) {
            set_aside_->entries.push_back({offset, text});
            slot() = Value::string(SecretString(), offset);
          } else {
            slot() = Value::string(SecretString(text), offset);
          }
          break;
        }
        case Token::value_unsigned: slot() = Value::integer({false, lexer_->get_number_unsigned()}, offset); break;
        case Token::value_integer: {
          const std::int64_t i = lexer_->get_number_integer();
          const std::uint64_t magnitude = i < 0 ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i);
          slot() = Value::integer({i < 0, magnitude}, offset);
          break;
        }
        case Token::value_float: {
          const double d = lexer_->get_number_float();
          if (!std::isfinite(d)) return fail(ReadErrorKind::Syntax, "number out of range", offset);
          slot() = Value::floating(d, offset);
          break;
        }
        case Token::parse_error: return lexer_error();
        case Token::end_of_input: return fail(ReadErrorKind::Syntax, "EOF while parsing a value", text_.size());
        default: return fail(ReadErrorKind::Syntax, "expected value", offset);
      }

      // The value is complete and in its place: close every container it completes.
      for (;;) {
        if (frames_.empty()) {
          const std::size_t value_end = lexer_.position();
          if (lexer_.scan() != Token::end_of_input) {
            return fail(ReadErrorKind::TrailingCharacters, "trailing characters", after_white_space(value_end));
          }
          return std::move(result_);
        }
        const bool is_object = frames_.back().is_object;
        if (frames_.back().streamed) {
          streamed_->take(streamed_element_);
          streamed_element_ = Value();  // dropped at once, so the next element reuses its memory
        }
        token = lexer_.scan();
        if (token == Token::value_separator) {
          token = lexer_.scan();
          if (is_object) {
            if (auto head = read_member_head(token); !head) return std::unexpected(std::move(head.error()));
            token = lexer_.scan();
          }
          break;
        }
        if (token == (is_object ? Token::end_object : Token::end_array)) {
          place_closed_container();
          continue;
        }
        if (token == Token::parse_error) return lexer_error();
        if (token == Token::end_of_input) {
          return fail(ReadErrorKind::Syntax, is_object ? "EOF while parsing an object" : "EOF while parsing a list",
                      text_.size());
        }
        return fail(ReadErrorKind::Syntax, is_object ? "expected `,` or `}`" : "expected `,` or `]`", lexer_.token_offset());
      }
    }
  }

 private:
  // Reads `"key" :` with `token` the key's token, and opens the member whose value comes next.
  ReadStatus read_member_head(Token token) {
    if (token != Token::value_string) {
      if (token == Token::parse_error) return lexer_error();
      if (token == Token::end_of_input) return fail(ReadErrorKind::Syntax, "EOF while parsing an object", text_.size());
      return fail(ReadErrorKind::Syntax, "key must be a string", lexer_.token_offset());
    }
    Member& member = members_.emplace_back();
    member.key = lexer_.string();
    member.key_offset = lexer_.token_offset();
    token = lexer_.scan();
    if (token != Token::name_separator) {
      if (token == Token::parse_error) return lexer_error();
      if (token == Token::end_of_input) return fail(ReadErrorKind::Syntax, "EOF while parsing an object", text_.size());
      return fail(ReadErrorKind::Syntax, "expected `:`", lexer_.token_offset());
    }
    return {};
  }

  // Where the value that starts now goes: the member just read, a new element of the open array, the
  // element for streamed_->take, or the result.
  Value& slot() {
    if (frames_.empty()) return result_;
    const Frame& parent = frames_.back();
    if (parent.is_object) return members_.back().value;
    if (parent.streamed) return streamed_element_;
    return items_.emplace_back();
  }

  void place_closed_container() {
    Value container = close_container();  // pops the container's frame: slot() is then its parent's
    slot() = std::move(container);
  }

  // Whether the array being opened is the streamed one: a direct child of the outermost container,
  // under the streamed key or at the streamed position.
  bool is_streamed_array() const {
    if (streamed_ == nullptr || frames_.size() != 1) return false;
    const Frame& outermost = frames_.front();
    if (outermost.is_object) return members_.back().key == streamed_->key;
    return items_.size() - outermost.first_child == streamed_->position;
  }

  // Moves the innermost container's finished children out of the scratch stacks into a vector of
  // exactly their number, so building the tree costs one allocation per container.
  Value close_container() {
    const Frame frame = frames_.back();
    frames_.pop_back();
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

  // Where the text after a complete value stops being white space.
  std::size_t after_white_space(std::size_t from) const {
    while (from < text_.size() && (text_[from] == ' ' || text_[from] == '\t' || text_[from] == '\n' || text_[from] == '\r')) {
      ++from;
    }
    return from;
  }

  std::unexpected<ReadError> lexer_error() {
    // The lexer's messages are fixed texts that never quote the input.
    const std::size_t read = lexer_.position();
    return fail(ReadErrorKind::Syntax, lexer_.error_message(), read > 0 ? read - 1 : 0);
  }

  std::unexpected<ReadError> fail(ReadErrorKind kind, std::string_view what, std::size_t offset) {
    const TextPosition at = position_of(text_, offset);
    std::string message(what);
    message.append(" at line ").append(std::to_string(at.line)).append(" column ").append(std::to_string(at.column));
    return std::unexpected(ReadError{kind, std::move(message), offset});
  }

  struct Frame {
    bool is_object;
    bool streamed;            // an array whose elements go to streamed_->take
    std::size_t first_child;  // index of its first child in members_ or items_
    std::size_t offset;
  };

  std::string_view text_;
  ParseOptions options_;
  const StreamedArray* streamed_;
  SetAsideStrings* set_aside_;
  WipedLexer lexer_;
  std::vector<Frame> frames_;    // open containers, outermost first
  std::vector<Member> members_;  // members of the open objects, innermost last
  std::vector<Value> items_;     // elements of the open arrays, innermost last
  Value streamed_element_;
  Value result_;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

ReadResult<Value> read_tree(std::string_view text, ParseOptions options, const StreamedArray* streamed,
                            SetAsideStrings* set_aside) {
  // The lexer would skip a byte-order mark; our files and requests never carry one.
  if (text.starts_with(kByteOrderMark)) {
    return std::unexpected(ReadError{ReadErrorKind::ByteOrderMark, "byte-order mark at line 1 column 1", 0});
  }
  TreeReader reader(text, options, streamed, set_aside);
  return reader.read();
}

}  // namespace

ReadResult<Value> parse(std::string_view text, ParseOptions options) {
  return read_tree(text, options, nullptr, nullptr);
}

ReadResult<Value> parse(std::string_view text, const StreamedArray& streamed, ParseOptions options) {
  return read_tree(text, options, &streamed, nullptr);
}

ReadResult<Value> parse(std::string_view text, SetAsideStrings& set_aside, ParseOptions options) {
  set_aside.entries.clear();
  return read_tree(text, options, nullptr, &set_aside);
}

const std::string_view* SetAsideStrings::find(std::size_t offset) const noexcept {
  const auto at = std::lower_bound(entries.begin(), entries.end(), offset,
                                   [](const Entry& entry, std::size_t wanted) { return entry.offset < wanted; });
  return at != entries.end() && at->offset == offset ? &at->content : nullptr;
}

TextPosition position_of(std::string_view text, std::size_t offset) noexcept {
  TextPosition at;
  const std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  }
  return at;
}

}  // namespace quillora::json
