#pragma once
// The real program's back end: the composition root (app_state.hpp) with the desktop's own
// services, behind a handle that start-up detaches from the shell once the main loop has ended.

#include <filesystem>

#include "bootstrap/program_shell.hpp"

namespace quillora {

// Composes the state over `data_dir` with the real adapters. The ComposedApp's after_main_loop
// clears a secret still on the clipboard that the program owns, stops the clipboard from touching
// the desktop again, and detaches every adapter from `app`. StorageFailure when the data folder
// cannot be created.
Result<ComposedApp> compose_program(const std::filesystem::path& data_dir, AppHandle& app);

}  // namespace quillora
