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

// The same rule into any sink that has push_back(char) and append(std::string_view): the JSON writer
// buffers its output through one.
template <class Sink>
void append_json_string_to(Sink& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* short_escape = nullptr;
    switch (c) {
      case '"': short_escape = "\\\""; break;
      case '\\': short_escape = "\\\\"; break;
      case '\b': short_escape = "\\b"; break;
      case '\f': short_escape = "\\f"; break;
      case '\n': short_escape = "\\n"; break;
      case '\r': short_escape = "\\r"; break;
      case '\t': short_escape = "\\t"; break;
      default:
        if (c >= 0x20) continue;
    }
    out.append(text.substr(run_start, i - run_start));
    if (short_escape != nullptr) {
      out.append(std::string_view(short_escape));
    } else {
      const char unicode[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(std::string_view(unicode, sizeof unicode));
    }
    run_start = i + 1;
  }
  out.append(text.substr(run_start));
  out.push_back('"');
}

}  // namespace quillora
