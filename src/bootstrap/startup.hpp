#pragma once
// The program's start-up: builds the configuration on a thread of its own, claims the data folder
// (platform/data_folder_claim.hpp), assembles the desktop shell with the program's side of it
// (program_shell.hpp), listens for the end of the desktop session and runs the main loop.

#include "bootstrap/program_shell.hpp"

namespace quillora {

// The services of the real program: the process environment, the real adapters, keybinder and
// the error stream.
StartupServices system_startup_services();

// The program: gives the process's exit code, 0 after a normal end and 101 when start-up failed
// (after one line on the error stream). A start on the data folder of a program that runs already
// asks that program to bring its main window to the front, and gives 0 at once.
int run(int argc, char** argv);

}  // namespace quillora
