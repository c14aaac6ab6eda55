// How a decoding refusal names a number with a fraction or an exponent:
// "floating point `…`" with the shortest decimal text that reads back as the same number, written with
// a fraction (1.5, 2.0, 100000.0, 0.0001). The exponent form is kept for the very large and very small
// numbers the Parts leave open: from 1e16 up and below 0.0001, in printf's exponent form, as Python's
// repr writes them. One table of command lines through the command driver and the answers it gives.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "end_to_end/driver_process.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

using testing::DriverProcess;

std::string ttl_refusal(std::string_view found) {
  return R"({"error":"invalid args `request` for command `set_clipboard_ttl`: invalid type: floating point `)" +
         std::string(found) + R"(`, expected u64"})";
}

TEST(NumberDescription, DecodingRefusalsWriteTheShortestDecimalWithAFraction) {
  const struct {
    std::string_view line;
    std::string answer;
  } cases[] = {
      // The Parts' own examples, and numbers of every-day size written as the person would.
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1.5}}})", ttl_refusal("1.5")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":2.0}}})", ttl_refusal("2.0")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1e5}}})", ttl_refusal("100000.0")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":100000.0}}})", ttl_refusal("100000.0")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1E+2}}})", ttl_refusal("100.0")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1e-4}}})", ttl_refusal("0.0001")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":0.0001}}})", ttl_refusal("0.0001")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":0.1}}})", ttl_refusal("0.1")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":-0.25}}})", ttl_refusal("-0.25")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":-0.0}}})", ttl_refusal("-0.0")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":0e7}}})", ttl_refusal("0.0")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":123456789.125}}})",
       ttl_refusal("123456789.125")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":30e0}}})", ttl_refusal("30.0")},
      // Beyond the 64-bit range an integer is read as a float: still written in full below 1e16.
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1e15}}})",
       ttl_refusal("1000000000000000.0")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":9999999999999998.0}}})",
       ttl_refusal("9999999999999998.0")},
      // Where the exponent form takes over: 1e16 and above, below 0.0001.
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1e16}}})", ttl_refusal("1e+16")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":18446744073709551616}}})",
       ttl_refusal("1.8446744073709552e+19")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1.5e300}}})", ttl_refusal("1.5e+300")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":0.00009999}}})", ttl_refusal("9.999e-05")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1e-5}}})", ttl_refusal("1e-05")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":-1.5e-7}}})", ttl_refusal("-1.5e-07")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":5e-324}}})", ttl_refusal("5e-324")},
      {R"({"command":"set_clipboard_ttl","args":{"request":{"ttlSeconds":1.7976931348623157e308}}})",
       ttl_refusal("1.7976931348623157e+308")},
      // The same words wherever a request meets a number it cannot take.
      {R"({"command":"create_folder","args":{"request":{"name":1e5}}})",
       R"({"error":"invalid args `request` for command `create_folder`: invalid type: floating point `100000.0`, expected a string"})"},
      {R"({"command":"create_folder","args":{"request":2.5e-4}})",
       R"({"error":"invalid args `request` for command `create_folder`: invalid type: floating point `0.00025`, expected struct CreateFolderRequest"})"},
      {R"({"command":"create_credential","args":{"request":{"type":"web","name":"A","url":"","username":"u","password":"p","favorite":1e0}}})",
       R"({"error":"invalid args `request` for command `create_credential`: invalid type: floating point `1.0`, expected a boolean"})"},
  };
  testing::TempFolder scratch;
  DriverProcess driver(QUILLORA_COMMAND_DRIVER, scratch.path() / "data");
  for (const auto& c : cases) EXPECT_EQ(driver.call(c.line), c.answer) << c.line;
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace quillora
