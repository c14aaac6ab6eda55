#include "platform/idle_memory_release.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "address_sanitizer.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;

// Runs the default main context until `done` holds or `limit` has passed; true when it held.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds period) {
  pump_until([] { return false; }, period);
}

TEST(IdleMemoryReleaseTest, ReleasesOnceAfterEachBurstOfAnswers) {
  int releases = 0;
  IdleMemoryRelease release(20ms, [&releases] { ++releases; });
  release.after_answer();
  release.after_answer();
  release.after_answer();
  ASSERT_TRUE(pump_until([&] { return releases > 0; }, 10s));
  pump_for(100ms);
  EXPECT_EQ(releases, 1);  // a burst is released once, and nothing more while the pages stay quiet

  release.after_answer();
  ASSERT_TRUE(pump_until([&] { return releases > 1; }, 10s));
  pump_for(100ms);
  EXPECT_EQ(releases, 2);
}

TEST(IdleMemoryReleaseTest, AReleaseStillWaitingIsDroppedWithItsOwner) {
  int releases = 0;
  std::optional<IdleMemoryRelease> release(std::in_place, 20ms, [&releases] { ++releases; });
  release->after_answer();
  release.reset();
  pump_for(100ms);
  EXPECT_EQ(releases, 0);
}

// A worker builds a large answer, frees it, then builds a slightly smaller one, as a list answer
// followed by another does. Freed, neither may stay in the allocator's arenas, where no trim
// reaches the top of a worker's arena.
TEST(IdleMemoryReleaseTest, LargeAnswersFreedByAWorkerLeaveNothingInTheArenas) {
  if (QUILLORA_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer has its own allocator";
  const IdleMemoryRelease release(1s);
  constexpr std::size_t kAnswer = 3 * 1024 * 1024;
  const auto free_in_arenas = [] { return mallinfo2().fordblks; };
  const std::size_t before = free_in_arenas();
  std::thread worker([] {
    for (const std::size_t size : {kAnswer, kAnswer - kAnswer / 4}) {
      void* block = std::malloc(size);
      ASSERT_NE(block, nullptr);
      std::memset(block, 1, size);
      std::free(block);
    }
  });
  worker.join();
  EXPECT_LT(free_in_arenas(), before + kAnswer / 4);
}

}  // namespace
}  // namespace quillora
