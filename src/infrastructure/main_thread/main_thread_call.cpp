/*
 * Posts work to the main thread and blocks the caller until that work is completed or can no
 * longer be. Caller, completion and probes share one WaitState, which keeps the first outcome
 * settled. Calling the completion makes the result true; losing its last copy uncalled, or a probe
 * destroyed unrun, makes it false.
 */
#include "infrastructure/main_thread/main_thread_call.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillora {
namespace main_thread_detail {

enum class CallOutcome { Pending, Completed, Dropped };

struct WaitState {
  std::mutex mutex;
  std::condition_variable changed;
  CallOutcome outcome = CallOutcome::Pending;

  // The first outcome stands: CallCore's destructor settles Dropped even after complete(), and
  // that later call must change nothing.
  void settle(CallOutcome value) {
    {
      std::lock_guard lock(mutex);
      if (outcome != CallOutcome::Pending) return;
      outcome = value;
    }
    changed.notify_all();
  }
};

// Shared by every copy of a completion: the last copy destroyed uncalled drops the call.
class CallCore {
 public:
  explicit CallCore(std::shared_ptr<WaitState> state) : state_(std::move(state)) {}
  ~CallCore() { state_->settle(CallOutcome::Dropped); }
  CallCore(const CallCore&) = delete;
  CallCore& operator=(const CallCore&) = delete;
  void complete() { state_->settle(CallOutcome::Completed); }

 private:
  std::shared_ptr<WaitState> state_;
};

// Posted while waiting: destroyed without having run, it means the main thread takes no more work.
class LivenessProbe {
 public:
  explicit LivenessProbe(std::shared_ptr<WaitState> state) : state_(std::move(state)) {}
  // Moving empties the source's state, so destroying a moved-from probe does not drop the call.
  LivenessProbe(LivenessProbe&& other) noexcept : state_(std::move(other.state_)), ran_(other.ran_) {}
  LivenessProbe(const LivenessProbe&) = delete;
  LivenessProbe& operator=(const LivenessProbe&) = delete;
  LivenessProbe& operator=(LivenessProbe&&) = delete;
  ~LivenessProbe() {
    if (state_ && !ran_) state_->settle(CallOutcome::Dropped);
  }
  void mark_ran() noexcept { ran_ = true; }

 private:
  std::shared_ptr<WaitState> state_;
  bool ran_ = false;
};

}  // namespace main_thread_detail

using main_thread_detail::CallCore;
using main_thread_detail::CallOutcome;
using main_thread_detail::LivenessProbe;
using main_thread_detail::WaitState;

void MainThreadCompletion::operator()() const {
  if (core_) core_->complete();
}

bool call_on_main_thread(AppHandle& app, std::move_only_function<void(MainThreadCompletion)> work) {
  constexpr auto kProbeInterval = std::chrono::milliseconds(500);
  auto state = std::make_shared<WaitState>();
  {
    // The block ends this thread's hold on the completion before the wait, so a discarded closure
    // can destroy the last copy.
    MainThreadCompletion completion(std::make_shared<CallCore>(state));
    app.post_to_main([work = std::move(work), completion = std::move(completion)]() mutable {
      work(std::move(completion));
    });
  }
  std::unique_lock lock(state->mutex);
  while (state->outcome == CallOutcome::Pending) {
    if (state->changed.wait_for(lock, kProbeInterval) != std::cv_status::timeout) continue;
    if (state->outcome != CallOutcome::Pending) break;
    // Released because a probe destroyed during the post settles through this same mutex and would
    // deadlock. A probe that runs settles nothing, so long work just gets another after the next
    // 500 ms timeout.
    lock.unlock();
    app.post_to_main([probe = LivenessProbe(state)]() mutable { probe.mark_ran(); });
    lock.lock();
  }
  return state->outcome == CallOutcome::Completed;
}

}  // namespace quillora
