/*
 * Checks that a callable handed to run_on_thread_with_stack has finished on a different thread,
 * with at least the requested stack, by the time the call returns, and that a failed start returns
 * false without running it.
 */
#include "bootstrap/context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <thread>

namespace quillora {
namespace {

TEST(ContextThread, RunsTheWorkOnAnotherThreadWithAnEightMebibyteStackAndWaitsForIt) {
  std::size_t stack = 0;
  std::thread::id runner;
  ASSERT_TRUE(run_on_thread_with_stack(kContextThreadStackBytes, [&] {
    runner = std::this_thread::get_id();
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }));
  EXPECT_EQ(kContextThreadStackBytes, 8'388'608u);
  EXPECT_NE(runner, std::this_thread::get_id());
  // The system may round a stack size up, so the reported size is bounded from below rather than
  // matched exactly.
  EXPECT_GE(stack, kContextThreadStackBytes);
}

TEST(ContextThread, AThreadThatCannotBeStartedRunsNothing) {
  bool ran = false;
  EXPECT_FALSE(run_on_thread_with_stack(std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quillora
