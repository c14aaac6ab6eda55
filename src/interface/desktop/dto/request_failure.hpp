#pragma once
// Why a command's request could not be decoded: the one place where every decoding failure text is
// worded.
//
// The page receives these texts inside the command road's invalid-arguments refusal. Their forms are
// the standard ones of JSON decoders and are part of the command contract, so they are fixed here
// and nowhere else:
//   "invalid type: {value}, expected {what}"      "invalid value: {value}, expected {what}"
//   "invalid length {n}, expected {what}"          "missing field `{key}`"
//   "unknown variant `{text}`, expected {list}"
// A value is described as "null", "boolean `true`", "integer `-5`", "floating point `1.5`",
// "string \"text\"", "sequence" or "map". A string's description and an unknown variant quote what
// the page sent, which may be a password typed into the wrong field, so every text is built and kept
// in a SecretString and goes back only to the page that sent it: never to a log.
//
// Thread safety: pure functions.

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora::dto {

// The text of one decoding failure.
struct DecodeFailure {
  SecretString text;
};

template <class T>
using Decoded = std::expected<T, DecodeFailure>;
using DecodeStatus = Decoded<void>;

// Appends the description of `value` to `out`. Inside a string's quotation marks, quotation marks and
// backslashes are escaped with a backslash, and control characters as \n, \r, \t or \u{xx}.
void append_value_description(SecretString& out, const json::Value& value);

// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more, "`a`" for one.
void append_value_list(SecretString& out, std::span<const std::string_view> names);

DecodeFailure invalid_type(const json::Value& value, std::string_view expected);
DecodeFailure invalid_value(const json::Value& value, std::string_view expected);
DecodeFailure invalid_length(std::size_t length, std::string_view expected);
// "invalid length {n}, expected {type text} with {count} element(s)"
DecodeFailure invalid_length_of(std::size_t length, std::string_view type_name, std::size_t field_count);
DecodeFailure missing_field(std::string_view key);
DecodeFailure unknown_variant(std::string_view text, std::span<const std::string_view> names);

// The refusal of a call whose "request" could not be decoded:
//   invalid args `request` for command `{command}`: {failure}
SecretString invalid_arguments_message(std::string_view command, std::string_view failure);
// The failure text when the arguments hold no "request" at all (or are no JSON object):
//   command {command} missing required key request
SecretString missing_request_text(std::string_view command);

}  // namespace quillora::dto
