#pragma once
// The two commands the dispatcher runs itself, on the main thread: hiding the quick-access window
// and the main window's screen-capture protection. Both fail only with WINDOW_PROTECTION_FAILURE.
//
// Thread safety: run on the main thread by the dispatcher.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void hide_spotlight_window(CommandRoad& call);
void set_window_content_protection(CommandRoad& call);

}  // namespace quillora::commands
