#pragma once
// Global shortcuts on X11 through keybinder-3.0, which grabs the key combination on the root
// window (ignoring Caps Lock and Num Lock). When the keymap changes, the grabs are renewed here
// rather than by keybinder, so that the combination is never free in between. The grab reports
// presses only, so the handler never sees a release. Under a Wayland session without X11 nothing
// can be grabbed and every registration fails with its reason.
//
// The grabs never freeze the keyboard: the display goes on delivering every key while the program
// is still to answer a press (or cannot, stopped in a debugger or stalled), so the desktop's
// keyboard never waits on it. The handler gets the press's display time, with which a window it
// shows may take the focus from whichever program had it, and the display's time as the handler
// is called, which tells a press the program got to late (UserAction::reached_late).
// Thread safety: main thread only, after the toolkit is initialised.

#include <memory>
#include <string>
#include <vector>

#include "platform/global_shortcut.hpp"

typedef struct _GdkKeymap GdkKeymap;
typedef struct _GdkWindow GdkWindow;

namespace quillora {

class KeybinderGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit KeybinderGlobalShortcuts(Handler handler);
  // Releases every grab it made.
  ~KeybinderGlobalShortcuts() override;
  KeybinderGlobalShortcuts(const KeybinderGlobalShortcuts&) = delete;
  KeybinderGlobalShortcuts& operator=(const KeybinderGlobalShortcuts&) = delete;

  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override;

 private:
  struct Binding;
  struct KeyGrab {
    unsigned keycode;
    unsigned modifiers;
    bool operator==(const KeyGrab&) const = default;
  };
  static void on_key(const char* accelerator, void* binding);
  // The key grabs that make `accelerator` on the current keymap.
  static std::vector<KeyGrab> grabs_for(const std::string& accelerator);
  static void on_keys_changed(GdkKeymap* keymap, void* self);
  // Grabs `grabs` on the root window as keybinder does; renews what is held already.
  static void grab(const std::vector<KeyGrab>& grabs);

  Handler handler_;
  // Never shown: the display's time is read from a change to it. Made with the first binding, so
  // only where the display is X11's.
  GdkWindow* clock_window_ = nullptr;
  std::vector<std::unique_ptr<Binding>> bindings_;
  unsigned long keymap_handler_ = 0;
  bool keybinder_handlers_held_ = false;
};

}  // namespace quillora
