#include "platform/keybinder_global_shortcuts.hpp"

#include <keybinder.h>

namespace quillora {

struct KeybinderGlobalShortcuts::Binding {
  KeybinderGlobalShortcuts* owner;
  Shortcut shortcut;
  std::string accelerator;
};

void KeybinderGlobalShortcuts::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  binding->owner->handler_(binding->shortcut, ShortcutState::Pressed);
}

KeybinderGlobalShortcuts::KeybinderGlobalShortcuts(Handler handler) : handler_(std::move(handler)) {
  // Safe to call more than once; it only installs the root-window event filter the first time.
  keybinder_init();
}

KeybinderGlobalShortcuts::~KeybinderGlobalShortcuts() {
  for (const auto& binding : bindings_) keybinder_unbind(binding->accelerator.c_str(), on_key);
}

std::expected<void, std::string> KeybinderGlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  if (!keybinder_supported()) {
    return std::unexpected(std::string("this desktop offers no global shortcuts to programs (an X11 display is needed)"));
  }
  auto binding = std::make_unique<Binding>(Binding{this, shortcut, accelerator_text(shortcut)});
  // keybinder logs its own warning when the grab fails; the caller reports the failure instead.
  const guint quiet = g_log_set_handler(
      nullptr, G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  const bool bound = keybinder_bind(binding->accelerator.c_str(), on_key, binding.get());
  g_log_remove_handler(nullptr, quiet);
  if (!bound) {
    return std::unexpected("the key combination " + binding->accelerator +
                           " is already taken by another program or refused by the display");
  }
  bindings_.push_back(std::move(binding));
  return {};
}

}  // namespace quillora
