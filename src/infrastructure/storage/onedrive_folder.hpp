#pragma once
// Finding the OneDrive app folder: `.quillora` inside the `Documentos` or `Documents` folder of the
// user's OneDrive folder. On Linux a synced `~/OneDrive` is found by the home-folder scan; the
// variables `OneDrive`, `OneDriveConsumer` and `OneDriveCommercial` are honoured when set.
//
// Thread safety: may be called from any thread at once. Blocks on listing the home folder. Creates
// nothing and runs no command.

#include <filesystem>
#include <optional>
#include <vector>

#include "infrastructure/storage/environment.hpp"

namespace quillora {

inline constexpr const char* kOneDriveAppFolderName = ".quillora";

// The candidate OneDrive folders in the order they are tried: the three variables (unset ones
// skipped, values taken unchanged), then the directories of the home folder (`USERPROFILE`, or `HOME`
// only when that is unset) whose UTF-8 name, ASCII letters lower-cased, begins with "onedrive", in
// listing order. A folder equal as a path to an earlier candidate is left out.
std::vector<std::filesystem::path> onedrive_candidates(const Environment& environment);

// `Documentos` or else `Documents` of the first candidate that has either as a directory (links
// followed), joined with `.quillora`; nothing when no candidate has one. Whether `.quillora` exists
// is not checked.
std::optional<std::filesystem::path> find_onedrive_vault_folder(const Environment& environment);

}  // namespace quillora
