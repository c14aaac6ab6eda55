#pragma once
// Where the program keeps its files: `$XDG_DATA_HOME/com.quillora.desktop`, or
// `~/.local/share/com.quillora.desktop` when that variable is unset, empty or not absolute (the XDG
// base-directory rules ignore relative values).
//
// Thread safety: resolve_data_dir is a pure function of the environment; open_data_dir blocks on
// file I/O and may be called from any thread.

#include <filesystem>

#include "domain/app_error.hpp"
#include "infrastructure/storage/environment.hpp"

namespace quillora {

inline constexpr const char* kApplicationIdentifier = "com.quillora.desktop";

// The data folder's path; creates nothing. StorageFailure when neither `XDG_DATA_HOME` nor `HOME`
// gives an absolute folder.
Result<std::filesystem::path> resolve_data_dir(const Environment& environment);

// Makes `data_dir` ready for use: creates it and every missing parent with mode 0700, and restricts
// a folder that already exists to its owner (0700), since the file names in it (backups with their
// times, the quick-unlock state) are the user's business alone. Parents keep their modes.
// StorageFailure when the folder cannot be created or its mode cannot be set.
Result<void> open_data_dir(const std::filesystem::path& data_dir);

}  // namespace quillora
