#pragma once
// Global shortcuts on X11 through keybinder-3.0, which grabs the key combination on the root
// window (ignoring Caps Lock and Num Lock). The grab reports presses only, so the handler never
// sees a release. Under a Wayland session without X11 nothing can be grabbed and every
// registration fails with its reason.
// Thread safety: main thread only, after the toolkit is initialised.

#include <memory>
#include <vector>

#include "platform/global_shortcut.hpp"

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
  static void on_key(const char* accelerator, void* binding);

  Handler handler_;
  std::vector<std::unique_ptr<Binding>> bindings_;
};

}  // namespace quillora
