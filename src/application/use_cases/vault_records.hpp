#pragma once
// What the session use cases answer.

#include <optional>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

struct SessionInfo {
  Uuid vault_id;
  UtcInstant unlocked_at;

  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

enum class VaultState { NotInitialized, Locked, Unlocked };

struct VaultStatus {
  VaultState state = VaultState::NotInitialized;
  std::optional<SessionInfo> session;  // only when unlocked
};

struct LockResult {
  bool backup_created = false;
};

}  // namespace quillora
