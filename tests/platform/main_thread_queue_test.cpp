/*
 * Checks that the queue runs tasks in posting order, signals one wake per batch, and destroys
 * unrun tasks once closed.
 */
#include "platform/main_thread_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

namespace quillora {
namespace {

TEST(MainThreadQueueTest, RunsTasksInPostingOrderAndWakesOncePerBatch) {
  int wakes = 0;
  MainThreadQueue queue([&wakes] { ++wakes; });
  std::vector<int> order;
  queue.post([&order] { order.push_back(1); });
  queue.post([&order, &queue] {
    order.push_back(2);
    queue.post([&order] { order.push_back(4); });  // posted while running: runs in the same pass
  });
  queue.post([&order] { order.push_back(3); });
  EXPECT_EQ(wakes, 1);
  queue.run_pending();
  // Task 3 was already queued when task 2 ran, so the nested 4 lands behind it.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  queue.post([] {});
  EXPECT_EQ(wakes, 2);  // the queue was empty again
}

TEST(MainThreadQueueTest, ClosingDropsTasksSoWaitersSeeABrokenPromise) {
  MainThreadQueue queue([] {});
  std::promise<int> queued;
  auto queued_answer = queued.get_future();
  // The task owns the only reference to the promise, so destroying it unrun breaks the promise;
  // the shared_ptr keeps the lambda copyable.
  queue.post([promise = std::make_shared<std::promise<int>>(std::move(queued))] { promise->set_value(1); });
  queue.close();
  EXPECT_THROW(queued_answer.get(), std::future_error);

  std::promise<int> late;
  auto late_answer = late.get_future();
  queue.post([promise = std::make_shared<std::promise<int>>(std::move(late))] { promise->set_value(2); });
  // A task posted after close must be destroyed too, or get() would block forever.
  EXPECT_THROW(late_answer.get(), std::future_error);
  queue.run_pending();  // nothing left to run
}

}  // namespace
}  // namespace quillora
