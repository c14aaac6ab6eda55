#pragma once
// The names of timestamped backups: "vault-backup-" + the UTC time as YYYYMMDDTHHMMSS.ffffffZ
// (microseconds, cut off) + "-" + a lower-case version-4 UUID + ".quillora", 82 characters. Names of
// this form sort by time, so pruning in byte order of names removes the oldest.
//
// Thread safety: pure functions.

#include <optional>
#include <string>
#include <string_view>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

std::string vault_backup_file_name(const UtcInstant& time, const Uuid& id);

// True for every name pruning counts as a backup: a stem (the name before its last dot) that begins
// with "vault-backup-" in exact case and is valid UTF-8 ("vault-backup-" alone counts), and the
// extension "quillora" with its letters in any case. Names of other shapes, such as
// "vault-backup-zzz.quillora", count too and take their place in byte order; the user's own
// "vault-backup-notes.txt" does not.
bool is_vault_backup_file_name(std::string_view name) noexcept;

// The time a name of vault_backup_file_name's form carries; nothing for any other shape.
std::optional<UtcInstant> vault_backup_time(std::string_view name) noexcept;

}  // namespace quillora
