// The global shortcut on a private X display, with another program on the same display that
// changes the keymap (as a switch to a second or a virtual keyboard does) and meanwhile tries to
// take the same key combination: the shortcut stays the program's own throughout, and a press
// still reaches the handler afterwards.
#include "platform/keybinder_global_shortcuts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "infrastructure/main_thread/gtk_display_session.hpp"

// Last: Xlib's macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quillora {
namespace {

using testing::GtkDisplaySession;

Display* g_other = nullptr;
bool g_refused = false;
XErrorHandler g_previous_handler = nullptr;

// The other program's refusals are counted here; the toolkit's own errors go on to its handler.
int note_refusal(Display* display, XErrorEvent* error) {
  if (display != g_other) return g_previous_handler(display, error);
  if (error->error_code == BadAccess) g_refused = true;
  return 0;
}

TEST(KeybinderGlobalShortcutsTest, AKeymapChangeNeverLeavesTheCombinationFreeAndPressesStillArrive) {
  std::string why;
  GtkDisplaySession* session = GtkDisplaySession::get(why);
  ASSERT_NE(session, nullptr) << why;
  const Shortcut wanted{.modifiers = kShortcutControl | kShortcutShift, .key = "space"};
  std::atomic<int> presses{0};
  std::unique_ptr<KeybinderGlobalShortcuts> shortcuts;
  bool registered = false;
  session->run([&] {
    shortcuts = std::make_unique<KeybinderGlobalShortcuts>([&](const Shortcut& shortcut, ShortcutState) {
      if (shortcut == wanted) ++presses;
    });
    registered = shortcuts->register_shortcut(wanted).has_value();
  });
  ASSERT_TRUE(registered);

  g_other = XOpenDisplay(nullptr);
  ASSERT_NE(g_other, nullptr);
  g_previous_handler = XSetErrorHandler(note_refusal);
  const Window root = DefaultRootWindow(g_other);
  const auto space = XKeysymToKeycode(g_other, XK_space);
  int first_keycode = 0;
  int last_keycode = 0;
  XDisplayKeycodes(g_other, &first_keycode, &last_keycode);
  int keysyms_per_keycode = 0;
  KeySym* spare = XGetKeyboardMapping(g_other, static_cast<KeyCode>(last_keycode), 1, &keysyms_per_keycode);
  const KeySym spare_before = spare[0];
  XFree(spare);

  int free_moments = 0;
  for (int change = 0; change < 40; ++change) {
    KeySym sym = change % 2 == 0 ? XK_F35 : spare_before;
    XChangeKeyboardMapping(g_other, last_keycode, 1, &sym, 1);
    XSync(g_other, False);
    // The program renews its grabs while this runs: every attempt must be refused.
    for (int attempt = 0; attempt < 60; ++attempt) {
      g_refused = false;
      XGrabKey(g_other, space, ControlMask | ShiftMask, root, False, GrabModeAsync, GrabModeAsync);
      XSync(g_other, False);
      if (!g_refused) {
        ++free_moments;
        XUngrabKey(g_other, space, ControlMask | ShiftMask, root);
        XSync(g_other, False);
      }
    }
  }
  XSetErrorHandler(g_previous_handler);
  XCloseDisplay(g_other);
  g_other = nullptr;
  EXPECT_EQ(free_moments, 0) << "times another program could take Ctrl+Shift+Space";

  // A press as a person makes it, through the display's test keyboard.
  ASSERT_EQ(std::system("xdotool key ctrl+shift+space"), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (presses.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(presses.load(), 1);
  session->run([&] { shortcuts.reset(); });
}

}  // namespace
}  // namespace quillora
