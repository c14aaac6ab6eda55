#include "support/poisonable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillora {
namespace {

TEST(PoisonableMutex, OrdinaryReleaseLeavesItClean) {
  PoisonableMutex mutex;
  { auto guard = mutex.lock(); }
  auto guard = mutex.lock();
  EXPECT_FALSE(guard.poisoned());
  EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonableMutex, GuardUnwindingFromAnExceptionPoisonsIt) {
  PoisonableMutex mutex;
  EXPECT_THROW(
      {
        auto guard = mutex.lock();
        throw std::runtime_error("job failed");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.is_poisoned());
  auto guard = mutex.lock();  // still lockable: later holders see the mark
  EXPECT_TRUE(guard.poisoned());
}

TEST(PoisonableMutex, GuardTakenWhileAlreadyUnwindingIsNotBlamed) {
  // A destructor that locks during unwinding releases normally: only the guard that was alive when
  // the exception started counts.
  PoisonableMutex mutex;
  struct LocksOnUnwind {
    PoisonableMutex& m;
    ~LocksOnUnwind() { auto guard = m.lock(); }
  };
  try {
    LocksOnUnwind l{mutex};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.is_poisoned());
}

}  // namespace
}  // namespace quillora
