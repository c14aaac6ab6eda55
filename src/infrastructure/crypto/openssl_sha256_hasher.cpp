#include "infrastructure/crypto/openssl_sha256_hasher.hpp"

#include <algorithm>

#include "infrastructure/crypto/crypto_primitives.hpp"

namespace quillora {

void OpenSslSha256Hasher::digest(std::span<const std::uint8_t> data,
                                 std::span<std::uint8_t, kSha256Length> out) const {
  auto computed = crypto::sha256(data);
  if (!computed) throw DigestFailure("SHA-256 could not be computed");
  std::copy(computed->begin(), computed->end(), out.begin());
  // The digest may be of a password: keep no second copy of it.
  wipe(computed->data(), computed->size());
}

}  // namespace quillora
