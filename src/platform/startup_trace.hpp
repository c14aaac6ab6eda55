#pragma once

#include <string_view>

namespace quillora {

// Marks a step of the program's start with the milliseconds since the process began, one line on
// the error stream ("quillora-startup:   812.4 ms since start: main window made"), written only
// when G_MESSAGES_DEBUG names the domain "quillora-startup" (or "all"), as for GLib's debug
// messages: a slow start can be taken apart on a user's machine without a special build. Carries
// step names only, never data. Any thread.
void trace_startup_step(std::string_view step);

}  // namespace quillora
