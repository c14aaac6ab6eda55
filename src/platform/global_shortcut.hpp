#pragma once
// System-wide keyboard shortcuts: a key combination that reaches the program while any other
// program has the focus.
//
// The service is built with one handler, which receives every event of every shortcut registered
// with it, with the shortcut, whether it was pressed or released, and the person's action as the
// display timed it, with the display's time as the handler is called (for a window shown in
// answer, and a press the program got to late, see UserAction); the handler tells its own
// shortcuts apart. The service never makes the display's keyboard wait for the program: a program
// that is slow to answer, or stopped, leaves every other program's keys as they were. Free of toolkit types, so start-up code is tested with a recording double.
// Thread safety: main thread only; the handler is called on the main thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "platform/user_action.hpp"

namespace quillora {

enum ShortcutModifier : std::uint8_t {
  kShortcutControl = 1,
  kShortcutShift = 2,
  kShortcutAlt = 4,
  kShortcutSuper = 8,
};

struct Shortcut {
  std::uint8_t modifiers = 0;  // ShortcutModifier bits
  std::string key;             // the key's name as the toolkit spells it: "space", "k"

  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState : std::uint8_t { Pressed, Released };

// "<Ctrl><Shift>space": the accelerator form of a shortcut.
std::string accelerator_text(const Shortcut& shortcut);

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Shortcut& shortcut, ShortcutState state, UserAction action)>;

  virtual ~GlobalShortcuts() = default;

  // Starts delivering `shortcut`'s events to the handler. On failure (another program holds the
  // combination, or the desktop offers no global shortcuts) the reason, for people to read.
  virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) = 0;
};

}  // namespace quillora
