#include "support/json/json_writer.hpp"

#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/json_text.hpp"

namespace quillora::json {

namespace {

// Whether append_json_string_to would escape any byte of `text`: the quotation mark, the backslash
// and the control characters below U+0020.
// Sixteen bytes a step where SSE2 is there (every x86-64). Most texts of a payload are shorter than
// sixteen bytes or end in a shorter piece, and a byte-by-byte look at those cost about a third of
// writing it: a piece of 4 to 15 bytes is looked at as two overlapping loads of 8 or of 4 bytes,
// which never read outside the text.
#if defined(__SSE2__)
inline bool has_special_byte(__m128i bytes) noexcept {
  const __m128i control_max = _mm_set1_epi8(0x1F);
  // A byte is at most 0x1F exactly when the unsigned maximum of it and 0x1F is 0x1F.
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, control_max), control_max);
  const __m128i special = _mm_or_si128(
      control, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
  return _mm_movemask_epi8(special) != 0;
}

inline __m128i load_8(const char* p) noexcept { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load_4(const char* p) noexcept {
  std::int32_t word;
  std::memcpy(&word, p, sizeof word);
  return _mm_cvtsi32_si128(word);
}
#endif

bool needs_escape(std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    if (has_special_byte(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))) return true;
  }
  const std::ptrdiff_t left = end - p;
  // The loads below are of the low 8 or 4 bytes only; the upper bytes of the register are zero, which
  // would read as control characters, so they are set to a plain byte first.
  const __m128i plain_high = _mm_set_epi64x(0x4141414141414141, 0);
  if (left >= 8) {
    const __m128i pieces = _mm_unpacklo_epi64(load_8(p), load_8(end - 8));
    return has_special_byte(pieces);
  }
  if (left >= 4) {
    const __m128i pieces = _mm_unpacklo_epi32(load_4(p), load_4(end - 4));
    return has_special_byte(_mm_or_si128(pieces, plain_high));
  }
#endif
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte == '"' || byte == '\\') return true;
  }
  return false;
}

}  // namespace

// Out of line: inlined, g++ 12 takes the short pieces that reach append for long ones and reports
// false bounds faults.
[[gnu::noinline]] void SpanOutput::copy_long(char* to, const char* from, std::size_t size) noexcept {
  std::memcpy(to, from, size);
}

// Nearly every text of a payload (names, addresses, identifiers, times, and every key) needs no
// escape and goes in as one piece; the others take the escaping rule of json_text.hpp.
template <class Out>
void BasicWriter<Out>::write_string(std::string_view text) {
  if (needs_escape(text)) {
    append_json_string_to(*this, text);
    return;
  }
  push_back('"');
  append(text);
  push_back('"');
}

template <class Out>
void BasicWriter<Out>::append(std::string_view text) {
  if (text.empty()) return;  // an empty view may have no data pointer at all
  if constexpr (DirectOutput<Out>) {
    out_.append(text);
    return;
  }
  if (text.size() > pending_.size() - pending_size_) {
    flush();
    if (text.size() > pending_.size()) {
      out_.append(text);
      return;
    }
  }
  std::memcpy(pending_.data() + pending_size_, text.data(), text.size());
  pending_size_ += text.size();
}

template <class Out>
void BasicWriter<Out>::flush() {
  if constexpr (DirectOutput<Out>) return;
  if (pending_size_ == 0) return;
  out_.append(std::string_view(pending_.data(), pending_size_));
  pending_size_ = 0;  // the buffer is wiped once, when the writer is destroyed
}

template <class Out>
void BasicWriter<Out>::new_line() {
  push_back('\n');
  for (std::size_t i = 0; i < levels_.size(); ++i) append("  ");
}

template <class Out>
void BasicWriter<Out>::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) push_back(',');
  level.empty = false;
  if (layout_ == Layout::Pretty) new_line();
}

template <class Out>
void BasicWriter<Out>::close(char bracket) {
  const bool was_empty = levels_.back().empty;
  levels_.pop_back();
  if (layout_ == Layout::Pretty && !was_empty) new_line();
  push_back(bracket);
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::begin_object() {
  before_value();
  push_back('{');
  levels_.push_back({});
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::end_object() {
  close('}');
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::begin_array() {
  before_value();
  push_back('[');
  levels_.push_back({});
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::end_array() {
  close(']');
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::key(std::string_view name) {
  before_value();
  write_string(name);
  append(layout_ == Layout::Pretty ? std::string_view(": ") : std::string_view(":"));
  after_key_ = true;
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::string(std::string_view text) {
  before_value();
  write_string(text);
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::plain_string(std::string_view text) {
  assert(!needs_escape(text));
  before_value();
  push_back('"');
  append(text);
  push_back('"');
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::null() {
  before_value();
  append("null");
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::boolean(bool value) {
  before_value();
  append(value ? std::string_view("true") : std::string_view("false"));
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::unsigned_integer(std::uint64_t value) {
  before_value();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  return *this;
}

template <class Out>
BasicWriter<Out>& BasicWriter<Out>::signed_integer(std::int64_t value) {
  before_value();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  return *this;
}

template class BasicWriter<std::string>;
template class BasicWriter<SecretString>;
template class BasicWriter<ByteCount>;
template class BasicWriter<SpanOutput>;

}  // namespace quillora::json
