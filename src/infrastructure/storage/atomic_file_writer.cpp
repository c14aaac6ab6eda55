#include "infrastructure/storage/atomic_file_writer.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quillora {
namespace {

bool write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

int fsync_retrying(int fd) noexcept {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Makes a finished rename durable. Its failure is not reported: the new content is already in place
// and visible, and answering a failure would make callers roll back what every reader now sees.
void flush_folder(const std::filesystem::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);
  ::close(fd);
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) noexcept {
  return write_file_atomically(target, bytes, nullptr);
}

bool write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                           const std::function<void()>& after_rename) noexcept {
  try {
    const std::filesystem::path folder = target.parent_path();
    if (folder.empty() || !target.has_filename()) return false;
    // glibc's mkstemp draws the six characters from exactly A-Z, a-z and 0-9, opens with O_EXCL and
    // draws again on a clash; the file is created 0600.
    std::string name = (folder / ".tmpXXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;

    bool ok = write_all(fd, bytes) && fsync_retrying(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(name.c_str(), target.c_str()) == 0) {
      if (after_rename) after_rename();
      flush_folder(folder);
      return true;
    }
    ::unlink(name.c_str());
    return false;
  } catch (...) {  // allocation failure while building the names
    return false;
  }
}

}  // namespace quillora
