#pragma once
// The file-system steps of moving the vault between folders, one virtual call each, so tests can
// fail one step (a rename across devices, a copy, a delete) while the others act on real files.
// The base class does the real thing.
//
// Thread safety: stateless; may be called from any thread at once. Each call blocks on file I/O.

#include <filesystem>

namespace quillora {

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // Renames a file or a symbolic link to `to`, which must not exist: a `to` that has appeared since
  // the caller looked is never replaced (false, nothing moved). False on any failure, a move across
  // devices included.
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Copies the content of the regular file `from` (links followed) to `to`, which must not exist,
  // and flushes it to disk; `to` is complete or absent afterwards, and one that has appeared
  // meanwhile is kept (false). False on any failure, and for a file larger than any vault file can be
  // (VAULT_FILE_MAX_BYTES), which no move should carry.
  virtual bool copy_durably(const std::filesystem::path& from, const std::filesystem::path& to);
  // Deletes a file or a symbolic link. False on failure.
  virtual bool remove_file(const std::filesystem::path& path);
  // Creates `path` with its missing parents (mode 0700); true when it is a directory afterwards.
  virtual bool create_directories(const std::filesystem::path& path);
  // Removes `path` when it is an empty directory; false otherwise.
  virtual bool remove_empty_directory(const std::filesystem::path& path);
};

}  // namespace quillora
