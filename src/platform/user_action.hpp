#pragma once
// A person's action that the program answers by showing or focusing a window (a key press of a
// global shortcut), as the display timed it.
//
// Window managers give the focus to a window only for an action later than the person's latest in
// the window that has it, and the display itself refuses a focus request timed before its last
// change of focus: a window shown for a press is shown and focused with the press's time, not with
// the time of the last event the program's own windows received, which is older than anything the
// person has done in another program since.

#include <cstdint>

namespace quillora {

struct UserAction {
  // The display's clock at the action (X11 server time, in milliseconds, wrapping); 0 when no action
  // of the person's is known, and then the window manager judges by the program's latest event.
  std::uint32_t display_time = 0;

  bool operator==(const UserAction&) const = default;
};

}  // namespace quillora
