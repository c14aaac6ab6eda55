#pragma once
// Hands the memory the allocator keeps free back to the system once the pages have gone quiet.
//
// glibc keeps what a large answer or an unlock freed (the vault file, the decrypted payload, the
// text of a 10,000-credential list) in its arenas for reuse, so the program would stay at its
// highest mark for as long as it runs. A short quiet period after the last answer lets a burst of
// calls finish first and keeps the release (a walk over every arena) off the path of each call.
// Thread safety: main thread only; the release runs from the default GLib main context.

#include <glib.h>

#include <chrono>
#include <functional>

namespace quillora {

class IdleMemoryRelease {
 public:
  // `release` is what runs once the quiet period has passed (by default, malloc_trim).
  explicit IdleMemoryRelease(std::chrono::milliseconds quiet_period, std::function<void()> release = {});
  // A release still waiting is dropped.
  ~IdleMemoryRelease();
  IdleMemoryRelease(const IdleMemoryRelease&) = delete;
  IdleMemoryRelease& operator=(const IdleMemoryRelease&) = delete;

  // An answer went out: a release follows once the quiet period has passed. A release already
  // waiting covers this one too, so a steady stream of calls still releases about once a period.
  void after_answer();

 private:
  static gboolean on_quiet(gpointer self);

  std::chrono::milliseconds quiet_period_;
  std::function<void()> release_;
  guint timer_ = 0;
};

}  // namespace quillora
