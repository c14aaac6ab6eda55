#pragma once
// Global shortcuts on X11 through keybinder-3.0, which grabs the key combination on the root
// window (ignoring Caps Lock and Num Lock). When the keymap changes, the grabs are renewed here
// rather than by keybinder, so that the combination is never free in between. The grab reports
// presses only, so the handler never sees a release. Under a Wayland session without X11 nothing
// can be grabbed and every registration fails with its reason.
//
// A press holds the keyboard still until the handler has run: the display keeps the keys typed
// meanwhile and delivers them only then, so a window the handler shows and focuses receives what
// is typed from the moment the shortcut is pressed, not only what comes after its focus arrives.
// Thread safety: main thread only, after the toolkit is initialised.

#include <memory>
#include <string>
#include <vector>

#include "platform/global_shortcut.hpp"

typedef struct _GdkKeymap GdkKeymap;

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
  // Sees each event of the root window before keybinder does: a press of a grabbed combination lets
  // the keyboard go again once the press has been handled.
  struct RootFilter;
  // Grabs `grabs` on the root window, the keyboard held at each press; renews what is held already.
  static void grab(const std::vector<KeyGrab>& grabs);
  // Whether a press of `keycode` with the modifiers `state` is one of the combinations grabbed here.
  bool grabs(unsigned keycode, unsigned state) const;

  Handler handler_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  unsigned long keymap_handler_ = 0;
  bool keybinder_handlers_held_ = false;
  // The keyboard is held by a press, until RootFilter::on_press_handled lets it go.
  unsigned release_source_ = 0;
  bool root_filter_added_ = false;
};

}  // namespace quillora
