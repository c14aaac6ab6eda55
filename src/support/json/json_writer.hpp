#pragma once
// Writing JSON texts in the program's fixed layouts.
//
// The writer streams tokens; record writers call it with every key in declared order and write an
// absent optional as null(), so nothing depends on a map's order. Two layouts:
//   Compact  no white space at all: {"a":1,"b":[true,null]}
//   Pretty   two spaces per level, each member or element on a line of its own, ": " after a key,
//            lines ending in a single line feed, empty containers as {} and [], and no line feed
//            after the last closing bracket.
// Strings are escaped by append_json_string_to (json_text.hpp), the one escaping rule of the program.
// Output collects in a 4 KiB buffer inside the writer (wiped when the writer is destroyed) and goes to
// the text in large pieces; text() and take() flush it.
//
// The output type is std::string for texts that hold no secret (the vault envelope, settings files)
// and SecretString for those that do (the vault payload, the transfer package): use SecretWriter
// there, so no copy of a secret is left in unwiped memory.
//
// Calls must form one well-formed value (keys only inside objects, each followed by its value); a
// misuse is a programming error and is not diagnosed.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/secret_memory.hpp"

namespace quillora::json {

enum class Layout : std::uint8_t { Compact, Pretty };

// Two outputs for a large secret text written into memory sized for it in advance (the vault
// payload): SpanOutput writes the text into room the caller made for it, so the text is never copied or
// regrown, and ByteCount gives the exact size where an estimate of the room fell short. Both take each
// piece straight, with no staging buffer. SpanOutput never writes beyond its room: a text longer than
// it is cut, and overflowed() tells it.
class ByteCount {
 public:
  static constexpr bool kDirect = true;
  void append(std::string_view text) noexcept { size_ += text.size(); }
  void push_back(char) noexcept { ++size_; }
  std::size_t size() const noexcept { return size_; }

 private:
  std::size_t size_ = 0;
};

class SpanOutput {
 public:
  static constexpr bool kDirect = true;
  SpanOutput() = default;
  explicit SpanOutput(std::span<char> room) noexcept
      : begin_(room.data()), at_(room.data()), end_(room.data() + room.size()) {}
  void append(std::string_view text) noexcept {
    const std::size_t room = static_cast<std::size_t>(end_ - at_);
    if (text.size() > room) {
      overflowed_ = true;
      text = text.substr(0, room);
    }
    copy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void push_back(char c) noexcept {
    if (at_ == end_) {
      overflowed_ = true;
      return;
    }
    *at_++ = c;
  }
  bool overflowed() const noexcept { return overflowed_; }
  std::size_t written() const noexcept { return static_cast<std::size_t>(at_ - begin_); }

 private:
  // Nearly every piece of a payload (keys, identifiers, times, short texts) is at most 32 bytes: those
  // are copied as two overlapping pieces of a fixed size, which stay inside the text, rather than by a
  // call to memcpy for each.
  static void copy(char* to, const char* from, std::size_t size) noexcept {
    if (size > 32) {
      copy_long(to, from, size);
    } else if (size >= 16) {
      copy_ends<16>(to, from, size);
    } else if (size >= 8) {
      copy_ends<8>(to, from, size);
    } else if (size >= 4) {
      copy_ends<4>(to, from, size);
    } else if (size > 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }
  static void copy_long(char* to, const char* from, std::size_t size) noexcept;  // a call to memcpy
  // The first and the last kPiece bytes of `size` (kPiece to 2 * kPiece) bytes.
  template <std::size_t kPiece>
  static void copy_ends(char* to, const char* from, std::size_t size) noexcept {
    std::memcpy(to, from, kPiece);
    std::memcpy(to + size - kPiece, from + size - kPiece, kPiece);
  }

  char* begin_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
  bool overflowed_ = false;
};

template <class Out>
concept DirectOutput = Out::kDirect;

template <class Out>
class BasicWriter {
 public:
  explicit BasicWriter(Layout layout = Layout::Compact) : layout_(layout) {}
  explicit BasicWriter(Out out, Layout layout = Layout::Compact) : layout_(layout), out_(std::move(out)) {}
  BasicWriter(const BasicWriter&) = delete;
  BasicWriter& operator=(const BasicWriter&) = delete;
  ~BasicWriter() { wipe(pending_.data(), pending_.size()); }

  BasicWriter& begin_object();
  BasicWriter& end_object();
  BasicWriter& begin_array();
  BasicWriter& end_array();
  BasicWriter& key(std::string_view name);
  BasicWriter& string(std::string_view text);
  // A text that holds no character to escape by its form, such as an identifier's or a time's text
  // (hexadecimal digits, digits and punctuation), written without the look for one that string()
  // makes: a payload holds tens of thousands of each. Never for a text from outside.
  BasicWriter& plain_string(std::string_view text);
  BasicWriter& null();
  BasicWriter& boolean(bool value);
  BasicWriter& unsigned_integer(std::uint64_t value);
  BasicWriter& signed_integer(std::int64_t value);

  void reserve(std::size_t bytes)
    requires(!DirectOutput<Out>)
  {
    out_.reserve(bytes);
  }
  const Out& output() const noexcept { return out_; }
  const Out& text() {
    flush();
    return out_;
  }
  // The finished text; the writer is empty afterwards.
  Out take() {
    flush();
    return std::move(out_);
  }

  // Sink interface for append_json_string_to; output goes through a small buffer so that the
  // output text grows in large steps rather than by every token.
  void push_back(char c) {
    if constexpr (DirectOutput<Out>) {
      out_.push_back(c);
      return;
    }
    if (pending_size_ == pending_.size()) flush();
    pending_[pending_size_++] = c;
  }
  void append(std::string_view text);

 private:
  void write_string(std::string_view text);
  void before_value();
  void close(char bracket);
  void new_line();
  void flush();

  struct Level {
    bool empty = true;
  };
  Layout layout_;
  Out out_;
  std::array<char, 4096> pending_;  // wiped on destruction: it may hold secret text
  std::size_t pending_size_ = 0;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

using Writer = BasicWriter<std::string>;
using SecretWriter = BasicWriter<SecretString>;

extern template class BasicWriter<std::string>;
extern template class BasicWriter<SecretString>;
extern template class BasicWriter<ByteCount>;
extern template class BasicWriter<SpanOutput>;

}  // namespace quillora::json
