#include "platform/user_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillora {
namespace {

TEST(UserAction, ReachedLateFromASecondAfterTheActionByTheDisplaysWrappingClock) {
  struct Case {
    std::uint32_t pressed;
    std::uint32_t reached;
    bool late;
  };
  const Case cases[] = {
      {5000, 5000, false},
      {5000, 5999, false},
      {5000, 6000, true},
      {5000, 8000, true},
      // The clock wrapped between the press and the reach.
      {0xFFFFFF00u, 0x000000FFu, false},
      {0xFFFFFF00u, 0x000002E8u, true},
      {0xFFFFFFFFu, 0x000003E7u, true},
      // A reach that reads as before the press (half the clock's round or more after it) is no
      // measure of lateness.
      {5000, 4000, false},
      {5000, 5000 + 0x80000000u, false},
      {5000, 5000 + 0x7FFFFFFFu, true},
      // Either time unknown.
      {0, 9000, false},
      {9000, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((UserAction{.display_time = c.pressed, .reached_time = c.reached}.reached_late()), c.late)
        << c.pressed << " reached at " << c.reached;
  }
}

}  // namespace
}  // namespace quillora
