#pragma once
// Where the program's web-process extension is (see src/web_process/): a folder at a fixed place
// below the program's own (program_files.hpp).
//
// Thread safety: reentrant.

#include <string>

namespace quillora {

// The extension's folder, for WebKit. Throws std::runtime_error, naming the file it looked for, when
// the extension is not there: a web process without it would be open to every other program of the
// same user.
std::string web_process_extension_folder();

}  // namespace quillora
