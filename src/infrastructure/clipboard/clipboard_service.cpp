#include "infrastructure/clipboard/clipboard_service.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "infrastructure/clipboard/gtk_clipboard_access.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/vector_registers.hpp"

namespace quillora {
namespace {

using Clock = std::chrono::steady_clock;

// The newest copy_with_ttl, while its clearing is due.
struct PendingCopy {
  std::shared_ptr<ClipboardAccess> access;  // the clipboard it was written to
  Clock::time_point due;
  SecretString text;
};

struct ClipboardState {
  PoisonableMutex lock;
  std::optional<PendingCopy> pending;  // guarded by `lock`

  // The timer's schedule, under a mutex of its own that is taken after `lock`, never before it.
  std::mutex schedule_mutex;
  std::condition_variable schedule_changed;
  std::optional<Clock::time_point> wake_at;  // the pending copy's time, while one waits
  bool timer_running = false;
};

// Never destroyed: the timer may wake while the process ends.
ClipboardState& clipboard_state() {
  static ClipboardState* state = new ClipboardState();
  return *state;
}

AppError clipboard_failure() { return AppError(AppErrorKind::ClipboardFailure); }

// A time-to-live beyond any reasonable wait is cut down rather than overflowing the clock.
Clock::duration time_to_live(ClipboardTtl ttl) {
  constexpr std::uint64_t kMaxSeconds = 100ULL * 365 * 24 * 3600;
  const auto seconds = static_cast<std::int64_t>(std::min(ttl.seconds, kMaxSeconds));
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) + std::chrono::nanoseconds(ttl.nanos));
}

// How the clipboard can be reached: from a job, through the running main loop; or on the main
// thread after its loop has ended, when only what the program itself owns can be cleared.
enum class Reach : std::uint8_t { ThroughMainLoop, EndedMainLoop };

// The one clearing rule, for the timer, the end of a session and the end of the program: the
// pending copy leaves the clipboard when the program still owns it, or when another program holds
// exactly the same bytes (still our secret); anything else on it was copied since and stays. The
// pending copy's text is wiped on every path. REQUIRES: state.lock.
void clear_pending(ClipboardState& state, bool poisoned, Reach reach) {
  const std::optional<PendingCopy> pending = std::exchange(state.pending, std::nullopt);
  if (!pending || poisoned) return;
  ClipboardAccess& access = *pending->access;
  if (reach == Reach::EndedMainLoop) {
    (void)access.clear_if_owned_on_main_thread();
    return;
  }
  if (access.clear_if_owned()) return;
  const std::optional<SecretString> current = access.read_text();
  if (current && equal_constant_time(current->view(), pending->text.view())) (void)access.clear();
}

// The timer: clears the pending copy once its time has come, and ends when no copy is pending.
void run_timer() {
  ClipboardState& state = clipboard_state();
  for (;;) {
    {
      std::unique_lock schedule(state.schedule_mutex);
      for (;;) {
        if (!state.wake_at) {
          state.timer_running = false;
          return;
        }
        if (Clock::now() >= *state.wake_at) break;
        state.schedule_changed.wait_until(schedule, *state.wake_at);
      }
      state.wake_at.reset();
    }
    auto guard = state.lock.lock();
    if (!state.pending) continue;
    if (Clock::now() >= state.pending->due) {
      clear_pending(state, guard.poisoned(), Reach::ThroughMainLoop);
      // It compared the copied secret with what the clipboard held, and may wait for the next copy.
      clear_vector_registers();
      continue;
    }
    // Copies may hand in their times out of order: the pending copy's own time is the one to keep.
    std::lock_guard schedule(state.schedule_mutex);
    if (!state.wake_at || *state.wake_at > state.pending->due) state.wake_at = state.pending->due;
  }
}

// Makes the timer wake at `due` at the latest, starting it when it is not running. Called after the
// copy is pending, without the clipboard lock: a thread that cannot be started must not poison it.
// Two copies may get here in either order, so the earlier time is kept: a wake for a copy that was
// superseded since only finds the pending copy's own time and sleeps on until it (run_timer).
void schedule_clearing(ClipboardState& state, Clock::time_point due) {
  std::lock_guard schedule(state.schedule_mutex);
  if (!state.wake_at || due < *state.wake_at) state.wake_at = due;
  if (state.timer_running) {
    state.schedule_changed.notify_all();
    return;
  }
  // A thread that cannot be started ends the job as a fatal failure; the copy stays pending until
  // the next copy starts the timer or the session ends.
  std::thread(run_timer).detach();
  state.timer_running = true;
}

}  // namespace

ClipboardService::ClipboardService(AppHandle& app) : ClipboardService(std::make_shared<GtkClipboardAccess>(app)) {}

ClipboardService::ClipboardService(std::shared_ptr<ClipboardAccess> access) : access_(std::move(access)) {}

Result<void> ClipboardService::copy(std::string_view text) {
  ClipboardState& state = clipboard_state();
  auto guard = state.lock.lock();
  if (guard.poisoned() || !access_->write(text)) return std::unexpected(clipboard_failure());
  state.pending.reset();  // superseded: its clearing can never be due again
  return {};
}

Result<void> ClipboardService::copy_with_ttl(std::string_view text, ClipboardTtl ttl) {
  ClipboardState& state = clipboard_state();
  SecretString kept(text);  // made before the lock: running out of memory must not poison it
  Clock::time_point due;
  {
    auto guard = state.lock.lock();
    if (guard.poisoned() || !access_->write(text)) return std::unexpected(clipboard_failure());
    due = Clock::now() + time_to_live(ttl);
    state.pending.emplace(PendingCopy{access_, due, std::move(kept)});  // wipes the superseded one's text
  }
  schedule_clearing(state, due);
  return {};
}

void ClipboardService::clear_pending_copy() {
  ClipboardState& state = clipboard_state();
  auto guard = state.lock.lock();
  clear_pending(state, guard.poisoned(), Reach::ThroughMainLoop);
}

void ClipboardService::clear_owned_secret_at_exit() {
  ClipboardState& state = clipboard_state();
  {
    auto guard = state.lock.lock();
    clear_pending(state, guard.poisoned(), Reach::EndedMainLoop);
  }
  access_->close();
}

}  // namespace quillora
