/*
 * Time stands still until a test moves it, and each clock holds its own instant, so advancing one
 * leaves the other behind.
 */
#pragma once
// Clocks a test sets by hand.

#include <chrono>

#include "support/clocks.hpp"

namespace quillora::testing {

class FakeUtcClock final : public UtcClock {
 public:
  explicit FakeUtcClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point(
                            std::chrono::seconds(1'714'550'400)))  // 2024-05-01T08:00:00Z
      : now_(start) {}
  std::chrono::system_clock::time_point now() const override { return now_; }
  void set(std::chrono::system_clock::time_point t) { now_ = t; }
  // Where the system clock ticks coarser than a nanosecond, the cast drops the remainder: with
  // microsecond ticks, 1500 ns adds 1 µs.
  void advance(std::chrono::nanoseconds d) { now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d); }

 private:
  std::chrono::system_clock::time_point now_;
};

class FakeMonotonicClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return now_; }
  void advance(std::chrono::nanoseconds d) { now_ += d; }

 private:
  // Starting well above zero lets a test subtract up to 1000 hours without a negative instant.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

}  // namespace quillora::testing
