#pragma once
// Files installed with the program, found at fixed places relative to its own executable, the same
// in the build tree and once installed (bin/quillora beside lib/quillora/...). Never from an
// environment variable or the working directory: nothing from outside the program chooses code that
// its processes load.
//
// Thread safety: reentrant.

#include <filesystem>
#include <string_view>

namespace quillora {

// The file at `relative` below the parent of the executable's folder. Throws std::runtime_error when
// the executable cannot be found, or when the file is not there: "its <description> is missing:
// <path>", for the start-up to say why the program stops.
std::filesystem::path installed_program_file(std::string_view relative, std::string_view description);

}  // namespace quillora
