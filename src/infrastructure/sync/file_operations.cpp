#include "infrastructure/sync/file_operations.hpp"

#include <unistd.h>

#include "domain/vault_envelope.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"

namespace quillora {

bool FileOperations::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The move looked for a vault at the target before; what another program put there since is kept.
  return rename_without_replacing(from, to) == FileWrite::Written;
}

bool FileOperations::copy_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Through a temporary file and a rename, so a crash mid-copy never leaves a partial file that the
  // next attempt would take for a conflicting vault.
  return copy_file_atomically(from, to, VAULT_FILE_MAX_BYTES, Placement::KeepExisting) == FileCopy::Copied;
}

bool FileOperations::remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

bool FileOperations::create_directories(const std::filesystem::path& path) {
  return create_private_directories(path);
}

bool FileOperations::remove_empty_directory(const std::filesystem::path& path) {
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace quillora
