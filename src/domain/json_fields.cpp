/*
 * Turns JSON strings into identifiers and times, refusing both values of another type and strings
 * that do not parse, with the same expected text in either case.
 */
#include "domain/json_fields.hpp"

#include <type_traits>

#include "support/json/json_record.hpp"

namespace quillora {
namespace {

constexpr std::string_view kUuidText = "a UUID string";
constexpr std::string_view kTimeText = "an RFC 3339 date-time string";

// A string whose text `parse` reads, or a refusal as `expected`.
template <class Parse>
auto parsed_string(json::TextReader& in, std::string_view expected, Parse parse)
    -> json::ReadResult<typename std::invoke_result_t<Parse, std::string_view>::value_type> {
  auto text = in.string(expected);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = parse(*text);
  // The value was a string but its content did not parse, so the reader, which has just read it,
  // makes the refusal.
  if (!parsed) return std::unexpected(in.refuse_value(expected));
  return *parsed;
}

}  // namespace

json::ReadResult<Uuid> uuid_value(json::TextReader& in) { return parsed_string(in, kUuidText, Uuid::parse); }

json::ReadResult<UtcInstant> utc_instant_value(json::TextReader& in) {
  return parsed_string(in, kTimeText, UtcInstant::parse);
}

// Works on a value already held in memory: a number is refused as invalid_type, the string "abc"
// as invalid_value.
json::ReadResult<UtcInstant> read_utc_instant(json::Value& value) {
  const SecretString* text = value.if_string();
  if (text == nullptr) return std::unexpected(json::invalid_type(value, kTimeText));
  std::optional<UtcInstant> instant = UtcInstant::parse(text->view());
  if (!instant) return std::unexpected(json::invalid_value(value, kTimeText));
  return *instant;
}

}  // namespace quillora
