#pragma once
// One call from a page as the bridge carries it: a single JSON text made by the page's bridge script,
//
//   {"cmd": NAME, "key": INVOKE_KEY, "args": {...}}
//
// read here into the call's parts. Requests travel as text, not as JavaScript objects, so the shell
// makes exactly one copy of a request (in wiped memory) and builds no JavaScript value from it.
//
// Thread safety: pure functions; run off the main thread, since a request may be megabytes long.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command_handler.hpp"
#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// The largest call text the bridge reads, in bytes of UTF-8: no command can use a larger one. The
// largest request a command takes, a profile picture (a data address of at most 2,900,000 bytes)
// with a name and an e-mail address, is some 240 KiB below it; a secure note, the next largest, is
// under 400 KiB even with every character escaped. A larger call is refused before anything of it is
// read.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{3} << 20;

// The plain refusals a page receives from the bridge itself (the failure value is this text).
inline constexpr std::string_view kRefusedCall = "The call was refused: it does not come from this program's page.";
inline constexpr std::string_view kRefusedTooLarge = "The call was refused: it is larger than 3 MiB.";
inline constexpr std::string_view kRefusedTooDeep =
    "The call was refused: its arguments are nested deeper than 128 arrays and objects.";
// A JavaScript string may hold half of a surrogate pair, which no Unicode text does.
inline constexpr std::string_view kRefusedInvalidText =
    "The call was refused: its text is not valid Unicode (a lone surrogate or bytes that are no UTF-8).";

struct BridgeMessage {
  std::string command;
  json::Value args;  // as the page sent it (the dispatcher refuses what is no object); {} when missing or null
};

// Reads `text`: the call when it is a JSON object within the size and depth limits, whose "key" is
// `invoke_key` (compared in constant time) and whose "cmd" is a text; "args" may be missing or null.
// Otherwise the refusal to answer with: kRefusedTooLarge, kRefusedTooDeep, kRefusedInvalidText (a
// text that is no JSON for holding a lone surrogate, escaped or not, or bytes that are no UTF-8) or
// kRefusedCall.
std::expected<BridgeMessage, std::string_view> read_bridge_message(std::string_view text,
                                                                   std::string_view invoke_key);

// The command of a call, read from the head of its text without reading the rest: when the text
// opens exactly as the page's bridge script writes a call, {"cmd":"NAME","key":"INVOKE_KEY", with a
// NAME of ASCII letters, digits and "_:|-" and this start's key (compared in constant time). Nothing
// otherwise, which says nothing of the call: read_bridge_message still reads (or refuses) it whole.
std::optional<std::string_view> read_call_command(std::string_view text, std::string_view invoke_key);

// The answer to a call as the page's bridge reads it: {"ok":true,"value":JSON} or
// {"ok":false,"error":JSON}, where `json` is one JSON value in UTF-8. Every character beyond ASCII is
// written as a \u escape (a pair of them beyond the Basic Multilingual Plane): the engines on both
// sides then hold the text one byte a character instead of two, which halves the copies a large
// list leaves in them. A byte that is not UTF-8 becomes U+FFFD.
SecretString bridge_answer_envelope(CommandOutcome outcome, std::string_view json);

}  // namespace quillora
