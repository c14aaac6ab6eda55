#pragma once
// The compact JSON text of a value tree, as the driver hands a command's arguments on. Members keep
// their order and repeats, integers and floats their kind, so the dispatcher reads what the input
// line said.
//
// Thread safety: pure function.

#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora::driver {

SecretString to_json_text(const json::Value& value);

}  // namespace quillora::driver
