// The global shortcut on a private X display, with another program on the same display that
// changes the keymap (as a switch to a second or a virtual keyboard does) and meanwhile tries to
// take the same key combination: the shortcut stays the program's own throughout, and a press
// still reaches the handler afterwards; and a press carries the display's time when the handler
// got it, which tells a press the program read late from one read at once.
#include "platform/keybinder_global_shortcuts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display_leak_suppressions.hpp"
#include "infrastructure/main_thread/gtk_display_session.hpp"

// XCB answers each request's error to the request itself: the toolkit's thread, which sets the
// process's one Xlib error handler while it grabs, cannot take the refusal away from the check.
#include <xcb/xcb.h>

// keybinder opens a display connection of its own once, to ask about the keyboard extension, and
// never closes it; the X libraries are built without frame pointers, so the blocks of that
// connection are told apart only by the library that made them.
extern "C" const char* __lsan_default_suppressions() {
  return QUILLORA_DISPLAY_LEAK_SUPPRESSIONS "leak:libX11.so\nleak:libxcb.so\n";
}

namespace quillora {
namespace {

using testing::GtkDisplaySession;

constexpr std::uint32_t kSpaceKeysym = 0x20;
constexpr std::uint32_t kF35Keysym = 0xffe0;
constexpr std::uint8_t kBadAccess = 10;

// The key code that gives `keysym` without a modifier, on the display's current keymap.
xcb_keycode_t keycode_of(xcb_connection_t* connection, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto* map = xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
  xcb_keycode_t found = 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  for (int code = 0; code < count && found == 0; ++code) {
    if (syms[code * map->keysyms_per_keycode] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + code);
  }
  free(map);
  return found;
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
    shortcuts = std::make_unique<KeybinderGlobalShortcuts>([&](const Shortcut& shortcut, ShortcutState, UserAction) {
      if (shortcut == wanted) ++presses;
    });
    registered = shortcuts->register_shortcut(wanted).has_value();
  });
  ASSERT_TRUE(registered);

  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  const xcb_setup_t* setup = xcb_get_setup(other);
  const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  const xcb_keycode_t space = keycode_of(other, kSpaceKeysym);
  ASSERT_NE(space, 0);
  const xcb_keycode_t spare = setup->max_keycode;
  auto* spare_map = xcb_get_keyboard_mapping_reply(other, xcb_get_keyboard_mapping(other, spare, 1), nullptr);
  const std::uint8_t per_keycode = spare_map->keysyms_per_keycode;
  std::vector<xcb_keysym_t> spare_before(xcb_get_keyboard_mapping_keysyms(spare_map),
                                         xcb_get_keyboard_mapping_keysyms(spare_map) + per_keycode);
  free(spare_map);
  std::vector<xcb_keysym_t> f35(per_keycode, 0);
  f35[0] = kF35Keysym;
  const auto modifiers = static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);

  int free_moments = 0;
  for (int change = 0; change < 40; ++change) {
    const auto& syms = change % 2 == 0 ? f35 : spare_before;
    free(xcb_request_check(other, xcb_change_keyboard_mapping_checked(other, 1, spare, per_keycode, syms.data())));
    // The program renews its grabs while this runs: every attempt must be refused.
    for (int attempt = 0; attempt < 60; ++attempt) {
      xcb_generic_error_t* error = xcb_request_check(
          other, xcb_grab_key_checked(other, 0, root, modifiers, space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      if (error == nullptr) {
        ++free_moments;
        free(xcb_request_check(other, xcb_ungrab_key_checked(other, space, root, modifiers)));
      } else {
        EXPECT_EQ(error->error_code, kBadAccess);
        free(error);
      }
    }
  }
  xcb_disconnect(other);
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

// The presses the handler got, kept from the toolkit's thread; `wait_for` waits for the count-th.
class PressLog {
 public:
  void add(UserAction press) {
    std::lock_guard lock(mutex_);
    presses_.push_back(press);
    added_.notify_all();
  }
  std::optional<UserAction> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!added_.wait_for(lock, std::chrono::seconds(20), [&] { return presses_.size() >= count; })) return std::nullopt;
    return presses_[count - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<UserAction> presses_;
};

TEST(KeybinderGlobalShortcutsTest, APressCarriesTheDisplaysTimeWhenItsHandlerRunsSoALateOneIsToldApart) {
  std::string why;
  GtkDisplaySession* session = GtkDisplaySession::get(why);
  ASSERT_NE(session, nullptr) << why;
  PressLog log;
  std::unique_ptr<KeybinderGlobalShortcuts> shortcuts;
  bool registered = false;
  session->run([&] {
    shortcuts = std::make_unique<KeybinderGlobalShortcuts>([&](const Shortcut&, ShortcutState, UserAction press) {
      log.add(press);
    });
    registered = shortcuts->register_shortcut(Shortcut{.modifiers = kShortcutControl | kShortcutShift, .key = "space"})
                     .has_value();
  });
  ASSERT_TRUE(registered);

  // Read at once.
  ASSERT_EQ(std::system("xdotool key ctrl+shift+space"), 0);
  const auto at_once = log.wait_for(1);
  ASSERT_TRUE(at_once.has_value());
  EXPECT_NE(at_once->display_time, 0u);
  EXPECT_GE(static_cast<std::int32_t>(at_once->reached_time - at_once->display_time), 0) << "reached before the press";

  // Read only once the toolkit's thread, held from before the press, goes on two seconds after it:
  // the program stalled.
  std::promise<void> holding;
  std::promise<void> released;
  session->post([&holding, on = released.get_future()]() mutable {
    holding.set_value();
    on.wait();
  });
  holding.get_future().wait();
  ASSERT_EQ(std::system("xdotool key ctrl+shift+space"), 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  released.set_value();
  const auto late = log.wait_for(2);
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(late->reached_late()) << "pressed at " << late->display_time << ", reached at " << late->reached_time;
  EXPECT_FALSE(at_once->reached_late()) << "pressed at " << at_once->display_time << ", reached at "
                                        << at_once->reached_time;
  session->run([&] { shortcuts.reset(); });
}

}  // namespace
}  // namespace quillora
