#include "platform/job_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <numeric>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quillora {
namespace {

using namespace std::chrono_literals;

TEST(JobRuntimeTest, ABlockedJobDoesNotHoldBackTheNext) {
  JobRuntime jobs;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> second_done;
  jobs.spawn([released] { released.wait(); });
  jobs.spawn([&second_done] { second_done.set_value(); });
  // The second job finishes while the first still blocks its worker: the pool grew.
  second_done.get_future().get();
  EXPECT_EQ(jobs.worker_count(), 2u);
  release.set_value();
}

TEST(JobRuntimeTest, AThrowingJobLeavesTheWorkerAlive) {
  JobRuntime jobs;
  std::promise<int> result;
  jobs.spawn([] { throw std::runtime_error("job failed"); });
  jobs.spawn([&result] { result.set_value(42); });
  EXPECT_EQ(result.get_future().get(), 42);
}

// Set by a job, destroyed as its worker's thread ends, as the per-thread state of a library such as
// OpenSSL's error queue is freed. Slow on purpose, so a runtime that only counts its workers returns
// before it has run.
struct ThreadEndMark {
  std::atomic<int>* ended = nullptr;
  ~ThreadEndMark() {
    if (ended == nullptr) return;
    std::this_thread::sleep_for(30ms);
    ++*ended;
  }
};
thread_local ThreadEndMark thread_end_mark;

TEST(JobRuntimeTest, NoWorkerThreadOutlivesTheRuntime) {
  std::atomic<int> ended{0};
  int started = 0;
  constexpr int kBusy = 4;
  // Each busy job holds its own worker until all four run. Made before the runtime so that it
  // outlives the workers the runtime's end waits for.
  std::latch all_busy(kBusy + 1);
  {
    JobRuntime jobs(kBusy, 10ms);
    // One worker that ends on its keep-alive, then several busy at once when the runtime ends.
    std::promise<void> first;
    jobs.spawn([&] {
      thread_end_mark.ended = &ended;
      first.set_value();
    });
    first.get_future().get();
    ++started;
    for (int i = 0; i < 500 && jobs.worker_count() > 0; ++i) std::this_thread::sleep_for(2ms);
    for (int i = 0; i < kBusy; ++i, ++started) {
      jobs.spawn([&] {
        thread_end_mark.ended = &ended;
        all_busy.arrive_and_wait();
      });
    }
    // Every busy job has started (the runtime drops those still queued as it ends) and is on its
    // way out as the runtime ends.
    all_busy.arrive_and_wait();
  }
  EXPECT_EQ(ended.load(), started);
}

TEST(JobRuntimeTest, IdleWorkersEndAfterTheKeepAlive) {
  JobRuntime jobs(2, 10ms);
  std::promise<void> done;
  jobs.spawn([&done] { done.set_value(); });
  done.get_future().get();
  for (int i = 0; i < 500 && jobs.worker_count() > 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(jobs.worker_count(), 0u);
  // And the pool starts a worker again for the next job.
  std::promise<void> again;
  jobs.spawn([&again] { again.set_value(); });
  again.get_future().get();
}

TEST(JobRuntimeTest, AnIdleWorkerIsReusedInsteadOfStartingAnother) {
  JobRuntime jobs;
  for (int i = 0; i < 20; ++i) {
    std::promise<void> done;
    jobs.spawn([&done] { done.set_value(); });
    done.get_future().get();
    // Give the worker time to go back to waiting, so the next job finds it idle.
    for (int j = 0; j < 100; ++j) std::this_thread::sleep_for(100us);
  }
  EXPECT_LE(jobs.worker_count(), 2u);
}

// A gate that jobs wait at until the test opens it, counting those waiting.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  // As pass, but after `limit` the gate opens by itself, for everyone: a fault then fails the test
  // instead of hanging it.
  void pass_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, limit, [this] { return open_; })) {
      open_ = true;
      changed_.notify_all();
    }
    --waiting_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (bounded) until at least `count` jobs wait at the gate; false if that never happens.
  bool wait_for_waiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return waiting_ >= count; });
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Opens the gate as it goes out of scope. Made after the runtime (and everything the jobs use made
// before it), it opens the gate before the runtime's end waits for the jobs: a failed check ends the
// test instead of hanging it.
struct OpenAtExit {
  Gate& gate;
  ~OpenAtExit() { gate.open(); }
};

TEST(JobRuntimeTest, ABurstOfJobsWaitsForAFixedNumberOfWorkers) {
  Gate gate;
  std::atomic<int> finished{0};
  JobRuntime jobs(3);
  OpenAtExit opener{gate};
  for (int i = 0; i < 40; ++i) {
    jobs.spawn([&] {
      gate.pass();
      ++finished;
    });
  }
  ASSERT_TRUE(gate.wait_for_waiting(3));
  std::this_thread::sleep_for(50ms);  // time for a fourth worker to show up, if one were started
  EXPECT_EQ(gate.waiting(), 3);
  EXPECT_EQ(jobs.worker_count(), 3u);
  gate.open();
  for (int i = 0; i < 500 && finished.load() < 40; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(finished.load(), 40);  // the queued ones ran on the same three workers
  EXPECT_EQ(jobs.worker_count(), 3u);
}

TEST(JobRuntimeTest, EachQueueStartsItsJobsInTheOrderGiven) {
  Gate gate;
  std::mutex mutex;
  std::vector<int> pool_order;
  std::vector<int> person_order;
  const auto record = [&mutex](std::vector<int>& order, int i) {
    std::lock_guard lock(mutex);
    order.push_back(i);
  };
  std::promise<void> pool_done;
  std::promise<void> person_done;
  // One worker each, so the order of starting is the order of running.
  JobRuntime jobs(1);
  OpenAtExit opener{gate};
  // The first job of each queue holds its worker until every other job is queued.
  jobs.spawn([&] { gate.pass(); });
  jobs.spawn_awaiting_person([&] { gate.pass(); });
  ASSERT_TRUE(gate.wait_for_waiting(2));
  constexpr int kJobs = 100;
  for (int i = 0; i < kJobs; ++i) {
    jobs.spawn([&, i] {
      record(pool_order, i);
      if (i == kJobs - 1) pool_done.set_value();
    });
    jobs.spawn_awaiting_person([&, i] {
      record(person_order, i);
      if (i == kJobs - 1) person_done.set_value();
    });
  }
  gate.open();
  pool_done.get_future().get();
  person_done.get_future().get();
  std::vector<int> expected(kJobs);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(pool_order, expected);
  EXPECT_EQ(person_order, expected);
}

TEST(JobRuntimeTest, JobsWaitingOnThePersonNeitherStarveThePoolNorPileUp) {
  Gate person;
  std::atomic<int> person_started{0};
  std::atomic<int> finished{0};
  std::promise<void> all_done;
  JobRuntime jobs(2);
  OpenAtExit opener{person};
  // Three open dialogs: the first is before the person, the others wait behind it.
  for (int i = 0; i < 3; ++i) {
    jobs.spawn_awaiting_person([&] {
      ++person_started;
      person.pass();
    });
  }
  ASSERT_TRUE(person.wait_for_waiting(1));

  // Meanwhile the pool runs every job it is given, however many.
  for (int i = 0; i < 20; ++i) {
    jobs.spawn([&] {
      if (++finished == 20) all_done.set_value();
    });
  }
  EXPECT_EQ(all_done.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(person_started.load(), 1);  // one prompt at a time
}

// Counts a job destroyed without having run. Moves hand the duty over.
class CountedIfUnrun {
 public:
  CountedIfUnrun(std::atomic<int>& unrun, Gate& gate) : unrun_(&unrun), gate_(&gate) {}
  CountedIfUnrun(CountedIfUnrun&& other) noexcept
      : unrun_(std::exchange(other.unrun_, nullptr)), gate_(other.gate_), ran_(other.ran_) {}
  CountedIfUnrun& operator=(CountedIfUnrun&&) = delete;
  ~CountedIfUnrun() {
    if (unrun_ == nullptr || ran_) return;
    ++*unrun_;
    gate_->open();  // the first one dropped lets the running ones end
  }
  void ran() { ran_ = true; }

 private:
  std::atomic<int>* unrun_;
  Gate* gate_;
  bool ran_ = false;
};

TEST(JobRuntimeTest, ShutdownLetsTheRunningJobsEndAndDropsTheQueuedOnes) {
  Gate gate;
  std::atomic<int> ran{0};
  std::atomic<int> unrun{0};
  {
    JobRuntime jobs(2);
    for (int i = 0; i < 50; ++i) {
      jobs.spawn([&, job = CountedIfUnrun(unrun, gate)]() mutable {
        job.ran();
        gate.pass_within(10s);
        ++ran;
      });
    }
    ASSERT_TRUE(gate.wait_for_waiting(2));
  }  // the queued jobs are dropped, and the first one dropped opens the gate
  // The two running jobs ended whole; the way out waited for none of the 48 queued, each destroyed
  // unrun (which answers its call as it goes).
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(unrun.load(), 48);
}

TEST(JobRuntimeTest, KeyDerivationsRunTwoAtATimeApartFromThePoolAndThoseQueuedAtTheEndNeverRun) {
  Gate derivation;
  std::atomic<int> derived{0};
  std::atomic<int> unrun{0};
  {
    JobRuntime jobs(2);
    constexpr int kDerivations = 10;
    for (int i = 0; i < kDerivations; ++i) {
      jobs.spawn_deriving_key([&, job = CountedIfUnrun(unrun, derivation)]() mutable {
        job.ran();
        derivation.pass_within(10s);
        ++derived;
      });
    }
    ASSERT_TRUE(derivation.wait_for_waiting(2));
    std::this_thread::sleep_for(50ms);  // time for a third derivation to start, if one could
    EXPECT_EQ(derivation.waiting(), 2);

    // The pool's workers are free for every other job meanwhile.
    std::atomic<int> finished{0};
    std::promise<void> all_done;
    for (int i = 0; i < 20; ++i) {
      jobs.spawn([&] {
        if (++finished == 20) all_done.set_value();
      });
    }
    EXPECT_EQ(all_done.get_future().wait_for(5s), std::future_status::ready);
  }  // the derivations still queued are dropped, and the first one dropped opens the gate
  EXPECT_EQ(derived.load(), 2);
  EXPECT_EQ(unrun.load(), 8);
}

TEST(JobRuntimeTest, UrgentJobsGoAheadOfEveryQueueAndAllRunAtShutdown) {
  Gate gate;
  std::atomic<int> urgent_ran{0};
  std::atomic<int> unrun{0};
  {
    JobRuntime jobs(1);
    // Every worker of the other lanes is held, and more jobs wait behind each.
    jobs.spawn([&] { gate.pass_within(10s); });
    jobs.spawn_awaiting_person([&] { gate.pass_within(10s); });
    jobs.spawn_deriving_key([&] { gate.pass_within(10s); });
    jobs.spawn_deriving_key([&] { gate.pass_within(10s); });
    ASSERT_TRUE(gate.wait_for_waiting(4));
    for (int i = 0; i < 10; ++i) {
      jobs.spawn([job = CountedIfUnrun(unrun, gate)]() mutable { job.ran(); });
      jobs.spawn_awaiting_person([job = CountedIfUnrun(unrun, gate)]() mutable { job.ran(); });
      jobs.spawn_deriving_key([job = CountedIfUnrun(unrun, gate)]() mutable { job.ran(); });
    }
    std::promise<void> urgent_done;
    jobs.spawn_urgent([&] {
      ++urgent_ran;
      urgent_done.set_value();
    });
    EXPECT_EQ(urgent_done.get_future().wait_for(5s), std::future_status::ready);

    // Queued behind a held one, urgent jobs still run at the end; the other lanes' queued jobs do not.
    jobs.spawn_urgent([&] { gate.pass_within(10s); });
    for (int i = 0; i < 5; ++i) jobs.spawn_urgent([&] { ++urgent_ran; });
  }  // the first job dropped opens the gate
  EXPECT_EQ(urgent_ran.load(), 6);
  EXPECT_EQ(unrun.load(), 30);
}

// Idle is every lane at once: a job given by a job of another lane is waited for too, after the job
// that gave it has ended.
TEST(JobRuntimeTest, WaitUntilIdleWaitsForEveryJobAndTheJobsTheyGive) {
  Gate gate;
  std::atomic<bool> given_ran{false};
  JobRuntime jobs;
  OpenAtExit opener{gate};
  jobs.spawn([&] {
    jobs.spawn_urgent([&] {
      gate.pass_within(10s);
      jobs.spawn_deriving_key([&] { given_ran = true; });
    });
  });
  ASSERT_TRUE(gate.wait_for_waiting(1));
  auto idle = std::async(std::launch::async, [&] { jobs.wait_until_idle(); });
  EXPECT_EQ(idle.wait_for(50ms), std::future_status::timeout) << "idle while a job still runs";
  gate.open();
  idle.get();
  EXPECT_TRUE(given_ran.load());
}

}  // namespace
}  // namespace quillora
