/*
 * Pulls values one by one out of a JSON text, with a scanner that holds at most one token ahead
 * and a stack of state bytes for the open containers. Scalar reads and the separator reads first
 * try to move straight over compact text, and fall back to the peeked token for anything else. The
 * first fault is kept and answered by the reads after it, so callers must tell a null from a
 * fault. Record checks at the end run once a record has been read, and turn the refusals and met
 * bits gathered meanwhile into one answer.
 */
#include "support/json/json_text_reader.hpp"

#include <cmath>
#include <string>

#include "support/json/tree_reader.hpp"

namespace quillora::json {

// The lexer and the token read ahead of the caller: next_kind() looks at a token, the read that follows
// takes it.
struct TextReader::Lexing {
  explicit Lexing(std::string_view text) : lexer(text) {}

  // Scans at most once until take() is called, so asking repeatedly for the kind or the offset
  // costs nothing and does not move the lexer.
  Token peek() {
    if (!peeked) {
      token = lexer.scan();
      offset = lexer.token_offset();
      peeked = true;
    }
    return token;
  }
  // Clears only the flag: `token`, `offset` and the lexer's value stay as they were until the next
  // scan. boolean() and string_token() rely on this when they read them after taking.
  void take() noexcept { peeked = false; }

  Integer integer() {
    if (token == Token::value_unsigned) return {false, lexer.unsigned_value()};
    const std::int64_t i = lexer.integer_value();
    // Negating the smallest 64-bit integer directly would overflow, so one is added before
    // negating and again afterwards as unsigned. For -9223372036854775808 that gives
    // 9223372036854775807, then the magnitude 9223372036854775808; for -1 it gives 0, then 1.
    return {i < 0, i < 0 ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i)};
  }

  WipedLexer<false> lexer;
  Token token = Token::uninitialized;
  // Counted from the start of the text given to the lexer; `base_offset_` is added only where an
  // offset is answered to the caller.
  std::size_t offset = 0;
  bool peeked = false;
  // The open containers, innermost last: bit 0 set for an object, bit 1 while no child was read yet.
  std::vector<std::uint8_t> open;
  std::string key;  // an escaped key, decoded (keys name fields and are never secret)
  // The scalar that string() or integer() read last, kept because refuse_value() is called after
  // its token was taken. boolean() and null() leave these three unchanged.
  Kind last_kind = Kind::Null;
  Integer last_integer;
  std::size_t last_offset = 0;
};

namespace {
constexpr std::uint8_t kObject = 1;
constexpr std::uint8_t kFirst = 2;
}  // namespace

TextReader::TextReader(std::string_view text, std::size_t max_depth, std::size_t base_offset, StringTexts string_texts)
    : text_(text),
      max_depth_(max_depth),
      base_offset_(base_offset),
      string_texts_(string_texts),
      lexing_(std::make_unique<Lexing>(text)) {
  lexing_->open.reserve(16);
}

// Defined here because destroying the unique_ptr needs the complete Lexing, which the header only
// declares.
TextReader::~TextReader() = default;

bool TextReader::is_text_fault(const ReadError& error) noexcept {
  switch (error.kind) {
    case ReadErrorKind::Syntax:
    case ReadErrorKind::ByteOrderMark:
    case ReadErrorKind::TrailingCharacters:
    case ReadErrorKind::TooDeep: return true;
    default: return false;
  }
}

// Keeps the first fault and answers a copy of it, so a later failure cannot replace the one that
// ended the reading.
std::unexpected<ReadError> TextReader::fail(ReadError error) {
  if (!fault_) fault_ = std::move(error);
  return std::unexpected(*fault_);
}

// Scans the next token when none is held, so a caller that wants the offset of the value it is
// reading must ask before take(). After a fault nothing more is scanned, and the last token's
// offset is answered.
std::size_t TextReader::next_offset() {
  if (!fault_) lexing_->peek();
  return base_offset_ + lexing_->offset;
}

Kind TextReader::next_kind() {
  // Null stands for a fault as well as for a null value, so callers that accept Null look at
  // `fault_` too.
  if (fault_) return Kind::Null;
  Lexing& l = *lexing_;
  switch (l.peek()) {
    case Token::begin_object: return Kind::Object;
    case Token::begin_array: return Kind::Array;
    case Token::value_string: return Kind::String;
    case Token::value_unsigned:
    case Token::value_integer: return Kind::Integer;
    case Token::value_float:
      // A number can have a valid form and still not fit a double, as 1e400 does not; it is
      // refused as a fault of the text, even when the value is merely skipped.
      if (!std::isfinite(l.lexer.float_value())) {
        fail(text_fault(text_, ReadErrorKind::Syntax, "number out of range", l.offset).error());
        return Kind::Null;
      }
      return Kind::Float;
    case Token::literal_true:
    case Token::literal_false: return Kind::Boolean;
    case Token::literal_null: return Kind::Null;
    case Token::parse_error: fail(lexer_fault(text_, l.lexer).error()); return Kind::Null;
    case Token::end_of_input:
      fail(text_fault(text_, ReadErrorKind::Syntax, "EOF while parsing a value", text_.size()).error());
      return Kind::Null;
    // A closing bracket, comma or colon where a value should stand ends up here, including the
    // bracket after a trailing comma as in [1,].
    default: fail(text_fault(text_, ReadErrorKind::Syntax, "expected value", l.offset).error()); return Kind::Null;
  }
}

ReadResult<std::string_view> TextReader::string(std::string_view expected) {
  Lexing& l = *lexing_;
  // The direct path works from the lexer's cursor, which has already moved beyond a peeked token,
  // so it is open only while no token is held.
  if (!fault_ && !l.peeked) {
    std::string_view value;
    if (const char* quote = l.lexer.pass_plain_string(value)) {
      l.last_kind = Kind::String;
      // The quote's distance from the start of the text is its offset: with a base of 100 and the
      // quote at index 7, 107 is recorded.
      l.last_offset = base_offset_ + static_cast<std::size_t>(quote - text_.data());
      return value;
    }
  }
  return string_token(expected);
}

// string() for anything but a plain string where the text stands: through the token read ahead.
[[gnu::noinline]] ReadResult<std::string_view> TextReader::string_token(std::string_view expected) {
  // A fault makes next_kind() answer Null, so it takes this branch too, and refuse_kind() then
  // answers the fault itself.
  if (next_kind() != Kind::String) return std::unexpected(refuse_kind(expected));
  Lexing& l = *lexing_;
  l.last_kind = Kind::String;
  // Must come before take(): afterwards next_offset() would scan the following token, giving the
  // wrong offset and replacing the string still to be returned.
  l.last_offset = next_offset();
  l.take();
  return l.lexer.string();
}

ReadResult<bool> TextReader::boolean(std::string_view expected) {
  if (next_kind() != Kind::Boolean) return std::unexpected(refuse_kind(expected));
  Lexing& l = *lexing_;
  l.take();
  return l.token == Token::literal_true;
}

ReadResult<Integer> TextReader::integer(std::string_view expected) {
  if (next_kind() != Kind::Integer) return std::unexpected(refuse_kind(expected));
  Lexing& l = *lexing_;
  l.last_kind = Kind::Integer;
  // Value and offset are both recorded while the token is still held, for the same reason as in
  // string_token().
  l.last_integer = l.integer();
  l.last_offset = next_offset();
  l.take();
  return l.last_integer;
}

bool TextReader::null() {
  // The second test keeps a fault from passing for a null. On false, a value of another kind is
  // left unread for the caller.
  if (next_kind() != Kind::Null || fault_) return false;
  lexing_->take();
  return true;
}

// Calls itself through skip_container() for nested values. The recursion is bounded because
// enter() refuses a container beyond `max_depth_`.
ReadStatus TextReader::skip() {
  const Kind kind = next_kind();
  if (fault_) return std::unexpected(*fault_);
  if (kind == Kind::Object || kind == Kind::Array) return skip_container();
  lexing_->take();
  return {};
}

ReadStatus TextReader::skip_container() {
  if (auto entered = enter(); !entered) return entered;
  const bool is_object = (lexing_->open.back() & kObject) != 0;
  for (;;) {
    std::string_view key;
    std::size_t key_offset = 0;
    // Keys are read and dropped, but the separators, key strings and colons of skipped content are
    // still checked.
    auto more = is_object ? next_key(key, key_offset) : next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto skipped = skip(); !skipped) return skipped;
  }
}

ReadError TextReader::refuse_kind(std::string_view expected) {
  const Kind kind = next_kind();
  if (fault_) return *fault_;
  Lexing& l = *lexing_;
  const std::size_t offset = next_offset();
  // Built before skip(), which scans onward and would overwrite the token and number described
  // here. Containers are described by an empty value of their kind.
  Value value;
  switch (kind) {
    case Kind::Object: value = Value::object({}, offset); break;
    case Kind::Array: value = Value::array({}, offset); break;
    case Kind::String: value = Value::string(SecretString(), offset); break;  // its kind alone is told
    case Kind::Integer: value = Value::integer(l.integer(), offset); break;
    case Kind::Float: value = Value::floating(l.lexer.float_value(), offset); break;
    case Kind::Boolean: value = Value::boolean(l.token == Token::literal_true, offset); break;
    case Kind::Null: value = Value::null(offset); break;
  }
  // A fault inside the refused value wins over the wrong kind: where a string is expected, an
  // unclosed array answers the end-of-text fault rather than "invalid type".
  if (auto skipped = skip(); !skipped) return skipped.error();
  return invalid_type(value, expected);
}

// Meaningful only directly after string() or integer() succeeded, since it describes whatever
// those recorded last.
ReadError TextReader::refuse_value(std::string_view expected) const {
  const Lexing& l = *lexing_;
  if (l.last_kind == Kind::Integer) return invalid_value(Value::integer(l.last_integer, l.last_offset), expected);
  return invalid_value(Value::string(SecretString(), l.last_offset), expected);
}

// Expects the next token to be an opening bracket, as the caller learnt from next_kind(): any
// token other than an opening brace is entered as an array.
ReadStatus TextReader::enter() {
  Lexing& l = *lexing_;
  const Token token = l.peek();
  // Tested before the bracket is taken: with a limit of 2, two nested containers open and the
  // third is refused at its own bracket. A limit of 0 admits scalars only.
  if (depth_ >= max_depth_) return fail(text_fault(text_, ReadErrorKind::TooDeep, "recursion limit exceeded", l.offset).error());
  l.take();
  ++depth_;
  l.open.push_back(static_cast<std::uint8_t>((token == Token::begin_object ? kObject : 0) | kFirst));
  return {};
}

// After a child of the innermost container (or at its start): answers whether another child comes,
// reading the separator before it, or reads the closing bracket.
ReadResult<bool> TextReader::after_child(bool is_object) {
  Lexing& l = *lexing_;
  // The compact form, read without a token: the closing bracket, the first child, or the comma before
  // a child, right where the text stands. White space and everything else take the path below.
  if (!fault_ && !l.peeked && l.lexer.can_be_passed() && l.lexer.cursor() != l.lexer.text_end()) {
    const char* const p = l.lexer.cursor();
    // A reference into `open`, so it must not be used once pop_back() has run.
    std::uint8_t& state = l.open.back();
    if (*p == (is_object ? '}' : ']')) {
      l.lexer.pass_to(p + 1);
      l.open.pop_back();
      --depth_;
      return false;
    }
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
      // The first child needs no separator. Its character is not consumed or judged here, so in
      // [,1] the comma is refused by the read of the element.
      if ((state & kFirst) != 0) {
        state &= static_cast<std::uint8_t>(~kFirst);
        return true;
      }
      if (*p == ',') {
        l.lexer.pass_to(p + 1);
        return true;
      }
    }
  }
  return after_child_token(is_object);
}

// after_child() for everything but the compact form: through the token read ahead.
[[gnu::noinline]] ReadResult<bool> TextReader::after_child_token(bool is_object) {
  if (fault_) return std::unexpected(*fault_);
  Lexing& l = *lexing_;
  std::uint8_t& state = l.open.back();
  const Token close = is_object ? Token::end_object : Token::end_array;
  const Token token = l.peek();
  // Tested before the first-child flag, so that an empty container closes instead of announcing a
  // child.
  if (token == close) {
    l.take();
    l.open.pop_back();
    --depth_;
    return false;
  }
  // The token stays held: it is the start of the child, and the caller's next read takes it.
  if ((state & kFirst) != 0) {
    state &= static_cast<std::uint8_t>(~kFirst);
    return true;
  }
  if (token == Token::value_separator) {
    l.take();
    return true;
  }
  if (token == Token::parse_error) return fail(lexer_fault(text_, l.lexer).error());
  if (token == Token::end_of_input) {
    return fail(text_fault(text_, ReadErrorKind::Syntax, is_object ? "EOF while parsing an object" : "EOF while parsing a list",
                           text_.size())
                    .error());
  }
  return fail(
      text_fault(text_, ReadErrorKind::Syntax, is_object ? "expected `,` or `}`" : "expected `,` or `]`", l.offset).error());
}

ReadResult<bool> TextReader::next_element() { return after_child(false); }

namespace {
// The fault of `token`, met inside an object where `expected` names what should have come.
ReadError object_fault(std::string_view text, const WipedLexer<false>& lexer, Token token, std::string_view expected) {
  if (token == Token::parse_error) return lexer_fault(text, lexer).error();
  if (token == Token::end_of_input) {
    return text_fault(text, ReadErrorKind::Syntax, "EOF while parsing an object", text.size()).error();
  }
  return text_fault(text, ReadErrorKind::Syntax, expected, lexer.token_offset()).error();
}
}  // namespace

ReadResult<bool> TextReader::next_key(std::string_view& key, std::size_t& key_offset) {
  auto more = after_child(true);
  if (!more || !*more) return more;
  Lexing& l = *lexing_;
  // A null `quote` means the key needs the token path, either because a token is already held or
  // because the lexer did not pass it as a plain string.
  const char* quote = l.peeked ? nullptr : l.lexer.pass_plain_string(key);
  Token token;
  if (quote != nullptr) {
    key_offset = base_offset_ + static_cast<std::size_t>(quote - text_.data());
  } else {
    token = l.peek();
    if (token != Token::value_string) return fail(object_fault(text_, l.lexer, token, "key must be a string"));
    key_offset = next_offset();
    if (l.lexer.string_is_in_text()) {
      key = l.lexer.string();
    } else {
      l.key.assign(l.lexer.string());  // the lexer's buffer is reused by the next token
      key = l.key;
    }
    // Frees the slot so that the peek below scans the colon rather than answering the key again.
    l.take();
  }
  // The colon right after the key, as every compact text has it, is passed without scanning a token
  // for it: a quarter of a payload's tokens.
  if (l.lexer.can_be_passed() && l.lexer.cursor() != l.lexer.text_end() && *l.lexer.cursor() == ':') {
    l.lexer.pass_to(l.lexer.cursor() + 1);
    return true;
  }
  // Reached when the colon does not follow directly, for example after white space.
  token = l.peek();
  if (token != Token::name_separator) return fail(object_fault(text_, l.lexer, token, "expected `:`"));
  l.take();
  return true;
}

ReadStatus TextReader::start_document() {
  if (auto mark = byte_order_mark_at_start(text_)) return fail(std::move(*mark));
  return {};
}

ReadStatus TextReader::end_document() {
  Lexing& l = *lexing_;
  // Taken before peek() moves the lexer, so that the search for the trailing characters starts at
  // the end of the value. Any token but the end counts as trailing, one that fails to scan
  // included.
  const std::size_t value_end = l.lexer.position();
  if (l.peek() != Token::end_of_input) {
    return fail(text_fault(text_, ReadErrorKind::TrailingCharacters, "trailing characters",
                           end_of_white_space(text_, value_end))
                    .error());
  }
  return {};
}

ReadResult<SecretString> string_value(TextReader& in) {
  auto text = in.string();
  if (!text) return std::unexpected(std::move(text.error()));
  // Tested only after the string was read, so both modes refuse the same texts.
  if (in.string_texts() == StringTexts::CheckedOnly) return SecretString();
  return SecretString(*text);
}

ReadResult<bool> bool_value(TextReader& in) { return in.boolean(); }

ReadResult<std::size_t> variant_index(TextReader& in, std::span<const std::string_view> variants) {
  // Asked for before the tag is read, as afterwards it would be the offset of what follows. The
  // answer on success is the tag's position in `variants`: with {"a", "b"}, the tag "b" gives 1.
  const std::size_t offset = in.next_offset();
  auto tag = in.string("a variant tag");
  if (!tag) return std::unexpected(std::move(tag.error()));
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (*tag == variants[i]) return i;
  }
  return std::unexpected(unknown_variant(*tag, variants, offset));
}

ReadError RecordReading::missing(std::size_t index) const {
  // In positional form a missing element is a matter of length, whichever index is asked for: two
  // elements for three keys answer length 2 against "3 elements".
  if (length_) return invalid_length(*length_, elements_text(), offset_);
  return missing_field(keys_[index], offset_);
}

std::string RecordReading::elements_text() const {
  std::string text = std::to_string(keys_.size());
  text.append(" elements");
  return text;
}

// The pointer leads into `held_`, so it holds only until the next hold() or forget().
const ReadError* RecordReading::refusal_of(std::size_t index) const noexcept {
  for (const auto& [held_index, error] : held_) {
    if (held_index == index) return &error;
  }
  return nullptr;
}

void RecordReading::hold(std::size_t index, ReadError error) { held_.emplace_back(index, std::move(error)); }

void RecordReading::forget(std::size_t index) noexcept {
  std::erase_if(held_, [&](const auto& held) { return held.first == index; });
}

ReadStatus RecordReading::check_field(std::size_t index, std::uint64_t required) const {
  // The refusal comes first. A refused field also has its met bit set, so it is not reported as
  // missing.
  if (const ReadError* refused = refusal_of(index)) return std::unexpected(*refused);
  if (!has(index) && (required & bit(index)) != 0) return std::unexpected(missing(index));
  return {};
}

ReadStatus RecordReading::check(std::uint64_t required) const {
  if (refusal_) return std::unexpected(*refusal_);
  // Nearly every record: no field refused and every required one met, so none answers.
  if (held_.empty() && (required & ~met_ & declared_bits()) == 0) return {};
  // Refusals are held in the order the text gave them; walking by index makes the first declared
  // field answer instead.
  for (std::size_t index = 0; index < keys_.size(); ++index) QUILLORA_JSON_TRY(check_field(index, required));
  return {};
}

ReadStatus RecordReading::check(std::span<const std::size_t> order, std::uint64_t required) const {
  if (refusal_) return std::unexpected(*refusal_);
  // A held refusal may concern a field outside `order`. It only closes this shortcut, and the loop
  // below passes over it.
  if (held_.empty()) {
    std::uint64_t listed = 0;
    for (const std::size_t index : order) listed |= bit(index);
    if ((required & ~met_ & listed) == 0) return {};
  }
  // The caller's order decides which field answers: with {2, 0}, a problem in field 2 is answered
  // before one in field 0.
  for (const std::size_t index : order) QUILLORA_JSON_TRY(check_field(index, required));
  return {};
}

}  // namespace quillora::json
