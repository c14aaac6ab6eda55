/*
 * Runs work through run_unless_abandoned, with and without an AbandonmentScope on the calling
 * thread, and checks who gets a value, on which thread the work runs and when its captures are
 * destroyed. A scope makes an Abandonment current for its own thread and the call picks it up
 * there, so the scope must be opened first and on the same thread. Promises and futures fix the
 * order of events between caller, work and test.
 */
#include "support/abandonable_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace quillora {
namespace {

using namespace std::chrono_literals;

// What a computation owns: its destruction tells where and when it went.
struct Owned {
  std::shared_ptr<std::promise<std::thread::id>> gone = std::make_shared<std::promise<std::thread::id>>();
  Owned() = default;
  // Moving empties the source's pointer, so of a chain of moved objects the last one alone
  // reports. A second set_value on the same promise would throw out of a destructor and end the
  // program.
  Owned(Owned&& other) noexcept : gone(std::move(other.gone)) {}
  ~Owned() {
    if (gone) gone->set_value(std::this_thread::get_id());
  }
};

TEST(AbandonableWork, WithoutAnAbandonmentTheWorkRunsOnTheCallersThread) {
  const auto caller = std::this_thread::get_id();
  const auto ran_on = run_unless_abandoned<std::thread::id>([](const Abandonment& abandonment) {
    EXPECT_FALSE(abandonment.abandoned());
    return std::optional(std::this_thread::get_id());
  });
  EXPECT_EQ(ran_on, caller);
}

TEST(AbandonableWork, UnderAnAbandonmentNotGivenTheWorksValueIsGiven) {
  AbandonmentScope scope(std::make_shared<Abandonment>());
  EXPECT_EQ(run_unless_abandoned<int>([](const Abandonment&) { return std::optional(42); }), 42);
  EXPECT_EQ(run_unless_abandoned<int>([](const Abandonment&) { return std::optional<int>(); }), std::nullopt);
}

// The caller goes on as soon as the abandonment comes; the work runs on to its end and is destroyed
// there, on its own thread, with what it owns.
TEST(AbandonableWork, AnAbandonedCallerGoesOnAtOnceAndTheWorkEndsAlone) {
  const auto abandonment = std::make_shared<Abandonment>();
  std::promise<void> started;
  std::promise<void> finish;
  Owned owned;
  // Taken before the caller's lambda moves owned into the work, after which owned.gone is null.
  auto gone = owned.gone->get_future();
  auto caller = std::async(std::launch::async, [&] {
    AbandonmentScope scope(abandonment);
    return run_unless_abandoned<int>(
        [&started, finished = finish.get_future(), owned = std::move(owned)](const Abandonment&) mutable {
          started.set_value();
          // Holds the work open until finish is set, so the zero-length wait on gone below cannot
          // race with the work's end.
          finished.wait();
          return std::optional(7);
        });
  });
  started.get_future().wait();
  EXPECT_EQ(caller.wait_for(50ms), std::future_status::timeout) << "the caller waits while nobody gave up";
  abandonment->abandon();
  ASSERT_EQ(caller.wait_for(5s), std::future_status::ready) << "the caller waited for the abandoned work";
  EXPECT_EQ(caller.get(), std::nullopt);
  EXPECT_EQ(gone.wait_for(0s), std::future_status::timeout) << "the work still runs";
  finish.set_value();
  ASSERT_EQ(gone.wait_for(5s), std::future_status::ready);
  EXPECT_NE(gone.get(), std::this_thread::get_id()) << "destroyed on the work's own thread";
}

TEST(AbandonableWork, WorkAbandonedBeforeItIsAskedForIsNeverRun) {
  const auto abandonment = std::make_shared<Abandonment>();
  abandonment->abandon();
  AbandonmentScope scope(abandonment);
  bool ran = false;
  EXPECT_EQ(run_unless_abandoned<int>([&](const Abandonment& a) -> std::optional<int> {
              // Passes both if the lambda is skipped and if it is called with an abandonment that
              // already reads as abandoned, since it then returns before touching ran.
              if (a.abandoned()) return std::nullopt;
              ran = true;
              return 1;
            }),
            std::nullopt);
  EXPECT_FALSE(ran);
}

TEST(AbandonableWork, AScopeGivesBackTheOneBeforeIt) {
  const auto outer = std::make_shared<Abandonment>();
  const auto inner = std::make_shared<Abandonment>();
  EXPECT_EQ(AbandonmentScope::current(), nullptr);
  {
    AbandonmentScope a(outer);
    {
      AbandonmentScope b(inner);
      EXPECT_EQ(AbandonmentScope::current(), inner);
    }
    EXPECT_EQ(AbandonmentScope::current(), outer);
    // Started while outer is current here: a new thread does not inherit the scope of the thread
    // that started it.
    std::thread([] { EXPECT_EQ(AbandonmentScope::current(), nullptr) << "each thread has its own"; }).join();
  }
  EXPECT_EQ(AbandonmentScope::current(), nullptr);
}

}  // namespace
}  // namespace quillora
