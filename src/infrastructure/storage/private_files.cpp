/*
 * Wraps the POSIX calls for examining, reading and creating files so that failures come back as
 * values instead of exceptions. The three reading functions share RegularFileForReading, which
 * checks the kind and size on the open descriptor, so what was checked is what gets read even if
 * the name is replaced meanwhile. Two of them also compare or report the file's identity at
 * opening and at the end, which shows whether it changed during the read.
 */
#include "infrastructure/storage/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quillora {

bool is_regular_file_at(const std::filesystem::path& path, Links links) noexcept {
  struct stat info {};
  const int looked = links == Links::Followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return looked == 0 && S_ISREG(info.st_mode);
}

bool is_directory_at(const std::filesystem::path& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

// The status change time is left out, so a chmod or a new hard link leaves the identity equal;
// change_time_of carries it separately.
FileIdentity identity_of(const struct stat& info) noexcept {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

FileTime change_time_of(const struct stat& info) noexcept {
  return {static_cast<std::int64_t>(info.st_ctim.tv_sec), static_cast<std::uint32_t>(info.st_ctim.tv_nsec)};
}

// A regular file opened for reading, closed with this object. Opened without waiting, so a fifo put
// in a file's place never blocks the reader; anything but a regular file counts as not opened.
class RegularFileForReading {
 public:
  // O_NOFOLLOW makes the open fail when the last component is a link; links in the folders above
  // it are still followed. O_CLOEXEC keeps the descriptor from passing to a program started by
  // exec.
  explicit RegularFileForReading(const std::filesystem::path& path, Links links = Links::Followed) noexcept
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Followed ? 0 : O_NOFOLLOW))) {
    if (fd_ >= 0 && (::fstat(fd_, &info_) != 0 || !S_ISREG(info_.st_mode))) {
      ::close(fd_);
      // Marks the object as not opened and keeps the destructor from closing the descriptor a
      // second time.
      fd_ = -1;
    }
  }
  ~RegularFileForReading() {
    if (fd_ >= 0) ::close(fd_);
  }
  RegularFileForReading(const RegularFileForReading&) = delete;
  RegularFileForReading& operator=(const RegularFileForReading&) = delete;

  bool opened() const noexcept { return fd_ >= 0; }
  // A snapshot from the opening, never refreshed by reads; identity_now asks the system again.
  const struct stat& info() const noexcept { return info_; }
  // The file's identity now, and when its status last changed; nothing when they cannot be had.
  std::optional<FileIdentity> identity_now(FileTime* changed = nullptr) const noexcept {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return std::nullopt;
    if (changed != nullptr) *changed = change_time_of(now);
    return identity_of(now);
  }
  // Reads into `buffer` as read(2) does, again when a signal interrupts it.
  ssize_t read(std::uint8_t* buffer, std::size_t size) const noexcept {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

 private:
  int fd_;
  struct stat info_ {};
};

}  // namespace

NameLookup identity_at(const std::filesystem::path& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return {identity_of(info), false};
  // A dangling link leads to nothing, as a missing name does.
  return {std::nullopt, errno != ENOENT && errno != ENOTDIR};
}

NameKindLookup name_kind_at(const std::filesystem::path& path) noexcept {
  struct stat link {};
  // The name itself is examined first, without following it: stat alone answers ENOENT both for a
  // missing name and for a dangling link.
  if (::lstat(path.c_str(), &link) != 0) {
    return {NameKind::Nothing, errno != ENOENT && errno != ENOTDIR};
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (S_ISLNK(link.st_mode) && (errno == ENOENT || errno == ENOTDIR)) return {NameKind::DanglingLink, false};
    // A loop of links, or a target that cannot be reached for another reason.
    if (S_ISLNK(link.st_mode) && errno == ELOOP) return {NameKind::Special, false};
    // Reached when a link's target is out of reach, for instance for lack of access, or when a
    // name that was no link disappeared between the two calls.
    return {NameKind::Nothing, true};
  }
  if (S_ISREG(info.st_mode)) return {NameKind::RegularFile, false};
  if (S_ISDIR(info.st_mode)) return {NameKind::Folder, false};
  return {NameKind::Special, false};
}

std::optional<FileTime> modification_time_at(const std::filesystem::path& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) noexcept {
  try {
    const RegularFileForReading file(path);
    if (!file.opened()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // The size only spares reallocations. The loop reads until the end of the file, so one that
    // grows or shrinks meanwhile is still taken to its actual end.
    bytes.reserve(static_cast<std::size_t>(file.info().st_size));
    std::uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = file.read(chunk, sizeof chunk);
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  } catch (...) {  // allocation failure: reading failed
    return std::nullopt;
  }
}

LimitedRead read_file_up_to(const std::filesystem::path& path, std::size_t limit, Links links) noexcept {
  LimitedRead read;
  const RegularFileForReading file(path, links);
  if (!file.opened()) return read;
  if (static_cast<std::uint64_t>(file.info().st_size) > limit) {
    read.too_large = true;
    return read;
  }
  try {
    // The spare byte lets an unchanged file reach its end without growing the buffer: 100 bytes
    // fill 100 of 101, and the next read returns 0. It also keeps an empty file from asking for a
    // read of zero bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.info().st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        if (bytes.size() > limit) break;  // grown past the limit since fstat
        // Doubling stops at one byte past the limit, enough to prove the file too large. With a
        // limit of 1000 and a size of 400 at opening, the buffer goes 401, 802, 1001; once 1001
        // bytes are filled the loop ends.
        bytes.resize(std::min(bytes.size() * 2, limit + 1));
      }
      const ssize_t n = file.read(bytes.data() + filled, bytes.size() - filled);
      if (n < 0) return read;
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (filled > limit) {
      read.too_large = true;
      return read;
    }
    bytes.resize(filled);
    read.bytes = std::move(bytes);
    // If the second look fails, identity_now gives nothing, which equals no identity, so the bytes
    // are returned but not as steady.
    read.steady = file.identity_now() == identity_of(file.info());
  } catch (...) {  // allocation failure: reading failed
  }
  return read;
}

PiecewiseRead read_file_in_pieces(const std::filesystem::path& path, std::size_t limit,
                                  const std::function<bool(std::span<const std::uint8_t>)>& take, Links links,
                                  const std::function<bool(const PiecewiseRead&)>& at_opening) noexcept {
  PiecewiseRead read;
  const RegularFileForReading file(path, links);
  if (!file.opened()) return read;
  read.identity = identity_of(file.info());
  read.changed = change_time_of(file.info());
  if (static_cast<std::uint64_t>(file.info().st_size) > limit) {
    read.too_large = true;
    return read;
  }
  // The callback sees the identity and change time already filled in, so it can decide from them
  // whether reading is worthwhile.
  if (at_opening && !at_opening(read)) {
    read.stopped = true;
    return read;
  }
  std::uint8_t piece[65536];
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = file.read(piece, sizeof piece);
    if (n < 0) return read;
    if (n == 0) break;
    // Counted before the piece is handed over, so `take` never gets bytes beyond the limit. Pieces
    // before it were already taken: with a limit of 100000, a file grown to 131072 bytes can
    // deliver 65536 before the read ends as too large. What was taken counts only once `complete`
    // is set.
    total += static_cast<std::size_t>(n);
    if (total > limit) {  // grown past the limit since fstat
      read.too_large = true;
      return read;
    }
    if (!take(std::span<const std::uint8_t>(piece, static_cast<std::size_t>(n)))) return read;
  }
  read.complete = true;
  read.identity_at_end = file.identity_now(&read.changed_at_end);
  return read;
}

// An empty message is still a value, so a failure that could not be put into words also gives
// false.
bool create_private_directories(const std::filesystem::path& path) noexcept {
  return !private_directories_failure(path);
}

std::optional<std::string> private_directories_failure(const std::filesystem::path& path) noexcept {
  try {
    if (path.empty()) return std::string("no folder is named");
    std::filesystem::path made;
    for (const auto& part : path) {
      made /= part;
      // Parents come first, since mkdir makes one level at a time. EEXIST is also the answer when
      // a file has the name; the next level then fails with ENOTDIR, or the check after the loop
      // catches it at the last one.
      if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
      const int error = errno;
      // For /a/f/b where f is a file, making /a/f gives EEXIST and making /a/f/b gives ENOTDIR;
      // walking up from there finds /a/f and names it.
      if (error == ENOTDIR) {
        // Something on the way is a file: named, rather than the folder that could not be made below it.
        for (auto on_the_way = made.parent_path(); on_the_way != on_the_way.root_path();
             on_the_way = on_the_way.parent_path()) {
          struct stat info {};
          if (::stat(on_the_way.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            return on_the_way.string() + " is not a folder";
          }
        }
      }
      return made.string() + ": " + std::generic_category().message(error);
    }
    if (!is_directory_at(path)) return path.string() + " is not a folder";
    return std::nullopt;
  } catch (...) {
    // Building a message can itself run out of memory; an empty string needs no allocation and
    // still reports failure.
    return std::string();
  }
}

}  // namespace quillora
