#pragma once
// A deterministic stand-in for SHA-256: equal inputs give equal digests, different ones (almost
// surely) different digests. Enough for the use cases, which only compare digests.

#include "application/ports/sha256_hasher.hpp"

namespace quillora::testing {

class FakeSha256Hasher final : public Sha256Hasher {
 public:
  void digest(std::span<const std::uint8_t> data, std::span<std::uint8_t, kSha256Length> out) const override {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < kSha256Length; ++i) {
      for (auto b : data) h = (h ^ b) * 1099511628211ull;
      h = (h ^ i) * 1099511628211ull;
      out[i] = static_cast<std::uint8_t>(h >> 32);
    }
  }
};

}  // namespace quillora::testing
