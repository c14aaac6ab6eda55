#include "platform/keybinder_global_shortcuts.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <algorithm>

namespace quillora {

namespace {

// Caps Lock and Num Lock, in every combination: a shortcut works whichever of them is on.
constexpr unsigned kIgnorableModifiers[] = {0, GDK_MOD2_MASK, GDK_LOCK_MASK, GDK_MOD2_MASK | GDK_LOCK_MASK};
// The display's eight modifiers; GDK's bits above them name no key state the display knows.
constexpr unsigned kDisplayModifiers = 0xFFU;

GdkKeymap* default_keymap() { return gdk_keymap_get_for_display(gdk_display_get_default()); }

// keybinder's handlers of "keys-changed" are the keymap's handlers connected without user data.
constexpr auto kUnownedHandlers = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);

guint keys_changed_signal() { return g_signal_lookup("keys-changed", GDK_TYPE_KEYMAP); }

bool has_unowned_keymap_handler() {
  return g_signal_handler_find(default_keymap(), kUnownedHandlers, keys_changed_signal(), 0, nullptr, nullptr,
                               nullptr) != 0;
}

guint block_unowned_keymap_handlers(bool block) {
  const auto change = block ? g_signal_handlers_block_matched : g_signal_handlers_unblock_matched;
  return change(default_keymap(), kUnownedHandlers, keys_changed_signal(), 0, nullptr, nullptr, nullptr);
}

}  // namespace

struct KeybinderGlobalShortcuts::Binding {
  KeybinderGlobalShortcuts* owner;
  Shortcut shortcut;
  std::string accelerator;
  std::vector<KeyGrab> grabs;  // what the root window holds for it now
};

void KeybinderGlobalShortcuts::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  // The press waited in the display's queue for as long as this program did not read it (stalled,
  // stopped, swapping): how long shows only against the display's clock now.
  const UserAction press{.display_time = keybinder_get_current_event_time(),
                         .reached_time = gdk_x11_get_server_time(binding->owner->clock_window_)};
  binding->owner->handler_(binding->shortcut, ShortcutState::Pressed, press);
}

std::vector<KeybinderGlobalShortcuts::KeyGrab> KeybinderGlobalShortcuts::grabs_for(const std::string& accelerator) {
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
  gdk_keymap_map_virtual_modifiers(default_keymap(), &modifiers);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  std::vector<KeyGrab> grabs;
  if (keyval == 0 || !gdk_keymap_get_entries_for_keyval(default_keymap(), keyval, &keys, &count)) return grabs;
  for (gint i = 0; i < count; ++i) {
    // As keybinder grabs: the first layout only, and the key as it comes without a level modifier.
    if (keys[i].group != 0 || keys[i].level != 0) continue;
    for (const unsigned ignorable : kIgnorableModifiers) {
      grabs.push_back(KeyGrab{keys[i].keycode, (static_cast<unsigned>(modifiers) & kDisplayModifiers) | ignorable});
    }
  }
  g_free(keys);
  return grabs;
}

void KeybinderGlobalShortcuts::grab(const std::vector<KeyGrab>& grabs) {
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  gdk_x11_display_error_trap_push(display);
  // Grabbing what this program already holds only renews it: the keys that stay never go free. Both
  // modes asynchronous: a synchronous keyboard would stop every key of the display at each press
  // until this program let it go.
  for (const auto& key : grabs) XGrabKey(xdisplay, key.keycode, key.modifiers, root, False, GrabModeAsync, GrabModeAsync);
  gdk_x11_display_error_trap_pop_ignored(display);
}

KeybinderGlobalShortcuts::KeybinderGlobalShortcuts(Handler handler) : handler_(std::move(handler)) {
  // On a keymap change keybinder releases every grab and then makes it again, a few round trips
  // apart. A press that reaches the display between the two goes to the focused window instead,
  // and the first keyboard event after a switch of keyboards (a second keyboard, a virtual one)
  // changes the keymap: the shortcut pressed on it was lost. Its handler is held back here, and
  // on_keys_changed grabs the new keys before it lets go of any old one. Only when no other
  // handler without user data was there before can keybinder's be told apart.
  const bool others_before = has_unowned_keymap_handler();
  keybinder_init();
  if (!others_before) {
    keybinder_handlers_held_ = block_unowned_keymap_handlers(true) > 0;
    keymap_handler_ = g_signal_connect(default_keymap(), "keys-changed", G_CALLBACK(on_keys_changed), this);
  }
}

KeybinderGlobalShortcuts::~KeybinderGlobalShortcuts() {
  if (keymap_handler_ != 0) g_signal_handler_disconnect(default_keymap(), keymap_handler_);
  if (keybinder_handlers_held_) block_unowned_keymap_handlers(false);
  for (const auto& binding : bindings_) keybinder_unbind(binding->accelerator.c_str(), on_key);
  if (clock_window_ != nullptr) gdk_window_destroy(clock_window_);
}

void KeybinderGlobalShortcuts::on_keys_changed(GdkKeymap*, void* self) {
  auto* shortcuts = static_cast<KeybinderGlobalShortcuts*>(self);
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  for (const auto& binding : shortcuts->bindings_) {
    auto grabs = grabs_for(binding->accelerator);
    // A change elsewhere in the keymap (the usual case: a keyboard with the same layout) leaves
    // every grab as it was: the display keeps them.
    if (grabs == binding->grabs) continue;
    grab(grabs);
    gdk_x11_display_error_trap_push(display);
    for (const auto& old : binding->grabs) {
      if (std::find(grabs.begin(), grabs.end(), old) == grabs.end()) XUngrabKey(xdisplay, old.keycode, old.modifiers, root);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    binding->grabs = std::move(grabs);
  }
}

std::expected<void, std::string> KeybinderGlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  if (!keybinder_supported()) {
    return std::unexpected(std::string("this desktop offers no global shortcuts to programs (an X11 display is needed)"));
  }
  auto binding = std::make_unique<Binding>(Binding{this, shortcut, accelerator_text(shortcut), {}});
  // keybinder logs its own warning when the grab fails; the caller reports the failure instead.
  const guint quiet = g_log_set_handler(
      nullptr, G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  const bool bound = keybinder_bind(binding->accelerator.c_str(), on_key, binding.get());
  g_log_remove_handler(nullptr, quiet);
  if (!bound) {
    return std::unexpected("the key combination " + binding->accelerator +
                           " is already taken by another program or refused by the display");
  }
  binding->grabs = grabs_for(binding->accelerator);
  bindings_.push_back(std::move(binding));
  if (clock_window_ == nullptr) {
    // The display tells its time only in the answer to a change it makes: the change of a property
    // of a window that asks to hear of it. One of the program's own, never shown, so nothing else
    // hears.
    GdkWindowAttr clock{};
    clock.window_type = GDK_WINDOW_TEMP;
    clock.wclass = GDK_INPUT_ONLY;
    clock.x = -1;
    clock.y = -1;
    clock.width = 1;
    clock.height = 1;
    clock.event_mask = GDK_PROPERTY_CHANGE_MASK;
    clock.override_redirect = TRUE;
    clock_window_ = gdk_window_new(gdk_get_default_root_window(), &clock, GDK_WA_X | GDK_WA_Y | GDK_WA_NOREDIR);
  }
  return {};
}

}  // namespace quillora
