#pragma once
// What the session use cases answer.

#include <cstdint>
#include <optional>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

// The copy a session was opened from because the vault file was missing: the `.bak`, or a backup.
enum class VaultCopyKind : std::uint8_t { PreviousVersion, Backup };
struct RestoredCopy {
  VaultCopyKind kind = VaultCopyKind::PreviousVersion;
  UtcInstant saved_at;  // when the copy's content was written
  friend bool operator==(const RestoredCopy&, const RestoredCopy&) = default;
};

struct SessionInfo {
  Uuid vault_id;
  UtcInstant unlocked_at;
  // Only in the answer of the use case that opened the session from a copy.
  std::optional<RestoredCopy> restored_from = std::nullopt;

  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

enum class VaultState { NotInitialized, Locked, Unlocked };

struct VaultStatus {
  VaultState state = VaultState::NotInitialized;
  std::optional<SessionInfo> session;  // only when unlocked
};

struct LockResult {
  bool backup_created = false;
  // The lock found the vault file, or a copy beside it, sealed under another key: the master password
  // was changed elsewhere, and the one this session was opened with is retired.
  bool rekeyed_elsewhere = false;
};

}  // namespace quillora
