#pragma once
// The names of timestamped backups: "vault-backup-" + the UTC time as YYYYMMDDTHHMMSS.ffffffZ
// (microseconds, cut off) + "-" + a lower-case version-4 UUID + ".quillora", 82 characters. The time
// is the writer's clock, shown to the person and never compared: which backup is newer is read from
// the backups' contents.
//
// Thread safety: pure functions.

#include <optional>
#include <string>
#include <string_view>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

// A clock past the year 9999 is named as the last microsecond of that year, so that every name the
// program writes is one it counts as a backup.
std::string vault_backup_file_name(const UtcInstant& time, const Uuid& id);

// True only for names of vault_backup_file_name's form with a time that reads as one, the extension
// "quillora" with its letters in any case. Anything else in the backups folder (a copy the person
// put there as "vault-backup-old.quillora", notes, temporary files) is the person's: never counted,
// read or pruned.
bool is_vault_backup_file_name(std::string_view name) noexcept;

// The time a backup's name carries; nothing for a name that is no backup's.
std::optional<UtcInstant> vault_backup_time(std::string_view name) noexcept;

}  // namespace quillora
