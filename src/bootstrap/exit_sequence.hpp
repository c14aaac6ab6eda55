#pragma once
// The program's one way out: the close of the `main` window, and the end of the desktop session
// (SIGTERM, SIGINT, SIGHUP), which takes the same path.
//
// The vault is locked by an urgent job (AppHandle::spawn_urgent), ahead of every call still queued,
// never on the main thread: a command's job may hold the session lock while it waits for the main
// thread, and a main thread waiting for that lock would never serve it. While the lock job runs,
// the main loop keeps serving; when it has finished, `spotlight` is destroyed, which takes the last
// window and so ends the main loop and the program.
//
// The sequence runs once. `spotlight` is hidden as soon as it starts, and the shortcut must not
// bring it back (closing() tells).
// Thread safety: main thread only.

#include <functional>
#include <string_view>

#include "platform/app_handle.hpp"

namespace quillora {

class ExitSequence {
 public:
  // Locks the vault for good: stops the watcher, backs up and wipes an open session, and clears a
  // copied secret from the clipboard. May block (session lock, file I/O, the clipboard through the
  // main thread); never called on the main thread.
  using LockOnExit = std::function<void()>;

  ExitSequence(AppHandle& app, LockOnExit lock_on_exit);
  ExitSequence(const ExitSequence&) = delete;
  ExitSequence& operator=(const ExitSequence&) = delete;

  // The shell's close-requested hook. A request for `main` starts the sequence, and the window
  // closes at once; requests for other windows, and repeated ones, change nothing.
  void on_close_requested(std::string_view label);

  // The desktop session ends: the sequence starts as if `main` had been asked to close, and the
  // program closes `main` itself. Ignored once the sequence has started.
  void on_session_end();

  bool closing() const noexcept { return closing_; }

 private:
  void begin();

  AppHandle& app_;
  LockOnExit lock_on_exit_;
  bool closing_ = false;
};

}  // namespace quillora
