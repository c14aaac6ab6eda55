#pragma once
// The decrypted vault: its identity, payload version, times, settings, user profile, folders and
// credentials. It exists only in the memory of an unlocked session; outside memory only encrypted.
//
// Plain values with deep copies. The profile's texts, every folder name and every credential text
// are SecretStrings, wiped on release; identifiers, times, flags and numbers are not.
// Invariants kept by the use cases, not by these records or their reader: identifiers unique in their
// list, each folderId naming a folder of the same vault, payloadVersion 3 after opening.
//
// Thread safety: plain values, used under the session lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "domain/credential.hpp"
#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"
#include "domain/vault_key_material.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

inline constexpr std::uint16_t CURRENT_PAYLOAD_VERSION = 3;
inline constexpr std::uint64_t DEFAULT_CLIPBOARD_TTL_SECONDS = 45;

// The SHA-256 of a payload text: names one content of a vault, however often it is sealed.
using ContentDigest = std::array<std::uint8_t, 32>;
// How many contents a payload names as those it was written from: enough that a machine that comes
// back after dozens of saves elsewhere still finds its own content among them.
inline constexpr std::size_t VAULT_LINEAGE_KEPT = 64;
// How many older contents a payload names besides those, for being held by a backup when it was
// written: a backup stays for its content only until a later content names it, so a session's line
// that wrote hundreds of saves between two locks must still name the earlier lock's backup.
inline constexpr std::size_t VAULT_LINEAGE_BACKED_UP_KEPT = 64;

// Default-constructed: {false, 45, false}. The range 15 to 90 of the clipboard time is enforced where
// it is set and clamped where it is used; a stored value is kept as read.
struct VaultSettings {
  bool allow_credential_sharing = false;
  std::uint64_t clipboard_ttl_seconds = DEFAULT_CLIPBOARD_TTL_SECONDS;
  bool allow_onedrive_sync = false;  // stored as "allowOnedriveSync", lower-case d

  friend bool operator==(const VaultSettings&, const VaultSettings&) = default;
};

// Default-constructed: {"", "", absent}.
struct UserProfile {
  SecretString name;
  SecretString email;
  std::optional<SecretString> avatar_data_url;

  friend bool operator==(const UserProfile&, const UserProfile&) = default;
};

struct VaultFolder {
  Uuid id;
  SecretString name;
  UtcInstant created_at;
  UtcInstant updated_at;  // when its name last changed

  // A fresh version-4 identifier, the name as given (callers trim and check it), and createdAt =
  // updatedAt = one clock reading.
  static VaultFolder create(RandomSource& random, const UtcClock& clock, SecretString name);

  friend bool operator==(const VaultFolder&, const VaultFolder&) = default;
};

struct Vault {
  Uuid id;
  std::uint16_t payload_version = CURRENT_PAYLOAD_VERSION;
  UtcInstant created_at;
  UtcInstant updated_at;
  VaultSettings settings;
  UserProfile profile;
  std::vector<VaultFolder> folders;     // in stored order
  std::vector<Credential> credentials;  // in stored order
  // Where this content stands among the copies of the vault: each save writes one above every
  // generation its session had seen. 0 for content written before generations were.
  std::uint64_t generation = 0;
  // The salts of the keys that changes of the master password replaced, the oldest first: a copy
  // under one of them is a retired key's.
  std::vector<KeySalt> replaced_keys;
  // The contents this one was written from, the newest first: each save names the content its session
  // held before it, then what that content named, the newest VAULT_LINEAGE_KEPT of them and, beyond
  // those, up to VAULT_LINEAGE_BACKED_UP_KEPT older ones that a backup held as the writer knew. A copy
  // whose content is named here is one the writer's line had read. Empty for content written before
  // lineages were; a reader takes any number.
  std::vector<ContentDigest> lineage;

  // A new, empty vault: fresh identifier, the current payload version, createdAt = updatedAt = one
  // clock reading, default settings and profile.
  static Vault create(RandomSource& random, const UtcClock& clock);

  friend bool operator==(const Vault&, const Vault&) = default;
};

}  // namespace quillora
