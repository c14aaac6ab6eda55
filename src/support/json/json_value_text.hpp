#pragma once
// The compact JSON text of a value tree, as a command's arguments are handed on to the dispatcher
// once read. Members keep their order and repeats, integers and floats their kind, so the dispatcher
// reads what the caller's text said.
//
// Thread safety: pure function.

#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora::json {

SecretString to_json_text(const Value& value);

}  // namespace quillora::json
