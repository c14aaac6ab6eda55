#pragma once
// Doing toolkit work on the desktop's main thread and waiting for it from a job.
//
// The work runs on the main thread and is handed a completion to call once its answer is ready: at
// once, or later from a toolkit callback (a dialog's response). The waiting job wakes when the
// completion is called, or when it is destroyed uncalled (the work was dropped). While it waits, the
// job also checks every half second that the main thread still takes work: once the application
// has stopped, posted work is dropped unrun, the wait ends, and no job waits for an answer that can
// no longer come while the application waits for its jobs to end.
//
// Thread safety: call_on_main_thread from any thread but the main thread. A completion may be
// called and destroyed on any thread.

#include <functional>
#include <memory>

#include "platform/app_handle.hpp"

namespace quillora {

namespace main_thread_detail {
class CallCore;
}

class MainThreadCompletion {
 public:
  explicit MainThreadCompletion(std::shared_ptr<main_thread_detail::CallCore> core) : core_(std::move(core)) {}
  // Marks the work done; later calls do nothing.
  void operator()() const;

 private:
  std::shared_ptr<main_thread_detail::CallCore> core_;
};

// Runs `work` on the main thread and waits until it completes. True when it completed; false when
// the work or its completion was dropped uncalled, or the application stopped taking work first.
bool call_on_main_thread(AppHandle& app, std::move_only_function<void(MainThreadCompletion)> work);

}  // namespace quillora
