#include "platform/job_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <mutex>
#include <thread>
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

TEST(JobRuntimeTest, ShutdownWaitsForEveryJob) {
  std::atomic<int> finished{0};
  {
    JobRuntime jobs;
    for (int i = 0; i < 50; ++i) {
      jobs.spawn([&finished] {
        std::this_thread::sleep_for(1ms);
        ++finished;
      });
    }
  }
  EXPECT_EQ(finished.load(), 50);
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
  std::latch all_busy(kBusy);
  {
    JobRuntime jobs(10ms);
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
  }
  EXPECT_EQ(ended.load(), started);
}

TEST(JobRuntimeTest, IdleWorkersEndAfterTheKeepAlive) {
  JobRuntime jobs(10ms);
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

TEST(JobSequenceTest, RunsOneJobAtATimeInTheOrderGiven) {
  JobRuntime jobs;
  JobSequence sequence(jobs);
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> done;
  constexpr int kJobs = 200;
  for (int i = 0; i < kJobs; ++i) {
    sequence.spawn([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      if (i % 50 == 0) std::this_thread::sleep_for(1ms);  // a slow one must hold back those after it
      if (i == 7) {
        running.fetch_sub(1);
        throw std::runtime_error("a failing job does not stop the sequence");
      }
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      running.fetch_sub(1);
      if (i == kJobs - 1) done.set_value();
    });
  }
  done.get_future().get();
  EXPECT_FALSE(overlapped);
  std::vector<int> expected;
  for (int i = 0; i < kJobs; ++i) {
    if (i != 7) expected.push_back(i);
  }
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace quillora
