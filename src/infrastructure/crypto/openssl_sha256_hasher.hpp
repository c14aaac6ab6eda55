#pragma once
// The application's SHA-256 port on the cryptographic primitives.
//
// Thread safety: stateless; safe from any number of threads at once.

#include "application/ports/sha256_hasher.hpp"

namespace quillora {

class OpenSslSha256Hasher final : public Sha256Hasher {
 public:
  void digest(std::span<const std::uint8_t> data, std::span<std::uint8_t, kSha256Length> out) const override;
};

}  // namespace quillora
