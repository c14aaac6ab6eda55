#pragma once
// Reading a JSON text straight into the records it holds, without a value tree: each value is handed
// to the code that knows its destination as soon as the reader reaches it, and a string's text is
// copied once, into that destination (from the text itself when it holds no escape, else from the
// lexer's wiped buffer). For the program's largest text, the decrypted vault payload.
//
// The text is checked exactly as parse() checks it (json_reader.hpp: one value, white space around it,
// no byte-order mark, the lexer's token forms, nesting capped at `max_depth`), and a record read with
// RecordReading is refused exactly when Record::open and its readers (json_record.hpp) would refuse it
// in the tree:
//   - a fault of the text (ReadErrorKind Syntax, ByteOrderMark, TrailingCharacters, TooDeep) ends the
//     reading at once and is what the text is refused with, wherever it stands;
//   - every other refusal is held by the record whose field it concerns while the reading goes on, and
//     the record answers, after its closing bracket, the refusal of its opening (a repeated key under
//     DuplicateKeys::Refuse, an unknown one under UnknownKeys::Refuse, a positional form too long),
//     else the first refused or missing field in declared order: the refusal a tree reader answers.
// Under DuplicateKeys::LaterWins a repeated key's value is read again over the earlier one, whose
// refusal (if any) is forgotten, as the tree reader never reads it.
//
// Every read consumes exactly one value, whatever it answers: a value of the wrong kind is read past
// (and checked) before its refusal is answered. No message is built from a string's content.
//
// A reader made with StringTexts::CheckedOnly judges a text exactly as one that keeps its strings, but
// string_value answers every string it accepts as empty: for a reading that only decides whether a
// text reads and keeps a few of its values (read with string(), which is unchanged), so that the
// strings of a large text are never copied.
//
// Thread safety: one reader is used by one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json/json_error.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora::json {

// What string_value keeps of the strings it reads.
enum class StringTexts : std::uint8_t { Kept, CheckedOnly };

class TextReader {
 public:
  // Reads `text` from its first byte. `base_offset` is added to every offset the reader answers, for a
  // reader of one value inside a larger text that was checked already (RecordReading's second look).
  explicit TextReader(std::string_view text, std::size_t max_depth = kDefaultMaxDepth, std::size_t base_offset = 0,
                      StringTexts string_texts = StringTexts::Kept);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The kind of the value that comes next, without reading it; null when the text has a fault there
  // (then fault() is set and every later read answers it).
  Kind next_kind();
  // The offset of the value that comes next.
  std::size_t next_offset();
  // The fault of the text met so far, if any.
  const std::optional<ReadError>& fault() const noexcept { return fault_; }
  static bool is_text_fault(const ReadError& error) noexcept;

  // The value that comes next when it is of the kind; otherwise it is read past, and answered is
  // "invalid type: <what it is>, expected <expected>" (or the text's fault).
  ReadResult<std::string_view> string(std::string_view expected = "a string");  // valid until the next read
  ReadResult<bool> boolean(std::string_view expected = "a boolean");
  ReadResult<Integer> integer(std::string_view expected);
  // Reads a null when one comes next, and answers whether it did.
  bool null();
  // Reads past the value that comes next.
  ReadStatus skip();
  // Reads past the value that comes next and answers "invalid type: <what it is>, expected <expected>".
  ReadError refuse_kind(std::string_view expected);
  // "invalid value: <the value just read>, expected <expected>", for a scalar just read that is
  // refused for its value (an integer out of range, a text of the wrong form). Only the kind of a
  // string is named, never its text.
  ReadError refuse_value(std::string_view expected) const;

  // Objects and arrays: after next_kind() answered Object or Array, enter() reads the opening bracket;
  // then next_key() reads a member's key and colon (answering false at the closing brace), and
  // next_element() answers whether an element comes (false at the closing bracket); the member's value
  // or the element is then read by the caller.
  ReadStatus enter();
  ReadResult<bool> next_key(std::string_view& key, std::size_t& key_offset);  // key valid until the next read
  ReadResult<bool> next_element();

  // Reads the whole text as one value with `read_value`, which reads exactly one value; the text's
  // fault (trailing characters included) comes before the refusal read_value answers.
  template <class ReadValue>
  ReadStatus read_document(ReadValue&& read_value) {
    if (auto mark = start_document(); !mark) return mark;
    ReadStatus read = read_value();
    if (fault_) return std::unexpected(*fault_);
    if (auto end = end_document(); !end) return end;
    return read;
  }

  std::string_view text() const noexcept { return text_; }
  std::size_t base_offset() const noexcept { return base_offset_; }
  std::size_t max_depth() const noexcept { return max_depth_; }
  StringTexts string_texts() const noexcept { return string_texts_; }

 private:
  struct Lexing;
  ReadStatus start_document();
  ReadStatus end_document();
  std::unexpected<ReadError> fail(ReadError error);
  ReadStatus skip_container();
  ReadResult<bool> after_child(bool is_object);
  ReadResult<bool> after_child_token(bool is_object);
  ReadResult<std::string_view> string_token(std::string_view expected);

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t base_offset_;
  StringTexts string_texts_;
  std::unique_ptr<Lexing> lexing_;
  std::size_t depth_ = 0;
  std::optional<ReadError> fault_;
};

// Readers of one scalar from a TextReader, as json_record.hpp's read_string, read_bool, read_variant and
// read_integer read one from the tree. string_value answers an empty text, without allocating, under a
// reader that keeps no texts (StringTexts::CheckedOnly).
ReadResult<SecretString> string_value(TextReader& in);
ReadResult<bool> bool_value(TextReader& in);
ReadResult<std::size_t> variant_index(TextReader& in, std::span<const std::string_view> variants);
template <std::integral T>
ReadResult<T> integer_value(TextReader& in) {
  ReadResult<Integer> integer = in.integer(integer_name<T>());
  if (!integer) return std::unexpected(std::move(integer.error()));
  std::optional<T> fitted = integer->template as<T>();
  if (!fitted) return std::unexpected(in.refuse_value(integer_name<T>()));
  return *fitted;
}

// Stores a read value in its destination, or answers its refusal.
template <class T, class U>
ReadStatus store(T& out, ReadResult<U>&& read) {
  if (!read) return std::unexpected(std::move(read.error()));
  out = std::move(*read);
  return {};
}

// A JSON array whose elements are each read by `read_element` (which reads exactly one value and
// answers a ReadStatus): not an array is refused as "a sequence", and the first refused element
// refuses the array; the elements after it are only checked.
template <class ReadElement>
ReadStatus read_array(TextReader& in, ReadElement&& read_element) {
  if (in.next_kind() != Kind::Array) return std::unexpected(in.refuse_kind("a sequence"));
  if (auto entered = in.enter(); !entered) return entered;
  std::optional<ReadError> refusal;
  for (;;) {
    auto more = in.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    ReadStatus element = refusal ? in.skip() : read_element();
    if (in.fault()) return std::unexpected(*in.fault());
    if (!element) refusal = std::move(element.error());
  }
  if (refusal) return std::unexpected(std::move(*refusal));
  return {};
}

// One record read straight from a TextReader, under the policy Record::open applies in the tree.
class RecordReading {
 public:
  RecordReading(std::span<const std::string_view> keys, const RecordPolicy& policy, std::string_view expected = "a map")
      : keys_(keys), policy_(policy), expected_(expected) {}

  // Reads the record that comes next, handing the value of each declared key (or the element at its
  // position) to read_field(index), which reads exactly that value and answers a ReadStatus. Answers a
  // fault of the text, or the refusal of a value that is no record; the other refusals are answered by
  // check().
  template <class ReadField>
  ReadStatus read(TextReader& in, ReadField&& read_field) {
    offset_ = in.next_offset();
    const Kind kind = in.next_kind();
    const bool positional = kind == Kind::Array && policy_.positional == PositionalForm::Accept;
    if (kind != Kind::Object && !positional) return std::unexpected(in.refuse_kind(expected_));
    if (auto entered = in.enter(); !entered) return entered;
    if (positional) {
      length_ = 0;
      for (;;) {
        auto more = in.next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        const std::size_t index = (*length_)++;
        if (index >= keys_.size()) {
          if (auto skipped = in.skip(); !skipped) return skipped;
          continue;
        }
        met_ |= bit(index);
        if (auto field = read_field(index); !field) {
          if (in.fault()) return field;
          hold(index, std::move(field.error()));
        }
      }
      if (*length_ > keys_.size()) {
        refusal_ = invalid_length(*length_, elements_text(), offset_);
      }
      return {};
    }
    for (;;) {
      std::string_view key;
      std::size_t key_offset = 0;
      auto more = in.next_key(key, key_offset);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      const std::size_t index = find(key);
      if (index == keys_.size() || refusal_) {
        if (index == keys_.size() && policy_.unknown_keys == UnknownKeys::Refuse && !refusal_) {
          refusal_ = unknown_field(key, keys_, key_offset);
        }
        if (auto skipped = in.skip(); !skipped) return skipped;
        continue;
      }
      if ((met_ & bit(index)) != 0) {
        if (policy_.duplicate_keys == DuplicateKeys::Refuse) {
          refusal_ = duplicate_field(key, key_offset);
          if (auto skipped = in.skip(); !skipped) return skipped;
          continue;
        }
        forget(index);  // the later value wins
      }
      met_ |= bit(index);
      if (auto field = read_field(index); !field) {
        if (in.fault()) return field;
        hold(index, std::move(field.error()));
      }
    }
    return {};
  }

  // Whether key `index` was met (in positional form: its element was there).
  bool has(std::size_t index) const noexcept { return (met_ & bit(index)) != 0; }
  // The refusal of absent key `index`, in Record::missing's words.
  ReadError missing(std::size_t index) const;
  // The refusal read_field answered for key `index` (its last value's), if any.
  const ReadError* refusal_of(std::size_t index) const noexcept;
  // The refusal of the record's opening, if any.
  const std::optional<ReadError>& opening_refusal() const noexcept { return refusal_; }

  // After read(): the opening's refusal, then in declared order each field's refusal, or its absence
  // where its bit in `required` is set.
  ReadStatus check(std::uint64_t required) const;
  // The same over the fields listed in `order` (indices into the keys) only, for a record whose keys
  // belong to two layouts.
  ReadStatus check(std::span<const std::size_t> order, std::uint64_t required) const;

  static constexpr std::uint64_t bit(std::size_t index) noexcept { return index < 64 ? std::uint64_t{1} << index : 0; }

 private:
  std::size_t find(std::string_view key) const noexcept {
    std::size_t index = 0;
    while (index < keys_.size() && !same_key(keys_[index], key)) ++index;
    return index;
  }
  // Keys are a few bytes long: compared here rather than by a call to memcmp for every member read.
  static bool same_key(std::string_view declared, std::string_view key) noexcept {
    if (declared.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (declared[i] != key[i]) return false;
    }
    return true;
  }
  // The bits of every declared key.
  std::uint64_t declared_bits() const noexcept { return keys_.size() >= 64 ? ~std::uint64_t{0} : bit(keys_.size()) - 1; }
  std::string elements_text() const;
  ReadStatus check_field(std::size_t index, std::uint64_t required) const;
  void hold(std::size_t index, ReadError error);
  void forget(std::size_t index) noexcept;

  std::span<const std::string_view> keys_;
  RecordPolicy policy_;
  std::string_view expected_;
  std::size_t offset_ = 0;
  std::uint64_t met_ = 0;
  std::optional<std::size_t> length_;  // set when read in positional form
  std::optional<ReadError> refusal_;
  std::vector<std::pair<std::size_t, ReadError>> held_;  // refused fields; nothing is allocated while none is
};

}  // namespace quillora::json
