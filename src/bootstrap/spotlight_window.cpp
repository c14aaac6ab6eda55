#include "bootstrap/spotlight_window.hpp"

#include <string>

#include "platform/startup_trace.hpp"

namespace quillora {

WindowAttributes spotlight_window_attributes() {
  WindowAttributes window;
  window.label = std::string(kSpotlightWindowLabel);
  window.page = "index.html?window=spotlight";
  window.title = "Quillora Spotlight";
  window.width = 680;
  window.height = 420;
  window.min_width = 520;
  window.min_height = 260;
  window.resizable = false;
  window.decorations = false;
  window.transparent = true;
  // A clear page background, so the page's own rounded panel is all that shows.
  window.background = RgbaColor{0, 0, 0, 0};
  window.always_on_top = true;
  window.skip_taskbar = true;
  window.visible = false;
  window.centered = true;
  // Hidden until the shortcut asks: the window has no page-driven reveal.
  window.reveal_fallback = std::nullopt;
  return window;
}

Shortcut spotlight_shortcut() { return Shortcut{.modifiers = kShortcutControl | kShortcutShift, .key = "space"}; }

void on_spotlight_shortcut(AppHandle& app, const Shortcut& shortcut, ShortcutState state, UserAction action) {
  static const Shortcut expected = spotlight_shortcut();
  if (shortcut != expected || state != ShortcutState::Pressed) return;
  if (!app.has_window(kSpotlightWindowLabel)) return;
  // A press the program got to late was made while it could not answer: nothing showed, and the
  // person went on in the window they were in. Quick search taking the focus now would take every
  // later key from there (an Enter meant for a terminal would copy a password), and shown without
  // the focus it would only cover that window with the vault's names: the press is let go.
  if (action.reached_late()) {
    trace_startup_step("spotlight: a press reached late let go");
    return;
  }
  // Each step is worth trying even when the one before failed; none is reported.
  (void)app.center_window(kSpotlightWindowLabel);
  // With the press's time, whatever window had the focus: the window manager judges the focus by it.
  (void)app.show_window(kSpotlightWindowLabel, action);
  (void)app.focus_window(kSpotlightWindowLabel, action);
  app.emit_to_all(kSpotlightOpenEvent, "null");
}

}  // namespace quillora
