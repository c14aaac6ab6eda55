// Reading a page's call as the bridge carries it: one JSON text, checked for its size, depth, key and
// command name before anything of it is handed on.

#include "platform/bridge_message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/json/json_reader.hpp"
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

// Only the head of a call is looked at to tell its command ahead of reading it: the command when the
// call opens as the bridge script writes it with this start's key, nothing in every other case.
TEST(BridgeMessage, TellsTheCommandFromTheHeadOfACallInTheBridgesOwnForm) {
  const std::string key(kKey);
  const struct {
    std::string text;
    std::optional<std::string_view> command;
  } cases[] = {
      {call_text("{}"), "unlock_vault"},
      {R"({"cmd":"plugin:event|listen","key":")" + key + R"(","args":{}})", "plugin:event|listen"},
      // The arguments are not looked at: a head of the bridge's form is enough, the rest is read later.
      {R"({"cmd":"lock_vault","key":")" + key + R"(","args":[[[)", "lock_vault"},
      {R"({"key":")" + key + R"(","cmd":"lock_vault","args":{}})", std::nullopt},
      {R"({"cmd":"lock_vault","key":")" + key.substr(1) + R"(x","args":{}})", std::nullopt},
      {R"({"cmd":"lock_vault","key":")" + key + R"(0","args":{}})", std::nullopt},
      {R"({"cmd":"lock_vault","key":")" + key.substr(0, 10), std::nullopt},
      {R"({"cmd":"lock\u005fvault","key":")" + key + R"(","args":{}})", std::nullopt},
      {R"({ "cmd":"lock_vault","key":")" + key + R"(","args":{}})", std::nullopt},
      {R"({"cmd":"","key":")" + key + R"(","args":{}})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_call_command(c.text, kKey), c.command) << c.text;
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
      // What a JavaScript string may hold and no Unicode text does.
      {call_text(R"({"k":"\ud800"})"), kRefusedInvalidText},
      {call_text(R"({"k":"\ud800\u0041"})"), kRefusedInvalidText},
      {call_text(R"({"k":"\udc00\ud800"})"), kRefusedInvalidText},
      {call_text(R"({"k":"\\\ud800"})"), kRefusedInvalidText},
      {call_text("{\"k\":\"\xED\xA0\x80\"}"), kRefusedInvalidText},
      {call_text("{\"k\":\"\xFF\"}"), kRefusedInvalidText},
      // No JSON for another reason: a whole pair, or a backslash before "ud800", is no fault.
      {R"({"cmd":"unlock_vault","k":"\ud83d\udd11")", kRefusedCall},
      {R"({"cmd":"unlock_vault","k":"\\ud800")", kRefusedCall},
  };
  for (const auto& c : cases) {
    auto message = read_bridge_message(c.text, kKey);
    ASSERT_FALSE(message.has_value()) << c.text.substr(0, 80);
    EXPECT_EQ(message.error(), c.refusal) << c.text.substr(0, 80);
  }
}

// Answers reach the page in ASCII only; the page's JSON reading gives back the very same value.
TEST(BridgeMessage, AnswersAreEnvelopedInAsciiThatReadsBackTheSameValue) {
  const struct {
    CommandOutcome outcome;
    std::string json;
    std::string envelope;
  } cases[] = {
      {CommandOutcome::Success, R"([{"name":"GitHub"}])", R"({"ok":true,"value":[{"name":"GitHub"}]})"},
      {CommandOutcome::Failure, R"("VAULT_LOCKED")", R"({"ok":false,"error":"VAULT_LOCKED"})"},
      {CommandOutcome::Success, "\"Solo t\xC3\xBA\"", R"({"ok":true,"value":"Solo t\u00fa"})"},
      {CommandOutcome::Success, "\"\xE2\x82\xAC 5\"", R"({"ok":true,"value":"\u20ac 5"})"},
      {CommandOutcome::Success, "\"\xF0\x9F\x94\x91\"", R"({"ok":true,"value":"\ud83d\udd11"})"},
      {CommandOutcome::Success, "\"\xEF\xBF\xBF\xC2\x80\"", R"({"ok":true,"value":"\uffff\u0080"})"},
  };
  for (const auto& c : cases) {
    const auto envelope = bridge_answer_envelope(c.outcome, c.json);
    EXPECT_EQ(envelope.view(), c.envelope) << c.json;
    auto read = json::parse(envelope.view());
    ASSERT_TRUE(read.has_value()) << c.json;
    const json::Value* value = read->find(c.outcome == CommandOutcome::Success ? "value" : "error");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(json::to_json_text(*value).view(), json::to_json_text(*json::parse(c.json)).view()) << c.json;
  }
}

TEST(BridgeMessage, BytesThatAreNoUtf8BecomeTheReplacementCharacter) {
  const struct {
    std::string json;
    std::string_view value;
  } cases[] = {
      {"\"a\xFF" "b\"", R"("a\ufffdb")"},          // never a UTF-8 byte
      {"\"\xC0\xAF\"", R"("\ufffd\ufffd")"},        // an overlong "/"
      {"\"\xED\xA0\x80\"", R"("\ufffd\ufffd\ufffd")"},  // a surrogate written as UTF-8
      {"\"\xE2\x82\"", R"("\ufffd\ufffd")"},        // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge_answer_envelope(CommandOutcome::Success, c.json).view(),
              std::string(R"({"ok":true,"value":)") + std::string(c.value) + "}");
  }
}

}  // namespace
}  // namespace quillora
