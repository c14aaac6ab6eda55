#pragma once
// What reloading a vault changed outside the program answers.

#include <optional>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"

namespace quillora {

struct SyncReloadResult {
  Uuid vault_id;
  UtcInstant updated_at;  // the reloaded vault's own updatedAt
  // The vault file was missing and the session was written back as the vault file: nothing was read.
  bool written_back = false;
  // The file taken in came from another copy, and what the session held was in no copy beside it:
  // that is kept in a backup written at this time.
  std::optional<UtcInstant> kept_at = std::nullopt;

  friend bool operator==(const SyncReloadResult&, const SyncReloadResult&) = default;
};

}  // namespace quillora
