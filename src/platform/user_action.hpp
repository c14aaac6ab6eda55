#pragma once
// A person's action that the program answers by showing or focusing a window (a key press of a
// global shortcut), as the display timed it.
//
// Window managers give the focus to a window only for an action later than the person's latest in
// the window that has it, and the display itself refuses a focus request timed before its last
// change of focus: a window shown for a press is shown and focused with the press's time, not with
// the time of the last event the program's own windows received, which is older than anything the
// person has done in another program since.
//
// Neither can tell an action the program reached late from one it reached at once: a person who
// saw nothing happen goes on typing in the window they were in, and that window's latest action
// may still be older than the press. Only the program knows when it got to the action.

#include <cstdint>

namespace quillora {

// From this long after the action (by the display's clock) the program has reached it late.
inline constexpr std::uint32_t kLateActionMs = 1000;

struct UserAction {
  // The display's clock at the action (X11 server time, in milliseconds, wrapping); 0 when no action
  // of the person's is known, and then the window manager judges by the program's latest event.
  std::uint32_t display_time = 0;
  // The display's clock when the program got to the action (its handler ran); 0 when not measured.
  std::uint32_t reached_time = 0;

  // Whether the program got to the action kLateActionMs or more after the person made it. The clock
  // wraps after about 49.7 days: the times are compared as the display compares them, by the sign
  // of their 32-bit difference, so a reach that reads as earlier than the action is not late.
  // False when either time is unknown.
  constexpr bool reached_late() const {
    if (display_time == 0 || reached_time == 0) return false;
    const auto elapsed = static_cast<std::int32_t>(reached_time - display_time);
    return elapsed >= static_cast<std::int32_t>(kLateActionMs);
  }

  bool operator==(const UserAction&) const = default;
};

}  // namespace quillora
