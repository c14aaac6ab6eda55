#include "domain/json_fields.hpp"

#include "support/json/json_record.hpp"

namespace quillora {
namespace {

constexpr std::string_view kUuidText = "a UUID string";
constexpr std::string_view kTimeText = "an RFC 3339 date-time string";

}  // namespace

json::ReadResult<Uuid> uuid_value(json::TextReader& in) {
  auto text = in.string(kUuidText);
  if (!text) return std::unexpected(std::move(text.error()));
  std::optional<Uuid> id = Uuid::parse(*text);
  if (!id) return std::unexpected(in.refuse_value(kUuidText));
  return *id;
}

json::ReadResult<UtcInstant> utc_instant_value(json::TextReader& in) {
  auto text = in.string(kTimeText);
  if (!text) return std::unexpected(std::move(text.error()));
  std::optional<UtcInstant> instant = UtcInstant::parse(*text);
  if (!instant) return std::unexpected(in.refuse_value(kTimeText));
  return *instant;
}

json::ReadResult<UtcInstant> read_utc_instant(json::Value& value) {
  const SecretString* text = value.if_string();
  if (text == nullptr) return std::unexpected(json::invalid_type(value, kTimeText));
  std::optional<UtcInstant> instant = UtcInstant::parse(text->view());
  if (!instant) return std::unexpected(json::invalid_value(value, kTimeText));
  return *instant;
}

}  // namespace quillora
