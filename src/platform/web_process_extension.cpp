/*
 * Joins the extension's directory and file name, has installed_program_file look up that file, and
 * returns the folder part of the path it gives.
 */
#include "platform/web_process_extension.hpp"

#include <string>

#include "platform/program_files.hpp"
#include "web_process/web_process_notice.hpp"

namespace quillora {

std::string web_process_extension_folder() {
  const std::string module = std::string(QUILLORA_WEB_PROCESS_EXTENSION_DIR) + "/" + kWebProcessExtensionFile;
  return installed_program_file(module, "web-process extension, which keeps the page's memory from other programs")
      .parent_path()
      .string();
}

}  // namespace quillora
