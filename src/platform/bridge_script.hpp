#pragma once
// The page side of the bridge, injected at document start into the shell's own pages only.
//
// It defines window.__QUILLORA_BRIDGE__ (invoke, the callback registry for events, the window's
// label) and the flag window.__QUILLORA_DESKTOP__, both read-only. Calls travel through the script
// message handler kScriptMessageHandler with the invoke key of this start; the key stays inside the
// script's closure, out of reach of anything that is not part of the page's own scripts.

#include <string_view>

#include "support/secret_memory.hpp"

namespace quillora {

inline constexpr const char* kScriptMessageHandler = "quillora";

SecretString bridge_user_script(std::string_view invoke_key, std::string_view window_label);

}  // namespace quillora
