/*
 * Checks the attributes the spotlight window is built with and the answer to the keyboard shortcut
 * that opens it. The shortcut tests call on_spotlight_shortcut with a StartupAppHandle, which
 * opens no real window but writes window operations and emitted events to a log as text. The log
 * is compared whole and in order, so an extra, missing or swapped step fails. A test that expects
 * an answer first calls add_window, because the handle answers has_window from its own set of
 * labels.
 */
#include "bootstrap/spotlight_window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "bootstrap/startup_app_handle.hpp"

namespace quillora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StartupAppHandle;

// Compares the fields with literals, so a change in spotlight_window_attributes needs the same
// change here. The label is the one the shortcut tests register and expect in the log.
TEST(SpotlightWindow, IsBuiltHiddenFramelessTransparentAboveOthersAndOffTheTaskbar) {
  const auto window = spotlight_window_attributes();
  EXPECT_EQ(window.label, "spotlight");
  EXPECT_EQ(window.page, "index.html?window=spotlight");
  EXPECT_EQ(window.title, "Quillora Spotlight");
  EXPECT_EQ(window.width, 680);
  EXPECT_EQ(window.height, 420);
  EXPECT_EQ(window.min_width, 520);
  EXPECT_EQ(window.min_height, 260);
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.transparent);
  EXPECT_EQ(window.background.alpha, 0) << "the page's background must be transparent too";
  EXPECT_TRUE(window.always_on_top);
  EXPECT_TRUE(window.skip_taskbar);
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.centered);
  EXPECT_FALSE(window.reveal_fallback.has_value()) << "only the shortcut shows it";
}

TEST(SpotlightShortcut, IsControlShiftSpace) {
  EXPECT_EQ(accelerator_text(spotlight_shortcut()), "<Ctrl><Shift>space");
}

// The time must not be 0: the handle adds " at 4242" to a log entry only for a nonzero
// display_time, and the tests use that to see the press's time handed on.
constexpr UserAction kPress{.display_time = 4242};

TEST(SpotlightShortcut, APressCentresShowsFocusesWithThePressTimeThenTellsThePages) {
  StartupAppHandle app;
  app.add_window("spotlight");
  on_spotlight_shortcut(app, spotlight_shortcut(), ShortcutState::Pressed, kPress);
  EXPECT_THAT(app.log(), ElementsAre("center spotlight", "show spotlight at 4242", "focus spotlight at 4242",
                                     "emit quillora://spotlight-open null"));

  // Pressed again while shown (another program may have taken the focus meanwhile): focused with
  // the new press's time, and told again; the handler never hides it.
  app.clear_log();
  on_spotlight_shortcut(app, spotlight_shortcut(), ShortcutState::Pressed, UserAction{.display_time = 5000});
  EXPECT_THAT(app.log(), ElementsAre("center spotlight", "show spotlight at 5000", "focus spotlight at 5000",
                                     "emit quillora://spotlight-open null"));
}

TEST(SpotlightShortcut, APressTheProgramGotToASecondOrMoreAfterItIsLetGo) {
  struct Case {
    UserAction press;
    bool answered;
  };
  // The age of a press is reached_time minus display_time in milliseconds: 5241 - 4242 = 999 is
  // still answered, 5242 - 4242 = 1000 is not. In the last case the 32-bit clock has wrapped, and
  // 0x300 - 0xFFFFFE00 gives 0x500, or 1280, so it is too old although its reached_time is the
  // smaller number.
  const Case cases[] = {
      {{.display_time = 4242, .reached_time = 4242}, true},
      {{.display_time = 4242, .reached_time = 5241}, true},
      {{.display_time = 4242, .reached_time = 5242}, false},
      {{.display_time = 4242, .reached_time = 7242}, false},
      {{.display_time = 0xFFFFFE00u, .reached_time = 0x00000300u}, false},  // across the clock's wrap
  };
  for (const auto& c : cases) {
    StartupAppHandle app;
    app.add_window("spotlight");
    on_spotlight_shortcut(app, spotlight_shortcut(), ShortcutState::Pressed, c.press);
    const auto at = " at " + std::to_string(c.press.display_time);
    if (c.answered) {
      EXPECT_THAT(app.log(), ElementsAre("center spotlight", "show spotlight" + at, "focus spotlight" + at,
                                         "emit quillora://spotlight-open null"))
          << c.press.reached_time;
    } else {
      // Nothing shown, focused or told: quick search stays as it was, hidden or without the focus.
      EXPECT_THAT(app.log(), IsEmpty()) << c.press.reached_time;
    }
  }
}

// The handle records an operation before it returns the failure, so the failed step is in the log
// too and the expected entries are the same as for a press where everything succeeds.
TEST(SpotlightShortcut, AFailingStepDoesNotStopTheNext) {
  for (const std::string step : {"center", "show", "focus"}) {
    StartupAppHandle app;
    app.add_window("spotlight");
    app.fail(step);
    on_spotlight_shortcut(app, spotlight_shortcut(), ShortcutState::Pressed, kPress);
    EXPECT_THAT(app.log(), ElementsAre("center spotlight", "show spotlight at 4242", "focus spotlight at 4242",
                                       "emit quillora://spotlight-open null"))
        << step;
  }
}

TEST(SpotlightShortcut, IgnoresReleasesOtherShortcutsAndAMissingWindow) {
  StartupAppHandle app;
  app.add_window("spotlight");
  on_spotlight_shortcut(app, spotlight_shortcut(), ShortcutState::Released, kPress);
  // Each of these differs from the real shortcut in one point: Shift missing, another key, then
  // Alt added. The last shows that the modifiers must match exactly, not merely include Control
  // and Shift.
  on_spotlight_shortcut(app, Shortcut{.modifiers = kShortcutControl, .key = "space"}, ShortcutState::Pressed, kPress);
  on_spotlight_shortcut(app, Shortcut{.modifiers = kShortcutControl | kShortcutShift, .key = "k"},
                        ShortcutState::Pressed, kPress);
  on_spotlight_shortcut(app, Shortcut{.modifiers = kShortcutControl | kShortcutShift | kShortcutAlt, .key = "space"},
                        ShortcutState::Pressed, kPress);
  EXPECT_THAT(app.log(), IsEmpty());

  // The handle logs an operation even for a label it does not know, so an empty log means the
  // handler attempted nothing at all without the window.
  StartupAppHandle without_spotlight;
  on_spotlight_shortcut(without_spotlight, spotlight_shortcut(), ShortcutState::Pressed, kPress);
  EXPECT_THAT(without_spotlight.log(), IsEmpty());
}

}  // namespace
}  // namespace quillora
