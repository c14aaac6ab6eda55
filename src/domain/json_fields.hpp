#pragma once
// Readers of the identifier and time texts inside the program's JSON records (vault payload,
// transfer package): a JSON string holding an identifier text or an RFC 3339 time text. Anything
// else, null included, is refused; use json::nullable for optional fields.

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"
#include "support/json/json_error.hpp"
#include "support/json/json_value.hpp"

namespace quillora {

json::ReadResult<Uuid> read_uuid(json::Value& value);
json::ReadResult<UtcInstant> read_utc_instant(json::Value& value);

}  // namespace quillora
