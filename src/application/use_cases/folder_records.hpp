#pragma once
// What the folder use cases answer, and the limits of folder names and of the user profile.

#include <cstddef>
#include <cstdint>

#include "domain/identifier.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// A folder name holds 1 to 80 scalar values once trimmed of white space.
inline constexpr std::size_t kFolderNameMaxLength = 80;
// Profile limits, on the trimmed texts: the name and the e-mail in scalar values, the picture (a data
// URL, prefix included) in bytes.
inline constexpr std::size_t kProfileNameMaxLength = 120;
inline constexpr std::size_t kProfileEmailMaxLength = 254;
inline constexpr std::size_t kProfileAvatarMaxBytes = 2'900'000;

struct FolderSummary {
  Uuid id;
  SecretString name;

  friend bool operator==(const FolderSummary&, const FolderSummary&) = default;
};

struct FolderDeletionResult {
  Uuid folder_id;
  std::uint64_t unassigned_credentials = 0;  // web credentials and notes taken out of the folder

  friend bool operator==(const FolderDeletionResult&, const FolderDeletionResult&) = default;
};

}  // namespace quillora
