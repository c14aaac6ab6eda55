#pragma once
// The shell's own command-line switches.

#include <span>

namespace quillora {

struct DesktopOptions {
  // Lets WebKitWebDriver drive the real `main` view (real-window tests). Off unless the program
  // was started with --automation.
  bool automation = false;
};

// Reads the switches from the program's arguments (`args[0]` is the program); anything else is
// left to others.
DesktopOptions read_desktop_options(std::span<char* const> args);

}  // namespace quillora
