#pragma once
// Readers of the identifier and time texts inside the program's JSON records (vault payload,
// transfer package): a JSON string holding an identifier text or an RFC 3339 time text. Anything
// else, null included, is refused; read null first where the field is optional.

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"
#include "support/json/json_error.hpp"
#include "support/json/json_text_reader.hpp"
#include "support/json/json_value.hpp"

namespace quillora {

json::ReadResult<Uuid> uuid_value(json::TextReader& in);
json::ReadResult<UtcInstant> utc_instant_value(json::TextReader& in);
json::ReadResult<UtcInstant> read_utc_instant(json::Value& value);

}  // namespace quillora
