#include "bootstrap/exit_sequence.hpp"

#include "bootstrap/spotlight_window.hpp"

namespace quillora {

namespace {
constexpr std::string_view kMainWindowLabel = "main";
}  // namespace

ExitSequence::ExitSequence(AppHandle& app, LockOnExit lock_on_exit)
    : app_(app), lock_on_exit_(std::move(lock_on_exit)) {}

void ExitSequence::on_close_requested(std::string_view label) {
  if (label != kMainWindowLabel || closing_) return;
  begin();
}

void ExitSequence::on_session_end() {
  if (closing_) return;
  begin();
  (void)app_.destroy_window(kMainWindowLabel);
}

void ExitSequence::begin() {
  closing_ = true;
  (void)app_.hide_window(kSpotlightWindowLabel);
  // Urgent: the close must not wait for the calls the page queued before it.
  app_.spawn_urgent([&app = app_, lock = lock_on_exit_] {
    try {
      if (lock) lock();
    } catch (...) {
      // A fatal failure inside the lock (the random source, say) leaves the session lock poisoned;
      // the program still has to end, so the last window goes all the same.
    }
    app.post_to_main([&app] { (void)app.destroy_window(kSpotlightWindowLabel); });
  });
}

}  // namespace quillora
