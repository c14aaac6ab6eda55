#include "infrastructure/main_thread/main_thread_call.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "infrastructure/main_thread/app_handle_stub.hpp"

namespace quillora {
namespace {

using testing::ThreadAppHandle;

TEST(MainThreadCall, RunsTheWorkOnTheMainThreadAndWaitsForItsCompletion) {
  ThreadAppHandle app;
  bool ran_on_main = false;
  EXPECT_TRUE(call_on_main_thread(app, [&](MainThreadCompletion done) {
    ran_on_main = app.on_main_thread();
    done();
  }));
  EXPECT_TRUE(ran_on_main);

  // A completion kept for later, as a dialog's response handler does.
  std::thread answering;
  const bool completed = call_on_main_thread(app, [&](MainThreadCompletion done) {
    answering = std::thread([done = std::move(done)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done();
    });
  });
  answering.join();
  EXPECT_TRUE(completed);
}

TEST(MainThreadCall, AnswersFalseWhenTheWorkDropsItsCompletion) {
  ThreadAppHandle app;
  EXPECT_FALSE(call_on_main_thread(app, [](MainThreadCompletion) {}));
}

TEST(MainThreadCall, AnswersFalseWhenTheApplicationHasStopped) {
  ThreadAppHandle app;
  app.stop();
  EXPECT_FALSE(call_on_main_thread(app, [](MainThreadCompletion done) { done(); }));
}

// Work that keeps its completion while the application ends (a dialog left open) must not keep the
// job waiting for ever: the wait notices that the main thread takes no more work.
TEST(MainThreadCall, StopsWaitingOnceTheApplicationStopsWithWorkPending) {
  ThreadAppHandle app;
  std::optional<MainThreadCompletion> never_called;
  std::thread stopping([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    app.stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(call_on_main_thread(app, [&](MainThreadCompletion done) { never_called.emplace(std::move(done)); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  stopping.join();
}

}  // namespace
}  // namespace quillora
