#pragma once
// The names of timestamped backups: "vault-backup-" + the UTC time as YYYYMMDDTHHMMSS.ffffffZ
// (microseconds, cut off) + "-" + a lower-case version-4 UUID + ".quillora", 82 characters. Names of
// this form sort by time, which is what pruning relies on.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

inline constexpr std::size_t kVaultBackupNameLength = 82;

std::string vault_backup_file_name(const UtcInstant& time, const Uuid& id);

// True only for names of the exact form this program writes (the extension's letters in any case).
// Anything else in the folder, such as "vault-backup-notes.txt" or "vault-backup-zzz.quillora", is
// the user's and must neither count towards the newest five nor be deleted.
bool is_vault_backup_file_name(std::string_view name) noexcept;

}  // namespace quillora
