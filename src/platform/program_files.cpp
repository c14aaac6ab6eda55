/*
 * Finds installed files from the running executable's real path, read through /proc/self/exe.
 */
#include "platform/program_files.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

namespace quillora {

std::filesystem::path installed_program_file(std::string_view relative, std::string_view description) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("the program could not find its own executable: " + error.message());
  // With the program at /opt/q/bin/quillora, `relative` is looked up below /opt/q.
  const auto file = program.parent_path().parent_path() / relative;
  // With an error code passed, a failed check returns false and is reported as missing.
  if (!std::filesystem::is_regular_file(file, error)) {
    throw std::runtime_error("its " + std::string(description) + " is missing: " + file.string());
  }
  return file;
}

}  // namespace quillora
