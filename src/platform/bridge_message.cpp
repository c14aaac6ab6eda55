#include "platform/bridge_message.hpp"

#include "support/json/json_reader.hpp"

namespace quillora {

std::expected<BridgeMessage, std::string_view> read_bridge_message(std::string_view text,
                                                                   std::string_view invoke_key) {
  if (text.size() > kMaxBridgeMessageBytes) return std::unexpected(kRefusedTooLarge);
  auto parsed = json::parse(text);
  if (!parsed) {
    return std::unexpected(parsed.error().kind == json::ReadErrorKind::TooDeep ? kRefusedTooDeep : kRefusedCall);
  }
  const json::Value* key = parsed->find("key");
  if (key == nullptr || key->if_string() == nullptr || !equal_constant_time(key->if_string()->view(), invoke_key)) {
    return std::unexpected(kRefusedCall);
  }
  const json::Value* command = parsed->find("cmd");
  if (command == nullptr || command->if_string() == nullptr) return std::unexpected(kRefusedCall);

  BridgeMessage message{.command = std::string(command->if_string()->view()), .args = json::Value::object()};
  if (json::Value* args = parsed->find("args"); args != nullptr && !args->is_null()) message.args = std::move(*args);
  return message;
}

}  // namespace quillora
