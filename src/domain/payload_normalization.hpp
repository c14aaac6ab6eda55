#pragma once
// Bringing a payload read from a file up to what the program keeps in memory.
//
// Thread safety: a plain function on a value the caller owns.

#include "domain/vault.hpp"

namespace quillora {

// Sets `payload_version` to CURRENT_PAYLOAD_VERSION and trims every web credential's password
// history to the PASSWORD_HISTORY_LIMIT newest entries, removing from the front (the list is held
// oldest first; nothing is sorted by time). The removed entries are released with their passwords
// wiped; bank cards and secure notes are untouched. Answers whether anything changed (`migrated`),
// in which case the caller seals and saves the vault again. Older credential layouts need nothing
// here: the payload reader already took them in.
bool normalize_vault_payload(Vault& vault);

}  // namespace quillora
