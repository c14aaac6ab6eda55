#include "application/use_cases/copy_order.hpp"

#include <algorithm>
#include <tuple>

#include "domain/payload_codec.hpp"

namespace quillora {

bool ranks_above(const CopyRank& a, const CopyRank& b) noexcept {
  return std::tuple(!a.key_replaced, a.generation, a.content) > std::tuple(!b.key_replaced, b.generation, b.content);
}

Sha256Digest content_digest(const Vault& vault, const Sha256Hasher& hasher) {
  const SecretString payload = serialize_vault_payload(vault);
  Sha256Digest digest{};
  hasher.digest({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}, digest);
  return digest;
}

bool names_key(std::span<const KeySalt> replaced, const KeySalt& salt) noexcept {
  return std::find(replaced.begin(), replaced.end(), salt) != replaced.end();
}

void add_replaced_keys(std::vector<KeySalt>& into, std::span<const KeySalt> more) {
  for (const KeySalt& salt : more) {
    if (!names_key(into, salt)) into.push_back(salt);
  }
}

}  // namespace quillora
