#pragma once
// SHA-256 for the application layer, which may not reach the cryptographic library itself.
//
// Thread safety: implementations hold no state; any number of threads may call at once. Never
// blocks; may be called while the session lock is held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace quillora {

inline constexpr std::size_t kSha256Length = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Length>;

// The cryptographic library could not compute a digest (it runs out of memory, say). Like a failing
// random source this is no AppError: it ends the running job, and the command answers
// "BACKEND_TASK_FAILED".
class DigestFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Sha256Hasher {
 public:
  virtual ~Sha256Hasher() = default;

  // Writes the SHA-256 digest of `data` into `out`, the caller's storage, so a digest of a secret
  // lives only where the caller can wipe it. Throws DigestFailure when the library fails.
  virtual void digest(std::span<const std::uint8_t> data, std::span<std::uint8_t, kSha256Length> out) const = 0;
};

}  // namespace quillora
