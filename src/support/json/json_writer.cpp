#include "support/json/json_writer.hpp"

#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/json_text.hpp"

namespace quillora::json {

namespace {

// Whether append_json_string_to would escape any byte of `text`: the quotation mark, the backslash
// and the control characters below U+0020.
// Sixteen bytes a step where SSE2 is there (every x86-64), as most texts are longer than a few bytes.
bool needs_escape(std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  const __m128i control_max = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is at most 0x1F exactly when the unsigned maximum of it and 0x1F is 0x1F.
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, control_max), control_max);
    const __m128i special =
        _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (_mm_movemask_epi8(special) != 0) return true;
  }
#endif
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte == '"' || byte == '\\') return true;
  }
  return false;
}

}  // namespace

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
