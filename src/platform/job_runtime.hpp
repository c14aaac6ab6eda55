#pragma once
// The blocking job pool of the desktop shell.
//
// Every job gets a worker at once: an idle worker takes it, and when none is idle a new worker is
// started, so a job that blocks for minutes (a native dialog, a consent prompt) never delays the
// others. Workers idle for longer than the keep-alive end by themselves.
// Thread safety: spawn may be called from any thread at once, also from inside a job.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quillora {

class JobRuntime {
 public:
  using Job = std::move_only_function<void()>;

  explicit JobRuntime(std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Takes no new jobs, lets the queued and running ones finish and waits for every worker to end.
  ~JobRuntime();
  JobRuntime(const JobRuntime&) = delete;
  JobRuntime& operator=(const JobRuntime&) = delete;

  // Runs `job` on a worker. An exception leaving the job is swallowed: the worker lives on.
  // After shutdown began, `job` is destroyed without running.
  void spawn(Job job);

  // Workers alive now, busy or idle.
  std::size_t worker_count() const;

 private:
  void start_worker();  // requires mutex_
  void work();

  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable worker_ended_;
  std::deque<Job> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quillora
