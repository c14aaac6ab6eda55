#pragma once
// Writing a JSON string literal: the one escaping rule every writer of the program uses.
// Escapes the quotation mark, the backslash and the control characters below U+0020 (\b \f \n \r \t,
// others as \u00XX with lower-case digits); everything else, non-ASCII included, is written as is.

#include <string>
#include <string_view>

#include "support/secret_memory.hpp"

namespace quillora {

void append_json_string(std::string& out, std::string_view text);
void append_json_string(SecretString& out, std::string_view text);

}  // namespace quillora
