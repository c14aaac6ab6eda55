#pragma once
// The blocking job runtime of the desktop shell.
//
// Jobs wait in a queue for a bounded set of workers, so a burst of jobs (a page sending thousands of
// calls at once) costs queue entries, not threads. Jobs that wait on the person at the desktop (a
// native file dialog, a consent prompt) run apart, one at a time on a worker of their own: a dialog
// left open for minutes holds none of the pool's workers, and only one prompt is before the person
// at once. Jobs that derive a key from a password run apart too, on as many workers as derivations
// may run at once: a flood of them, each blocked for the length of a derivation, holds none of the
// pool's workers either, so a call that derives nothing is answered at once. Urgent jobs (ending the
// session) have a lane of their own, so they never wait behind anything queued. Each queue runs its
// jobs in the order they were given.
//
// Workers start when jobs arrive and end after being idle for the keep-alive; each ended worker's
// thread is joined by the next spawn or by the destructor, so no worker outlives the runtime, not
// even in its last steps (the thread-local state libraries free as a thread ends). A worker clears
// its vector registers after each job (clear_vector_registers): jobs handle the vault's text, and a
// worker waiting for the next job would otherwise keep the last bytes of it there.
// Thread safety: spawn and spawn_awaiting_person may be called from any thread at once, also from
// inside a job; wait_until_idle from any thread but a worker.

#include <atomic>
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

  // One worker per core and never fewer than two, so one job that blocks does not stop the rest.
  static std::size_t default_worker_limit();
  // The workers of jobs that derive a key: as many as derivations may run at once in the program
  // (crypto::KeyDerivationLimit), since another one would only wait there.
  static constexpr std::size_t kKeyDerivationWorkers = 2;

  // At most `worker_limit` (at least one) workers run the jobs given to spawn.
  explicit JobRuntime(std::size_t worker_limit = default_worker_limit(),
                      std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Takes no new jobs, destroys those still queued without running them (the way out waits for no
  // work that nobody awaits any more; each job answers its own call as it goes), lets the running
  // ones finish, and the urgent ones, queued or running, and joins every worker's thread. Must not
  // run on a worker.
  ~JobRuntime();
  JobRuntime(const JobRuntime&) = delete;
  JobRuntime& operator=(const JobRuntime&) = delete;

  // Runs `job` on a worker of the pool once those given before it have started. An exception
  // leaving the job is swallowed: the worker lives on. After shutdown began, `job` is destroyed
  // without running.
  void spawn(Job job);
  // As spawn, for a job that waits on the person: it runs after every such job given before it has
  // ended, on a worker that is not the pool's.
  void spawn_awaiting_person(Job job);
  // As spawn, for a job that derives a key from a password: it runs after every such job given
  // before it has started, on one of kKeyDerivationWorkers workers that are not the pool's.
  void spawn_deriving_key(Job job);
  // As spawn, for a short job that must not wait behind anything queued elsewhere (a lock of the
  // vault): it runs after every urgent job given before it has ended, on a worker that is no other
  // lane's.
  void spawn_urgent(Job job);

  // The pool's workers alive now, busy or idle.
  std::size_t worker_count() const { return pool_.worker_count(); }

  // Returns once every job given so far, in any lane, has ended or been dropped, and every job they
  // gave in turn, and each worker that ran one has cleared its registers. Must not run on a worker,
  // nor on a thread that a running job waits for.
  void wait_until_idle() const;

 private:
  // A queue of jobs with the workers that run them.
  class Lane {
   public:
    // `unfinished` counts the jobs of every lane that are queued or running.
    Lane(std::size_t worker_limit, std::chrono::milliseconds keep_alive, std::atomic<std::size_t>& unfinished)
        : worker_limit_(worker_limit < 1 ? 1 : worker_limit), keep_alive_(keep_alive), unfinished_(unfinished) {}
    void spawn(Job job);
    // Takes no new jobs, and gives back the queued ones when `drop_queued`, to be destroyed without
    // running (once every lane is closed: a job's destructor may answer a call).
    std::deque<Job> close(bool drop_queued);
    // After close: waits for the running jobs (and the queued ones, if kept) and joins every
    // worker's thread.
    void join();
    std::size_t worker_count() const;

   private:
    void start_worker();  // requires mutex_
    void work();
    void finished(std::size_t jobs);  // counts `jobs` out of unfinished_
    static void join_all(std::list<std::thread>& threads);

    const std::size_t worker_limit_;
    const std::chrono::milliseconds keep_alive_;
    std::atomic<std::size_t>& unfinished_;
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

  // Before the lanes, which count into it.
  std::atomic<std::size_t> unfinished_{0};
  Lane pool_;
  Lane awaiting_person_;
  Lane deriving_key_;
  Lane urgent_;
};

}  // namespace quillora
