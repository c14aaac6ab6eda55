#pragma once
// `sync-location.json` in the data folder: the storage mode, kept across restarts.
//
// Written form (two-space pretty JSON, no final line feed), 21 bytes for local, 24 for oneDrive:
//   {
//     "mode": "oneDrive"
//   }
// Read strictly: one JSON value with white space around it; an object where "mode" occurs exactly
// once (other keys skipped) or a one-element array holding the mode; the mode as "local" or
// "oneDrive", or in the object form {"oneDrive": null}.
//
// Thread safety: pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "infrastructure/storage/storage_mode.hpp"

namespace quillora {

// The mode the file's bytes name, or nothing when they are not a valid sync-location file.
std::optional<StorageMode> read_sync_location(std::span<const std::uint8_t> bytes);

std::string write_sync_location(StorageMode mode);

}  // namespace quillora
