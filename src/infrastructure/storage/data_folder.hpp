#pragma once
// Where the program keeps its files: `$XDG_DATA_HOME/com.quillora.desktop`, or
// `~/.local/share/com.quillora.desktop` when that variable is unset, empty or not absolute (the XDG
// base-directory rules ignore relative values).
//
// Thread safety: a pure function of the environment.

#include <filesystem>

#include "domain/app_error.hpp"
#include "infrastructure/storage/environment.hpp"

namespace quillora {

inline constexpr const char* kApplicationIdentifier = "com.quillora.desktop";

// The data folder's path; creates nothing. StorageFailure when neither `XDG_DATA_HOME` nor `HOME`
// gives an absolute folder.
Result<std::filesystem::path> resolve_data_dir(const Environment& environment);

}  // namespace quillora
