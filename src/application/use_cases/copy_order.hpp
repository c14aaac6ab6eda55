#pragma once
// The one order of the copies of a vault (the vault file, its `.bak` and the backups), read from the
// copies themselves so that every machine reads it alike. Newer means, first, under a key that no
// copy of the vault names as replaced; then a higher generation; and between equal generations of
// different content, the higher digest of the content. A name, a clock, a file's time, the order the
// copies arrived in, the sealed bytes (the program seals the same content anew at every lock) and
// anything one machine keeps decide nothing. Which content was written from which (each content's
// lineage) is read from the copies too: it, not the order, says what a copy holds that no other does.
//
// Thread safety: plain functions on plain values.

#include <cstdint>
#include <span>
#include <vector>

#include "application/ports/sha256_hasher.hpp"
#include "domain/vault.hpp"

namespace quillora {

// How many backups pruning keeps by their names alone: the newest five. Others stay for what they hold
// (vault_copies.hpp).
inline constexpr std::size_t kVaultBackupsKept = 5;

// Where readable content stands in the order.
struct CopyRank {
  bool key_replaced = false;  // sealed under a key some copy of the vault names as replaced
  std::uint64_t generation = 0;
  Sha256Digest content{};  // content_digest: equal for the same content however it was sealed

  friend bool operator==(const CopyRank&, const CopyRank&) = default;
};

// Whether `a` is newer than `b`. The same content at the same generation is neither: a copy of what
// a session holds is no news, whoever sealed it.
bool ranks_above(const CopyRank& a, const CopyRank& b) noexcept;

// SHA-256 of the payload text the vault is sealed as.
Sha256Digest content_digest(const Vault& vault, const Sha256Hasher& hasher);

// The generation a save writes: one above both, and never past the largest (a copy there, which only
// a holder of the key could have written, leaves later saves at its generation, ordered by content).
std::uint64_t generation_above(std::uint64_t held, std::uint64_t seen) noexcept;

bool names_key(std::span<const KeySalt> replaced, const KeySalt& salt) noexcept;

// Adds to `into` the keys of `more` that it does not name yet, in their order.
void add_replaced_keys(std::vector<KeySalt>& into, std::span<const KeySalt> more);

// Whether content whose lineage is `lineage` was written from `content`: its writer had read it.
bool written_from(std::span<const ContentDigest> lineage, const Sha256Digest& content) noexcept;

// The lineage of content written from `held` (whose own lineage is `lineage`): `held` first, then what
// it named; the first VAULT_LINEAGE_KEPT of those, then, of the older ones, those `backed_up` names
// (contents a backup holds), at most VAULT_LINEAGE_BACKED_UP_KEPT, so that however many saves come
// between two backups of one line, the later names the earlier.
std::vector<ContentDigest> lineage_after(const Sha256Digest& held, std::span<const ContentDigest> lineage,
                                         std::span<const ContentDigest> backed_up = {});

}  // namespace quillora
