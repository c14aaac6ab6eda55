#pragma once
// The JSON value tree that every reader of the program works on.
//
// The tree keeps what the text said, not what a record makes of it: every member of an object in
// text order (repeated keys included, so each reader decides whether a repeat is refused or the
// later value wins), the byte offset at which each value and key began, integers apart from
// floats (3 and 3.0 differ) with their sign, and every string in a SecretString, since any string
// of a payload may be a password. Readers move strings out of the tree rather than copying them.
//
// Keys are plain std::string: they name fields and are never secret.
//
// Thread safety: a plain value, used by one thread at a time.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/secret_memory.hpp"

namespace quillora::json {

enum class Kind : std::uint8_t { Null, Boolean, Integer, Float, String, Array, Object };

// A number written without fraction or exponent. `negative` is set only for values below zero,
// so "-0" reads as 0.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;

  // The value as T, or nothing when it does not fit (a negative value never fits an unsigned T).
  template <std::integral T>
  std::optional<T> as() const noexcept {
    if constexpr (std::is_unsigned_v<T>) {
      if (negative || magnitude > std::numeric_limits<T>::max()) return std::nullopt;
      return static_cast<T>(magnitude);
    } else {
      using U = std::make_unsigned_t<T>;
      if (!negative) {
        if (magnitude > static_cast<U>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(magnitude);
      }
      // |min| is max + 1.
      if (magnitude > static_cast<U>(std::numeric_limits<T>::max()) + 1u) return std::nullopt;
      return static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
    }
  }

  friend bool operator==(const Integer&, const Integer&) = default;
};

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // members in text order; a repeated key occurs twice

class Value {
 public:
  Value() = default;  // null
  // The factories are defined after Member: a body here would make clang instantiate the variant's
  // destructor while Member is still incomplete. For the same reason the empty array and object
  // are overloads of their own rather than `= {}` default arguments.
  static Value null(std::size_t offset);
  static Value boolean(bool b, std::size_t offset = 0);
  static Value integer(Integer i, std::size_t offset = 0);
  static Value floating(double d, std::size_t offset = 0);
  static Value string(SecretString s, std::size_t offset = 0);
  static Value array();
  static Value array(Array items, std::size_t offset = 0);
  static Value object();
  static Value object(Object members, std::size_t offset = 0);

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  // Byte offset of the value's first character in the text it was read from.
  std::size_t offset() const noexcept { return offset_; }

  // Typed access: the content when the value is of that kind, else null.
  const bool* if_boolean() const noexcept { return std::get_if<bool>(&data_); }
  const Integer* if_integer() const noexcept { return std::get_if<Integer>(&data_); }
  const double* if_float() const noexcept { return std::get_if<double>(&data_); }
  SecretString* if_string() noexcept { return std::get_if<SecretString>(&data_); }
  const SecretString* if_string() const noexcept { return std::get_if<SecretString>(&data_); }
  Array* if_array() noexcept { return std::get_if<Array>(&data_); }
  const Array* if_array() const noexcept { return std::get_if<Array>(&data_); }
  Object* if_object() noexcept { return std::get_if<Object>(&data_); }
  const Object* if_object() const noexcept { return std::get_if<Object>(&data_); }

  // In an object: the value of the last member with this key (the later of repeated keys wins);
  // null when the key is absent or this is no object.
  Value* find(std::string_view key) noexcept;
  const Value* find(std::string_view key) const noexcept;

  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  template <class T>
  Value(T content, std::size_t offset) : data_(std::move(content)), offset_(offset) {}

  // Alternatives in the order of Kind.
  std::variant<std::monostate, bool, Integer, double, SecretString, Array, Object> data_;
  std::size_t offset_ = 0;
};

struct Member {
  std::string key;
  Value value;
  std::size_t key_offset = 0;  // byte offset of the key's opening quotation mark

  friend bool operator==(const Member& a, const Member& b) noexcept { return a.key == b.key && a.value == b.value; }
};

inline Value Value::null(std::size_t offset) { return Value(std::monostate(), offset); }
inline Value Value::boolean(bool b, std::size_t offset) { return Value(b, offset); }
inline Value Value::integer(Integer i, std::size_t offset) { return Value(i, offset); }
inline Value Value::floating(double d, std::size_t offset) { return Value(d, offset); }
inline Value Value::string(SecretString s, std::size_t offset) { return Value(std::move(s), offset); }
inline Value Value::array() { return Value(Array(), 0); }
inline Value Value::array(Array items, std::size_t offset) { return Value(std::move(items), offset); }
inline Value Value::object() { return Value(Object(), 0); }
inline Value Value::object(Object members, std::size_t offset) { return Value(std::move(members), offset); }

// What a value is, for diagnostics: "null", "boolean `true`", "integer `5`", "floating point `3.0`",
// "string", "sequence", "map". A string's content is never shown: it may be a secret.
std::string describe(const Value& value);

}  // namespace quillora::json
