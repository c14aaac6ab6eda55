/*
 * Instantiates the shared escaping template for the two string types callers append to.
 */
#include "support/json_text.hpp"

namespace quillora {

void append_json_string(std::string& out, std::string_view text) { append_json_string_to(out, text); }
void append_json_string(SecretString& out, std::string_view text) { append_json_string_to(out, text); }

}  // namespace quillora
