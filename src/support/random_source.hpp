#pragma once
// The operating system's random source, behind a port so tests can script the bytes.
//
// Thread safety: implementations may be called from any thread at once.
// Failure: the random source is not allowed to fail quietly. An implementation that cannot fill the
// buffer throws RandomSourceFailure, which ends the running job; the command then answers
// "BACKEND_TASK_FAILED". It never answers an AppError.

#include <cstdint>
#include <span>
#include <stdexcept>

namespace quillora {

class RandomSourceFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` entirely with random bytes, or throws RandomSourceFailure. May block briefly at boot.
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

// getrandom(2) from the kernel's pool.
class SystemRandomSource final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override;
};

}  // namespace quillora
