#include "platform/main_thread_queue.hpp"

#include <utility>

namespace quillora {

MainThreadQueue::MainThreadQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void MainThreadQueue::post(Task task) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // `task` is destroyed outside the lock
    was_empty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (was_empty) wake_();
}

void MainThreadQueue::run_pending() {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void MainThreadQueue::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  // Destroyed here, outside the lock: a task's destructor may post again.
}

}  // namespace quillora
