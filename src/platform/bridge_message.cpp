#include "platform/bridge_message.hpp"

#include "support/json/json_reader.hpp"

#include <cstdint>

namespace quillora {
namespace {

// The code point of the UTF-8 sequence starting at `at`, and its length; U+FFFD and one byte when
// the bytes there are no well-formed sequence.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t at) {
  constexpr std::pair<char32_t, std::size_t> kReplacement{0xFFFD, 1};
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return kReplacement;
  }
  if (at + length > text.size()) return kReplacement;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return kReplacement;
    point = (point << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and points past U+10FFFF are no UTF-8.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return kReplacement;
  return {point, length};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \u escape at `at` (its backslash), or -1 when there is none.
int escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

constexpr bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Whether `text` holds what a JavaScript string may and Unicode text may not: bytes that are no
// UTF-8, or a surrogate escaped without its other half. Read only once the text is known to be no
// JSON, to tell why.
bool holds_invalid_unicode(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) {
      const std::size_t length = decode_utf8(text, at).second;
      if (length == 1) return true;  // every well-formed sequence beyond ASCII is longer
      at += length;
      continue;
    }
    if (text[at] != '\\') {
      ++at;
      continue;
    }
    const int unit = escaped_unit(text, at);
    if (is_low_surrogate(unit)) return true;
    if (is_high_surrogate(unit)) {
      if (!is_low_surrogate(escaped_unit(text, at + 6))) return true;
      at += 12;
    } else {
      at += unit < 0 ? 2 : 6;  // any other escape, an escaped backslash among them, ends there
    }
  }
  return false;
}

}  // namespace

std::expected<BridgeMessage, std::string_view> read_bridge_message(std::string_view text,
                                                                   std::string_view invoke_key) {
  if (text.size() > kMaxBridgeMessageBytes) return std::unexpected(kRefusedTooLarge);
  auto parsed = json::parse(text);
  if (!parsed) {
    if (parsed.error().kind == json::ReadErrorKind::TooDeep) return std::unexpected(kRefusedTooDeep);
    return std::unexpected(holds_invalid_unicode(text) ? kRefusedInvalidText : kRefusedCall);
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

std::optional<std::string_view> read_call_command(std::string_view text, std::string_view invoke_key) {
  constexpr std::string_view kCommandHead = R"({"cmd":")";
  constexpr std::string_view kKeyHead = R"(","key":")";
  if (!text.starts_with(kCommandHead)) return std::nullopt;
  const std::size_t name_start = kCommandHead.size();
  std::size_t at = name_start;
  const auto in_name = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '|' || c == '-';
  };
  while (at < text.size() && at - name_start <= 64 && in_name(text[at])) ++at;
  const std::string_view name = text.substr(name_start, at - name_start);
  if (name.empty() || !text.substr(at).starts_with(kKeyHead)) return std::nullopt;
  at += kKeyHead.size();
  if (text.size() < at + invoke_key.size() + 1 || text[at + invoke_key.size()] != '"' ||
      !equal_constant_time(text.substr(at, invoke_key.size()), invoke_key)) {
    return std::nullopt;
  }
  return name;
}

namespace {

void append_u_escape(SecretString& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                         kHex[unit & 0xF]};
  out.append(std::string_view(escape, sizeof escape));
}

}  // namespace

SecretString bridge_answer_envelope(CommandOutcome outcome, std::string_view json) {
  const std::string_view head = outcome == CommandOutcome::Success ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  std::size_t beyond_ascii = 0;
  for (const char c : json) beyond_ascii += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
  SecretString envelope;
  // A byte beyond ASCII becomes at most six: a lone byte that is no UTF-8 becomes one whole escape.
  envelope.reserve(head.size() + json.size() + beyond_ascii * 5 + 1);
  envelope.append(head);
  std::size_t run = 0;  // start of the pending run of ASCII
  for (std::size_t at = 0; at < json.size();) {
    if (static_cast<unsigned char>(json[at]) < 0x80) {
      ++at;
      continue;
    }
    envelope.append(json.substr(run, at - run));
    const auto [point, length] = decode_utf8(json, at);
    if (point > 0xFFFF) {
      append_u_escape(envelope, 0xD800 + ((point - 0x10000) >> 10));
      append_u_escape(envelope, 0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      append_u_escape(envelope, point);
    }
    at += length;
    run = at;
  }
  envelope.append(json.substr(run));
  envelope.append("}");
  return envelope;
}

}  // namespace quillora
