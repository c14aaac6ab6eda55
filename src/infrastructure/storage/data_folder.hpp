#pragma once
// Where the program keeps its files: `$XDG_DATA_HOME/com.quillora.desktop`, or
// `~/.local/share/com.quillora.desktop` when that variable is unset, empty or not absolute (the XDG
// base-directory rules ignore relative values).
//
// Thread safety: resolve_data_dir is a pure function of the environment; open_data_dir and
// ready_data_dir block on file I/O and may be called from any thread.

#include <expected>
#include <filesystem>
#include <string>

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

// The data folder resolved and made ready for use, as resolve_data_dir and open_data_dir do it, or
// why it cannot be, in words for the person who has to mend it, naming the folder: "its data folder
// cannot be found: ..." (neither variable gives one), "its data folder <path> cannot be made: <the
// folder that could not be made>: <why>" or "...: <a part of it> is not a folder", "its data folder
// <path> cannot be used: <why>".
std::expected<std::filesystem::path, std::string> ready_data_dir(const Environment& environment);

}  // namespace quillora
