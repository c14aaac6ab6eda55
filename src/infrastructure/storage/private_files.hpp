#pragma once
// The small file operations every storage adapter shares: reading a file whole, testing for a
// regular file, and making folders only the user can enter.
//
// Thread safety: every function may be called from any thread at once. None throws; each blocks on
// file I/O.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillora {

// Whether a symbolic link at the name itself is followed. The vault file's own name may be the
// person's link; the copies beside it are only ever the program's files, so a link named like one is
// not a copy (it could lead anywhere, and what it leads to would be taken as the vault).
enum class Links { Followed, NotFollowed };

// True when `path` names an existing regular file, symbolic links followed unless `links` says not
// (a link then is no regular file). Any error reads as false.
bool is_regular_file_at(const std::filesystem::path& path, Links links = Links::Followed) noexcept;

// True when `path` names an existing directory, symbolic links followed. Any error reads as false.
bool is_directory_at(const std::filesystem::path& path) noexcept;

// What a name led to when it was looked at: the file (device and inode), its size and the time its
// content last changed. The same identity later means the name still leads to the same file with no
// content change since, short of an in-place write within the file system's timestamp granularity
// that keeps the size; a change of its links or mode alone does not count.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` names (links followed), or nothing when nothing is there. `failed` is
// set instead when the name cannot be examined for another reason (no access to the folder).
struct NameLookup {
  std::optional<FileIdentity> identity;
  bool failed = false;
};
NameLookup identity_at(const std::filesystem::path& path) noexcept;

// What stands at a name: nothing (also a name under something that is no folder), a regular file
// (links followed), a symbolic link whose target does not exist, a folder (links followed), or
// anything else (a FIFO, a socket, a device, or a link to one). `failed` when the name cannot be
// examined (no access to its folder); the kind then says nothing.
enum class NameKind { Nothing, RegularFile, DanglingLink, Folder, Special };
struct NameKindLookup {
  NameKind kind = NameKind::Nothing;
  bool failed = false;
};
NameKindLookup name_kind_at(const std::filesystem::path& path) noexcept;

// The modification time of what `path` names (links followed), as seconds and nanoseconds since
// 1970; nothing when it cannot be examined.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};
std::optional<FileTime> modification_time_at(const std::filesystem::path& path) noexcept;

// The whole content of the regular file at `path`, or nothing when it cannot be opened or read or is
// not a regular file (a FIFO or device would otherwise block or never end).
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) noexcept;

// The same for a file that may be no larger than `limit` bytes: a larger one (by its size, or by what
// a read finds when it grows meanwhile) is `too_large`, and no more than `limit` + 1 bytes of it are
// ever read, so a huge file costs no memory.
// `steady` when the file read kept its identity (FileIdentity) from its opening to the end of the read:
// otherwise something wrote into it or touched it meanwhile, and the bytes may mix two contents.
struct LimitedRead {
  std::optional<std::vector<std::uint8_t>> bytes;  // nothing when too large or unreadable
  bool too_large = false;
  bool steady = false;
};
// A link at the name itself is read through only where `links` says so.
LimitedRead read_file_up_to(const std::filesystem::path& path, std::size_t limit,
                            Links links = Links::Followed) noexcept;

// The regular file at `path` (links followed where `links` says so) read through a small buffer, each piece handed to
// `take`, so a large file costs no memory of its size; `take` answers false to stop the read, which
// then fails. `complete` when every byte was taken. A file larger than `limit` bytes, by its size or
// by what the read finds, is `too_large` and not read on. `identity` is set whenever a regular file
// was opened: its identity at the opening, with `changed`, the time its status last changed (a write,
// a rename, new times: what no program can set back); `identity_at_end` and `changed_at_end` once the
// read is complete, the same then (the read is steady, as for read_file_up_to, when they are equal).
// `at_opening`, where given, is asked once the file is open, before any byte is read: false ends the
// read there (`stopped`). Never throws (nor may `take` or `at_opening`).
struct PiecewiseRead {
  std::optional<FileIdentity> identity;
  FileTime changed;
  std::optional<FileIdentity> identity_at_end;
  FileTime changed_at_end;
  bool too_large = false;
  bool complete = false;
  bool stopped = false;
};
PiecewiseRead read_file_in_pieces(const std::filesystem::path& path, std::size_t limit,
                                  const std::function<bool(std::span<const std::uint8_t>)>& take,
                                  Links links = Links::Followed,
                                  const std::function<bool(const PiecewiseRead&)>& at_opening = {}) noexcept;

// Creates `path` and every missing parent with mode 0700, so nobody but the user can list the vault's
// folders; existing folders keep their mode. True when `path` is a directory afterwards.
bool create_private_directories(const std::filesystem::path& path) noexcept;

// The same, saying why `path` is not a directory afterwards, in words for the person who has to mend
// it: "<a folder on the way> is not a folder" (a file stands there), or "<the folder that could not be
// made>: <the system's reason>"; nothing when it is one. Empty words when even they cannot be made.
std::optional<std::string> private_directories_failure(const std::filesystem::path& path) noexcept;

}  // namespace quillora
