/*
 * Pure helpers that compare copies of a vault and carry its history from save to save.
 * `content_digest` turns a vault into the fixed-size value that `ranks_above` uses as its last
 * tie-breaker and that the lineage lists are made of. The key and lineage lists are searched
 * linearly and keep their order.
 */
#include "application/use_cases/copy_order.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "domain/payload_codec.hpp"

namespace quillora {

bool ranks_above(const CopyRank& a, const CopyRank& b) noexcept {
  // The negation makes an unreplaced key the greater value, and tuples compare left to right:
  // generation 2 under an unreplaced key ranks above generation 9 under a replaced one.
  return std::tuple(!a.key_replaced, a.generation, a.content) > std::tuple(!b.key_replaced, b.generation, b.content);
}

Sha256Digest content_digest(const Vault& vault, const Sha256Hasher& hasher) {
  const SecretString payload = serialize_vault_payload(vault);
  Sha256Digest digest{};
  hasher.digest({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}, digest);
  return digest;
}

std::uint64_t generation_above(std::uint64_t held, std::uint64_t seen) noexcept {
  const std::uint64_t top = std::max(held, seen);
  return top == std::numeric_limits<std::uint64_t>::max() ? top : top + 1;
}

bool names_key(std::span<const KeySalt> replaced, const KeySalt& salt) noexcept {
  return std::find(replaced.begin(), replaced.end(), salt) != replaced.end();
}

void add_replaced_keys(std::vector<KeySalt>& into, std::span<const KeySalt> more) {
  for (const KeySalt& salt : more) {
    if (!names_key(into, salt)) into.push_back(salt);
  }
}

bool written_from(std::span<const ContentDigest> lineage, const Sha256Digest& content) noexcept {
  return std::find(lineage.begin(), lineage.end(), content) != lineage.end();
}

std::vector<ContentDigest> lineage_after(const Sha256Digest& held, std::span<const ContentDigest> lineage,
                                         std::span<const ContentDigest> backed_up) {
  std::vector<ContentDigest> after{held};
  std::size_t older = 0;
  for (const ContentDigest& content : lineage) {
    if (content == held) continue;
    // `held` counts toward VAULT_LINEAGE_KEPT. Once that many are in, the walk goes on only for
    // backed-up contents, and `older` counts these alone.
    if (after.size() < VAULT_LINEAGE_KEPT) {
      after.push_back(content);
    } else if (written_from(backed_up, content)) {
      after.push_back(content);
      if (++older == VAULT_LINEAGE_BACKED_UP_KEPT) break;
    }
  }
  return after;
}

}  // namespace quillora
