// Reading a page's call as the bridge carries it: one JSON text, checked for its size, depth, key and
// command name before anything of it is handed on.

#include "platform/bridge_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/json/json_value_text.hpp"

namespace quillora {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string call_text(std::string_view args_json) {
  return std::string(R"({"cmd":"unlock_vault","key":")") + std::string(kKey) + R"(","args":)" +
         std::string(args_json) + "}";
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BridgeMessage, ReadsTheCommandAndItsArguments) {
  const struct {
    std::string text;
    std::string args;
  } cases[] = {
      {call_text(R"({"request":{"masterPassword":"p\u00e4ss"}})"), R"({"request":{"masterPassword":"päss"}})"},
      {R"({"key":")" + std::string(kKey) + R"(","cmd":"unlock_vault"})", "{}"},
      {call_text("null"), "{}"},
      // What is no object goes on as it is: the dispatcher refuses it in its own words.
      {call_text("[1,2]"), "[1,2]"},
  };
  for (const auto& c : cases) {
    auto message = read_bridge_message(c.text, kKey);
    ASSERT_TRUE(message.has_value()) << c.text;
    EXPECT_EQ(message->command, "unlock_vault");
    EXPECT_EQ(json::to_json_text(message->args).view(), c.args) << c.text;
  }
}

TEST(BridgeMessage, RefusesWhatIsTooLargeTooDeepOrNotFromThePage) {
  // The call's object and "args" are two levels of 128: 126 are left for what "args" holds.
  const std::string deepest = call_text(R"({"request":)" + nested_arrays(126) + "}");
  EXPECT_TRUE(read_bridge_message(deepest, kKey).has_value());

  std::string largest = call_text("");
  largest.pop_back();
  largest.append(R"({"request":{"avatarDataUrl":"data:image/png;base64,)");
  const std::string end = R"("}}})";
  largest.append(kMaxBridgeMessageBytes - largest.size() - end.size(), 'A').append(end);
  ASSERT_EQ(largest.size(), kMaxBridgeMessageBytes);
  EXPECT_TRUE(read_bridge_message(largest, kKey).has_value());

  std::string too_large = largest;
  too_large.insert(too_large.size() - end.size(), "A");

  const struct {
    std::string text;
    std::string_view refusal;
  } cases[] = {
      {too_large, kRefusedTooLarge},
      {call_text(R"({"request":)" + nested_arrays(127) + "}"), kRefusedTooDeep},
      {call_text(nested_arrays(100000)), kRefusedTooDeep},
      {R"({"cmd":"unlock_vault","args":{}})", kRefusedCall},
      {R"({"cmd":"unlock_vault","key":")" + std::string(kKey.substr(1)) + R"(x","args":{}})", kRefusedCall},
      {R"({"cmd":"unlock_vault","key":5,"args":{}})", kRefusedCall},
      {R"({"key":")" + std::string(kKey) + R"(","cmd":null})", kRefusedCall},
      {R"(["unlock_vault"])", kRefusedCall},
      {"not json", kRefusedCall},
      {call_text("{}") + " {}", kRefusedCall},
  };
  for (const auto& c : cases) {
    auto message = read_bridge_message(c.text, kKey);
    ASSERT_FALSE(message.has_value()) << c.text.substr(0, 80);
    EXPECT_EQ(message.error(), c.refusal) << c.text.substr(0, 80);
  }
}

}  // namespace
}  // namespace quillora
