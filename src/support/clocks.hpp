#pragma once
// Clocks behind ports: the UTC wall clock that dates records, and the monotonic clock that times
// deadlines (the sharing session, the pending import). Tests substitute both.
//
// Thread safety: implementations may be called from any thread at once. Neither can fail.

#include <chrono>

namespace quillora {

class UtcClock {
 public:
  virtual ~UtcClock() = default;
  // One reading of the system clock at its full resolution.
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
};

class SystemUtcClock final : public UtcClock {
 public:
  std::chrono::system_clock::time_point now() const override;
};

class SystemMonotonicClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override;
};

}  // namespace quillora
