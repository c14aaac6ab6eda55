#include "domain/json_fields.hpp"

#include "support/json/json_record.hpp"

namespace quillora {

json::ReadResult<Uuid> read_uuid(json::Value& value) {
  const SecretString* text = value.if_string();
  if (text == nullptr) return std::unexpected(json::invalid_type(value, "a UUID string"));
  std::optional<Uuid> id = Uuid::parse(text->view());
  if (!id) return std::unexpected(json::invalid_value(value, "a UUID string"));
  return *id;
}

json::ReadResult<UtcInstant> read_utc_instant(json::Value& value) {
  const SecretString* text = value.if_string();
  if (text == nullptr) return std::unexpected(json::invalid_type(value, "an RFC 3339 date-time string"));
  std::optional<UtcInstant> instant = UtcInstant::parse(text->view());
  if (!instant) return std::unexpected(json::invalid_value(value, "an RFC 3339 date-time string"));
  return *instant;
}

}  // namespace quillora
