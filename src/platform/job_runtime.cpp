#include "platform/job_runtime.hpp"

#include <algorithm>
#include <utility>

#include "support/vector_registers.hpp"

namespace quillora {

std::size_t JobRuntime::default_worker_limit() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

JobRuntime::JobRuntime(std::size_t worker_limit, std::chrono::milliseconds keep_alive)
    : pool_(worker_limit, keep_alive, unfinished_),
      awaiting_person_(1, keep_alive, unfinished_),
      deriving_key_(kKeyDerivationWorkers, keep_alive, unfinished_),
      urgent_(1, keep_alive, unfinished_) {}

JobRuntime::~JobRuntime() {
  // Every lane at once, before waiting for any: a job still running may give one to another lane,
  // which is then dropped too.
  std::deque<Job> dropped = pool_.close(true);
  for (Lane* lane : {&deriving_key_, &awaiting_person_}) {
    for (Job& job : lane->close(true)) dropped.push_back(std::move(job));
  }
  // Whole: the lock of an open vault must run, whatever else was dropped.
  (void)urgent_.close(false);
  dropped.clear();
  pool_.join();
  deriving_key_.join();
  awaiting_person_.join();
  urgent_.join();
}

void JobRuntime::spawn(Job job) { pool_.spawn(std::move(job)); }

void JobRuntime::spawn_awaiting_person(Job job) { awaiting_person_.spawn(std::move(job)); }

void JobRuntime::spawn_deriving_key(Job job) { deriving_key_.spawn(std::move(job)); }

void JobRuntime::spawn_urgent(Job job) { urgent_.spawn(std::move(job)); }

void JobRuntime::wait_until_idle() const {
  // A job counts itself out only after any job it gave was counted in, so no count of zero is seen
  // while one of them is still to run.
  for (std::size_t left = unfinished_.load(); left != 0; left = unfinished_.load()) unfinished_.wait(left);
}

void JobRuntime::Lane::finished(std::size_t jobs) {
  if (jobs != 0 && unfinished_.fetch_sub(jobs) == jobs) unfinished_.notify_all();
}

std::deque<JobRuntime::Job> JobRuntime::Lane::close(bool drop_queued) {
  std::deque<Job> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  if (drop_queued) dropped.swap(queue_);
  job_ready_.notify_all();
  finished(dropped.size());
  return dropped;
}

void JobRuntime::Lane::join() {
  std::list<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    worker_ended_.wait(lock, [this] { return workers_ == 0; });
    threads.swap(ended_);
  }
  join_all(threads);
}

void JobRuntime::Lane::spawn(Job job) {
  std::list<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      return;  // `job` is destroyed here, outside the lock: its destructor may answer a call
    }
    queue_.push_back(std::move(job));
    ++unfinished_;
    if (queue_.size() > idle_ && workers_ < worker_limit_) {
      start_worker();
    } else {
      job_ready_.notify_one();
    }
    ended.swap(ended_);
  }
  join_all(ended);  // outside the lock: these threads are past their last use of it
}

void JobRuntime::Lane::join_all(std::list<std::thread>& threads) {
  for (auto& thread : threads) thread.join();
}

std::size_t JobRuntime::Lane::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

void JobRuntime::Lane::start_worker() {
  // The worker takes the lock before anything else, so it finds its thread in running_ when it ends.
  running_.emplace_back([this] { work(); });
  ++workers_;
}

void JobRuntime::Lane::work() {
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
    clear_vector_registers();
    finished(1);
    lock.lock();
  }
  --workers_;
  // This thread is handed over to be joined; it touches nothing of the runtime after the lock.
  const auto self = std::find_if(running_.begin(), running_.end(),
                                 [](const std::thread& thread) { return thread.get_id() == std::this_thread::get_id(); });
  ended_.splice(ended_.end(), running_, self);
  worker_ended_.notify_all();
}

}  // namespace quillora
