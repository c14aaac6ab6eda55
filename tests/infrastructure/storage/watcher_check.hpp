#pragma once
// The vault file watcher's check, made in one step for the storage tests.

#include <cstdint>
#include <span>

#include "infrastructure/storage/storage_paths.hpp"

namespace quillora::testing {

// Whether the watcher, finding `vault_file` with nothing of the program's own read or written in
// between, reports a change (the content then becomes the one last seen).
inline bool watcher_sees_change(StoragePaths& paths, std::span<const std::uint8_t> vault_file) {
  const StoragePaths::CheckMark mark = paths.begin_check();
  return paths.end_check(mark, StoragePaths::digest_of(vault_file)) != StoragePaths::CheckOutcome::Unchanged;
}

}  // namespace quillora::testing
