#include "platform/job_runtime.hpp"

#include <thread>
#include <utility>

namespace quillora {

JobRuntime::JobRuntime(std::chrono::milliseconds keep_alive) : keep_alive_(keep_alive) {}

JobRuntime::~JobRuntime() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  job_ready_.notify_all();
  worker_ended_.wait(lock, [this] { return workers_ == 0; });
}

void JobRuntime::spawn(Job job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    return;  // `job` is destroyed here, outside the lock: its destructor may answer a call
  }
  queue_.push_back(std::move(job));
  if (queue_.size() > idle_) {
    start_worker();
  } else {
    job_ready_.notify_one();
  }
}

std::size_t JobRuntime::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

void JobRuntime::start_worker() {
  // Workers are detached; the destructor waits for the count to reach zero instead of joining, so
  // a worker that ends on its keep-alive needs nobody to reap it.
  std::thread([this] { work(); }).detach();
  ++workers_;
}

void JobRuntime::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woken = job_ready_.wait_for(lock, keep_alive_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woken) break;
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job answers its own failures; whatever escapes it must not end the worker.
    }
    job = nullptr;  // release what the job owned before taking the lock again
    lock.lock();
  }
  --workers_;
  // Notified under the lock: once the destructor sees zero workers, this thread touches nothing.
  worker_ended_.notify_all();
}

void JobSequence::spawn(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->waiting.push_back(std::move(job));
    if (state_->running) return;
    state_->running = true;
  }
  runtime_.spawn([state = state_] { run_in_order(state); });
}

void JobSequence::run_in_order(const std::shared_ptr<State>& state) {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(state->mutex);
      if (state->waiting.empty()) {
        state->running = false;
        return;
      }
      job = std::move(state->waiting.front());
      state->waiting.pop_front();
    }
    try {
      job();
    } catch (...) {
      // As on the runtime itself: a job answers its own failures.
    }
  }
}

}  // namespace quillora
