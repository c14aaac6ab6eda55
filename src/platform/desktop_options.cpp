/*
 * Scans the arguments after the program's name for an exact --automation, skipping null entries
 * and ignoring everything else.
 */
#include "platform/desktop_options.hpp"

#include <string_view>

namespace quillora {

DesktopOptions read_desktop_options(std::span<char* const> args) {
  DesktopOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != nullptr && std::string_view(args[i]) == "--automation") options.automation = true;
  }
  return options;
}

}  // namespace quillora
