#pragma once
// The quick-access window `spotlight` and the global shortcut that brings it up.
//
// Start-up builds the window hidden and centred; Ctrl+Shift+Space centres, shows and focuses it
// and tells the pages with "quillora://spotlight-open", unless the program got to the press late.
// Only the page hides it again.
// Thread safety: main thread only (window operations).

#include <string_view>

#include "platform/app_handle.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/window_attributes.hpp"

namespace quillora {

inline constexpr std::string_view kSpotlightWindowLabel = "spotlight";
inline constexpr std::string_view kSpotlightOpenEvent = "quillora://spotlight-open";

// How the window is built: "Quillora Spotlight", 680 by 420 (at least 520 by 260), fixed size,
// no frame, transparent window and page, kept above other windows, off the taskbar, hidden,
// centred, showing "index.html?window=spotlight".
WindowAttributes spotlight_window_attributes();

// Ctrl+Shift+Space.
Shortcut spotlight_shortcut();

// The global-shortcut handler. Acts only on a press of Ctrl+Shift+Space: centres, shows and
// focuses `spotlight` as the answer to the press `action` (a failing step does not stop the next),
// then emits "quillora://spotlight-open" with null to every page. Does nothing when `spotlight`
// does not exist, or for a press the program got to late (UserAction::reached_late).
void on_spotlight_shortcut(AppHandle& app, const Shortcut& shortcut, ShortcutState state, UserAction action);

}  // namespace quillora
