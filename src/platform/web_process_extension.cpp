#include "platform/web_process_extension.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "web_process/web_process_notice.hpp"

namespace quillora {

std::string web_process_extension_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("the program could not find its own executable: " + error.message());
  // The executable lies in bin/, beside lib/.
  const auto folder = program.parent_path().parent_path() / QUILLORA_WEB_PROCESS_EXTENSION_DIR;
  const auto module = folder / kWebProcessExtensionFile;
  if (!std::filesystem::is_regular_file(module, error)) {
    throw std::runtime_error("its web-process extension, which keeps the page's memory from other programs, is missing: " +
                             module.string());
  }
  return folder.string();
}

}  // namespace quillora
