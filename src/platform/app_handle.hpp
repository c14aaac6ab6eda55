#pragma once
// The running desktop application as the rest of the program sees it: the main thread, the
// blocking job pool, events to the pages and the windows by label.
//
// Free of toolkit types, so command handlers and adapters can be tested with a recording double.
// Thread safety: post_to_main, the four spawns and emit_to_all may be called from any thread; the
// window operations only on the main thread (post to it first from elsewhere).

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/user_action.hpp"
#include "platform/window_attributes.hpp"

namespace quillora {

// A failed window operation, with the toolkit's reason for diagnostics only.
struct WindowError {
  std::string reason;
};
using WindowResult = std::expected<void, WindowError>;

class AppHandle {
 public:
  using Task = std::move_only_function<void()>;

  virtual ~AppHandle() = default;

  // Runs `task` on the main thread soon, in posting order. Once the application has stopped, the
  // task is destroyed without running, so a job waiting on it sees a broken promise instead of
  // waiting forever.
  virtual void post_to_main(Task task) = 0;

  // Runs `job` on a worker thread of the blocking pool, which has a fixed number of workers: jobs
  // wait in a queue and start in the order given. A job may block on files, locks and the main
  // thread, but must not wait on the person (use spawn_awaiting_person). Never blocks the caller. An
  // exception leaving `job` is swallowed by the pool: jobs answer their own failures.
  virtual void spawn_blocking(Task job) = 0;

  // As spawn_blocking for a job that waits on the person at the desktop (a native file dialog, a
  // consent prompt), possibly for minutes: it runs apart from the pool, after every such job given
  // before it has ended, so it never holds up the pool's work.
  virtual void spawn_awaiting_person(Task job) = 0;

  // As spawn_blocking for a job that derives a key from a password (a long computation, and in a
  // flood of them a long wait for its turn): it runs apart from the pool, on as many workers as
  // derivations may run at once, so that a flood holds none of the pool's workers. Jobs still queued
  // here when the program ends are destroyed without running.
  virtual void spawn_deriving_key(Task job) = 0;

  // As spawn_blocking for a short job that must take effect at once, whatever waits in the queues
  // (the lock of the vault): it runs apart from every other job, after the urgent jobs given before
  // it. Jobs still queued here when the program ends are run all the same.
  virtual void spawn_urgent(Task job) = 0;

  // Delivers event `event` with the JSON value `payload_json` to every page that listens to it,
  // in every window. Called on the main thread, it is sent on its way before the call returns, so
  // a page hears of it before any input that reaches its window later.
  virtual void emit_to_all(std::string_view event, std::string payload_json) = 0;

  // Window operations, main thread only. Each fails when no window has the label.
  virtual WindowResult create_window(const WindowAttributes& attributes) = 0;  // fails on a label in use
  virtual bool has_window(std::string_view label) const = 0;
  // `action`: the person's action the showing answers, so that the window may take the focus as it
  // maps; none for the program's own doing.
  virtual WindowResult show_window(std::string_view label, UserAction action) = 0;
  virtual WindowResult hide_window(std::string_view label) = 0;
  virtual WindowResult center_window(std::string_view label) = 0;
  // Raises the window and gives it the keyboard focus, as an answer to `action` (see UserAction).
  virtual WindowResult focus_window(std::string_view label, UserAction action) = 0;
  virtual WindowResult destroy_window(std::string_view label) = 0;
  // Hiding a window from screen capture has no equivalent on X11 or Wayland: switching it off
  // succeeds, switching it on fails.
  virtual WindowResult set_content_protection(std::string_view label, bool enabled) = 0;
};

}  // namespace quillora
