/*
 * Runs each input through append_json_string twice, into a std::string and into a SecretString,
 * and expects the same quoted JSON text from both.
 */
#include "support/json_text.hpp"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(JsonText, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  const struct {
    // The row starting with \x00 passes its length, 3, because a view made from the bare literal
    // would stop at that NUL and be empty.
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ and ñ “quoted” \x7f", "\"/ and ñ “quoted” \x7f\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
    SecretString secret_out;
    append_json_string(secret_out, c.in);
    EXPECT_EQ(secret_out.view(), c.out);
  }
}

}  // namespace
}  // namespace quillora
