#pragma once
// The prompts of a consent double that nobody answers: once left unanswered, each waits until a
// cancel ends every prompt waiting then (as a lock cancels the one before the user); a prompt asked
// for after the cancel waits again.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "domain/app_error.hpp"

namespace quillora::testing {

class UnansweredPrompts {
 public:
  // From now on every prompt waits for an answer that never comes, until cancel.
  void leave_unanswered() {
    std::lock_guard lock(mutex_);
    unanswered_ = true;
  }
  // Waits while prompts are left unanswered, until cancel: WindowsHelloFailed, as a cancelled
  // prompt answers. Nothing when prompts are answered. `still_wanted` is asked first, under the lock
  // that cancel takes, as the desktop's verifier asks it: false answers WindowsHelloFailed at once.
  std::optional<AppError> await_answer(const std::function<bool()>& still_wanted = {}) {
    std::unique_lock lock(mutex_);
    if (still_wanted && !still_wanted()) return AppError(AppErrorKind::WindowsHelloFailed);
    if (!unanswered_) return std::nullopt;
    const int cancels = cancels_;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return cancels_ != cancels; });
    --waiting_;
    return AppError(AppErrorKind::WindowsHelloFailed);
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    ++cancels_;
    changed_.notify_all();
  }
  // Waits (bounded) until a prompt is left waiting; false when none came.
  bool wait_for_waiting(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool unanswered_ = false;
  int cancels_ = 0;
  int waiting_ = 0;
};

}  // namespace quillora::testing
