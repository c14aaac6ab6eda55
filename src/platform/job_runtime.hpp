#pragma once
// The blocking job pool of the desktop shell.
//
// Every job gets a worker at once: an idle worker takes it, and when none is idle a new worker is
// started, so a job that blocks for minutes (a native dialog, a consent prompt) never delays the
// others. Workers idle for longer than the keep-alive end by themselves; each ended worker's thread is
// joined by the next spawn or by the destructor, so no worker outlives the runtime, not even in its
// last steps (the thread-local state libraries free as a thread ends).
// Thread safety: spawn may be called from any thread at once, also from inside a job.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quillora {

class JobRuntime {
 public:
  using Job = std::move_only_function<void()>;

  explicit JobRuntime(std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Takes no new jobs, lets the queued and running ones finish and joins every worker's thread.
  // Must not run on a worker.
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
  static void join_all(std::list<std::thread>& threads);

  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable worker_ended_;
  std::deque<Job> queue_;
  std::list<std::thread> running_;  // the workers' threads, until their work ends
  std::list<std::thread> ended_;    // threads whose work has ended, still to be joined
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Jobs that run one at a time, in the order given, on the workers of a JobRuntime: work that must
// keep its order but must not hold up the thread that gives it.
// Thread safety: spawn may be called from any thread at once, also from inside a job.
class JobSequence {
 public:
  using Job = JobRuntime::Job;

  // `runtime` must outlive every job given here.
  explicit JobSequence(JobRuntime& runtime) : runtime_(runtime), state_(std::make_shared<State>()) {}
  JobSequence(const JobSequence&) = delete;
  JobSequence& operator=(const JobSequence&) = delete;

  // Runs `job` after every job given before it has ended. An exception leaving a job is swallowed.
  // Once the runtime has begun its shutdown, waiting jobs are destroyed without running.
  void spawn(Job job);

 private:
  struct State {
    std::mutex mutex;
    std::deque<Job> waiting;
    bool running = false;
  };
  static void run_in_order(const std::shared_ptr<State>& state);

  JobRuntime& runtime_;
  std::shared_ptr<State> state_;
};

}  // namespace quillora
