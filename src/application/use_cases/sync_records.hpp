#pragma once
// What reloading a vault changed outside the program answers.

#include <optional>
#include <string>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

struct SyncReloadResult {
  Uuid vault_id;
  UtcInstant updated_at;  // the reloaded vault's own updatedAt
  // The vault file was missing and the session was written back as the vault file: nothing was read.
  bool written_back = false;
  // A saved change the reload leaves out of the vault is kept in the backup named `kept_in` (its
  // file's name in the backups folder), written at `kept_at`. Either what the session held, where the
  // file taken in came from another copy written without reading it, or (`kept_retired`) the file that
  // came, saved elsewhere under a master password the session's content replaced, which the reload
  // put its own content back over. Both or neither.
  std::optional<UtcInstant> kept_at = std::nullopt;
  std::optional<std::string> kept_in = std::nullopt;
  bool kept_retired = false;

  friend bool operator==(const SyncReloadResult&, const SyncReloadResult&) = default;
};

}  // namespace quillora
