#include "infrastructure/storage/atomic_file_writer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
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

// `data_only` flushes the bytes and what reading them needs (the size), not times or link counts.
int fsync_retrying(int fd, bool data_only = false) noexcept {
  int result;
  do {
    result = data_only ? ::fdatasync(fd) : ::fsync(fd);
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

// Copies what is left of `from` into `to` by their file offsets, stopping one byte past `limit`
// (`too_large` is then set). copy_file_range lets the file system share or copy the blocks itself;
// where it cannot (another file system, an older kernel) sendfile still copies in the kernel.
bool copy_contents(int from, int to, std::size_t limit, bool& too_large) noexcept {
  std::size_t copied = 0;
  bool whole_range = true;
  for (;;) {
    constexpr std::size_t kStep = std::size_t{1} << 30;
    const std::size_t left = limit - copied;  // copied never passes limit here
    const std::size_t wanted = left < kStep ? left + 1 : kStep;
    const ssize_t n = whole_range ? ::copy_file_range(from, nullptr, to, nullptr, wanted, 0)
                                  : ::sendfile(to, from, nullptr, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && whole_range && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      whole_range = false;
      continue;
    }
    if (n < 0) return false;
    if (n == 0) return true;
    copied += static_cast<std::size_t>(n);
    if (copied > limit) {
      too_large = true;
      return false;
    }
  }
}

// Whether `path` names anything, links not followed (a dangling link has the name too). An error
// other than a missing entry counts as something there, so a KeepExisting write stays on the safe side.
bool name_taken(const std::filesystem::path& path) noexcept {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Gives `from` the name `to` without ever replacing what has it. RENAME_NOREPLACE decides in the
// rename itself; a file system without it (some network and FUSE ones) still refuses a hard link to
// a taken name in one step; only where neither serves is `to` looked at just before a plain rename.
FileWrite place_without_replacing(const char* from, const char* to) noexcept {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return FileWrite::Written;
  if (errno == EEXIST) return FileWrite::Refused;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return FileWrite::Failed;
  if (::link(from, to) == 0) {
    ::unlink(from);
    return FileWrite::Written;
  }
  if (errno == EEXIST) return FileWrite::Refused;
  if (name_taken(to)) return FileWrite::Refused;
  return ::rename(from, to) == 0 ? FileWrite::Written : FileWrite::Failed;
}

// Writes the new content through `fill` into a fresh temporary file beside `target` and renames it
// over the target (or, with KeepExisting, onto a free name); see the header for the steps.
FileWrite replace_file(const std::filesystem::path& target, const std::function<bool(int fd)>& fill,
                       const WriteConditions& conditions) noexcept {
  try {
    const std::filesystem::path folder = target.parent_path();
    if (folder.empty() || !target.has_filename()) return FileWrite::Failed;
    // glibc's mkstemp draws the six characters from exactly A-Z, a-z and 0-9, opens with O_EXCL and
    // draws again on a clash; the file is created 0600.
    std::string name = (folder / ".tmpXXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return FileWrite::Failed;

    bool ok = fill(fd) && fsync_retrying(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    FileWrite placed = FileWrite::Failed;
    const LastLook look = ok && conditions.still_wanted ? conditions.still_wanted() : LastLook::Proceed;
    if (ok && look == LastLook::Refuse) {
      placed = FileWrite::Refused;
    } else if (ok) {
      placed = conditions.placement == Placement::KeepExisting || look == LastLook::ProceedToAFreeName
                   ? place_without_replacing(name.c_str(), target.c_str())
                   : (::rename(name.c_str(), target.c_str()) == 0 ? FileWrite::Written : FileWrite::Failed);
    }
    if (placed == FileWrite::Written) {
      if (conditions.after_rename) conditions.after_rename();
      flush_folder(folder);
      return placed;
    }
    ::unlink(name.c_str());
    return placed;
  } catch (...) {  // allocation failure while building the names
    return FileWrite::Failed;
  }
}

// A fresh temporary name beside `target`: ".tmp" and six characters from A-Z, a-z and 0-9, the same
// form mkstemp draws. Nothing when the kernel gives no random bytes.
std::optional<std::string> draw_temporary_name(const std::filesystem::path& folder) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t random[6];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return std::nullopt;
  std::string suffix = ".tmp";
  for (const std::uint8_t byte : random) suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return (folder / suffix).string();
}

int link_without_following(const char* existing, const char* new_name) noexcept {
  return ::linkat(AT_FDCWD, existing, AT_FDCWD, new_name, 0);
}

enum class Linked { Done, TooLarge, Failed, Refused };

// Gives the file `from` is now the name `target` by a second hard link, made under a fresh temporary
// name and renamed over `target`. Refused (nothing left behind) when the file system or the file
// cannot serve: the link itself is refused, `from` is a symbolic link or open to others, or the file
// has a name besides `from` and `target`, whose in-place writer would then change what `target` keeps.
Linked link_atomically(const std::filesystem::path& from, const std::filesystem::path& target, std::size_t limit,
                       detail::LinkOperation make_link) {
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty() || !target.has_filename()) return Linked::Failed;
  // A taken name fails the link without touching the file that has it, so a clash only draws again.
  constexpr int kDraws = 100;
  std::string name;
  for (int draw = 0;; ++draw) {
    auto drawn = draw_temporary_name(folder);
    if (!drawn || draw == kDraws) return Linked::Refused;
    name = std::move(*drawn);
    if (make_link(from.c_str(), name.c_str()) == 0) break;
    if (errno != EEXIST && errno != EINTR) return Linked::Refused;
  }

  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const auto give_up = [&](Linked outcome) {
    if (fd >= 0) ::close(fd);
    ::unlink(name.c_str());
    return outcome;
  };
  if (fd < 0) return give_up(errno == ELOOP ? Linked::Refused : Linked::Failed);
  struct stat linked {};
  if (::fstat(fd, &linked) != 0) return give_up(Linked::Failed);
  // A file open to others would keep that openness under the new name, where a copy is private.
  if (!S_ISREG(linked.st_mode) || (linked.st_mode & 077) != 0) return give_up(Linked::Refused);
  if (static_cast<std::uint64_t>(linked.st_size) > limit) return give_up(Linked::TooLarge);
  // After a save that failed at its last rename, the vault and its `.bak` are still one file. A
  // rename between two names of one file does nothing and would leave the temporary name behind.
  struct stat kept {};
  const bool already_kept = ::lstat(target.c_str(), &kept) == 0 && kept.st_dev == linked.st_dev &&
                            kept.st_ino == linked.st_ino;
  if (linked.st_nlink != (already_kept ? 3u : 2u)) return give_up(Linked::Refused);
  // Its bytes may still sit in the page cache (another program may have written it without a flush);
  // a clean file's flush costs next to nothing. Only the bytes matter: the link just made changed the
  // file's link count, and a full fsync would commit that to the journal for nothing.
  if (fsync_retrying(fd, true) != 0) return give_up(Linked::Failed);
  ::close(fd);
  if (already_kept) {
    ::unlink(name.c_str());
    return Linked::Done;
  }
  if (::rename(name.c_str(), target.c_str()) != 0) {
    ::unlink(name.c_str());
    return Linked::Failed;
  }
  flush_folder(folder);
  return Linked::Done;
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) noexcept {
  return write_file_atomically(target, bytes, WriteConditions{}) == FileWrite::Written;
}

FileWrite write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                const WriteConditions& conditions) noexcept {
  try {
    return replace_file(target, [bytes](int fd) { return write_all(fd, bytes); }, conditions);
  } catch (...) {  // allocation failure while wrapping the writer
    return FileWrite::Failed;
  }
}

FileWrite rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  return place_without_replacing(from.c_str(), to.c_str());
}

FileCopy copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& target,
                              std::size_t limit, Placement placement) noexcept {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source < 0) return FileCopy::Failed;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{source};
  struct stat info {};
  if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) return FileCopy::Failed;
  if (static_cast<std::uint64_t>(info.st_size) > limit) return FileCopy::TooLarge;
  bool too_large = false;
  try {
    WriteConditions conditions;
    conditions.placement = placement;
    if (replace_file(target, [&](int fd) { return copy_contents(source, fd, limit, too_large); }, conditions) ==
        FileWrite::Written) {
      return FileCopy::Copied;
    }
  } catch (...) {  // allocation failure while wrapping the copier
  }
  return too_large ? FileCopy::TooLarge : FileCopy::Failed;
}

FileCopy link_or_copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& target,
                                      std::size_t limit) noexcept {
  return detail::link_or_copy_file_atomically(from, target, limit, link_without_following);
}

namespace detail {

FileCopy link_or_copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& target,
                                      std::size_t limit, LinkOperation make_link) noexcept {
  try {
    switch (link_atomically(from, target, limit, make_link)) {
      case Linked::Done:
        return FileCopy::Copied;
      case Linked::TooLarge:
        return FileCopy::TooLarge;
      case Linked::Failed:
        return FileCopy::Failed;
      case Linked::Refused:
        break;
    }
  } catch (...) {  // allocation failure while building the names; the copy may still get through
  }
  return copy_file_atomically(from, target, limit);
}

}  // namespace detail
}  // namespace quillora
