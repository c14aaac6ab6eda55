#pragma once
// What the session use cases answer.

#include <cstdint>
#include <optional>
#include <string>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

// The copy a session was opened from in place of the vault file: the `.bak`, or a backup.
enum class VaultCopyKind : std::uint8_t { PreviousVersion, Backup };
// Why the vault file did not open: nothing had its name, or the file there is sealed under a master
// password that the opened copy names as replaced (it is kept as a backup before a save replaces it).
enum class VaultFileState : std::uint8_t { Missing, OlderKey };
struct RestoredCopy {
  VaultCopyKind kind = VaultCopyKind::PreviousVersion;
  UtcInstant saved_at;  // when the copy's content was written
  VaultFileState vault_file = VaultFileState::Missing;
  // OlderKey: the backup (its file's name) that keeps the file that had the vault file's name, where
  // the sign-in kept it and put the opened content back there.
  std::optional<std::string> kept_in = std::nullopt;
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
  // Whether the lock's backup of the session's content was written; false also without a session.
  bool backup_created = false;
  // The lock found the vault file (or, with none at its name, a copy beside it) sealed under another
  // key: the master password was changed elsewhere, and the one this session was opened with is
  // retired.
  bool rekeyed_elsewhere = false;
  // The vault file at its name holds what another copy saved, not what the session held (or, under a
  // newer key, cannot be told to hold it): what it held is kept in the backup named `kept_in` (its
  // file's name in the backups folder), written at `kept_at` by whichever machine wrote it. Both or
  // neither.
  std::optional<UtcInstant> kept_at = std::nullopt;
  std::optional<std::string> kept_in = std::nullopt;
};

}  // namespace quillora
