#pragma once
// Work posted to the main thread from any thread, run there in posting order.
//
// The toolkit glue gives the queue a wake-up function that schedules run_pending on the main loop.
// Once closed (the main loop has ended), queued and later tasks are destroyed without running, so
// a job that waits for the main thread sees a broken promise instead of waiting forever.
// Thread safety: post and close from any thread; run_pending on the main thread only.

#include <deque>
#include <functional>
#include <mutex>

namespace quillora {

class MainThreadQueue {
 public:
  using Task = std::move_only_function<void()>;

  // `wake` is called, from the posting thread, whenever the queue turns non-empty.
  explicit MainThreadQueue(std::function<void()> wake);
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  void post(Task task);
  // Runs every task queued so far, including those posted while it runs.
  void run_pending();
  // Destroys the queued tasks; later posts are destroyed at once.
  void close();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool closed_ = false;
};

}  // namespace quillora
