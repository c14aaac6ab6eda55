#pragma once
// Replacing a file in one step, so a crash or a full disk leaves either the old content or the new,
// never a mix.
//
// The bytes go to a new file beside the target, named ".tmp" and six random characters from A-Z,
// a-z and 0-9 (created exclusively, so an existing file is never opened; a name already taken is drawn
// again), created with mode 0600. The file is flushed to disk, closed and renamed over the target;
// then the folder itself is flushed so the rename survives a power loss. The temporary file is
// deleted on every failure.
//
// Thread safety: may be called from any thread at once; two writers of one target each use their own
// temporary file and the later rename wins. Blocks on file I/O. Never throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace quillora {

// True when `target` now holds exactly `bytes`. False when the temporary file cannot be created,
// written, flushed or closed, or the rename fails; `target` is then unchanged and no temporary file
// remains. The target's folder must exist.
bool write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) noexcept;

// Whether the new file may take the place of one that has the target's name: Replace, or
// KeepExisting, where the new file takes the name only while nothing has it (in the one step of the
// rename where the file system offers one, else by a hard link, else by a look just before the
// rename) and never replaces anything.
enum class Placement { Replace, KeepExisting };

// What a conditional write did: the target holds the bytes; or it was left alone because something
// has its name (KeepExisting) or `still_wanted` said no; or the write failed. In the last two cases
// the target is unchanged and no temporary file remains.
enum class FileWrite { Written, Refused, Failed };

// What the caller's last look before the rename decided: go on as the placement says; go on, but take
// the name only while nothing has it (what was to be replaced is gone, and a file that appears there
// meanwhile is kept), whatever the placement; or leave the target alone.
enum class LastLook { Proceed, ProceedToAFreeName, Refuse };

struct WriteConditions {
  Placement placement = Placement::Replace;
  // Asked once the new bytes are on disk, right before the rename, so that whatever it looks at has
  // the least time to change before the new file takes the name. Must not throw.
  std::function<LastLook()> still_wanted;
  // Run as soon as the new content is in place, before the folder is flushed: a folder flush can take
  // long on a busy disk, and whoever must learn of the new content (the remembered digest) should not
  // wait for it. Must not throw.
  std::function<void()> after_rename;
};

FileWrite write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                const WriteConditions& conditions) noexcept;

// Gives the file `from` the name `to`, unless something has that name already: Written, Refused
// (nothing moved) or Failed (nothing moved; also across file systems, where no rename can serve).
// Where the file system cannot refuse in the rename itself, `to` is looked at just before it.
FileWrite rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Replaces `target` with a copy of the regular file `from` (links followed) in the same one step.
// The bytes pass from file to file inside the kernel, never through the program's memory. A source
// larger than `limit` bytes, by its size or because it grew past it during the copy, is refused
// (TooLarge) before or while copying; like any failure it leaves `target` unchanged and no
// temporary file behind. With KeepExisting, a `target` that has appeared by the time the copy is
// done is kept and the answer is Failed.
enum class FileCopy { Copied, TooLarge, Failed };
FileCopy copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& target,
                              std::size_t limit, Placement placement = Placement::Replace) noexcept;

// Makes `target` hold what the regular file `from` holds, replacing it in the same one step, but
// without copying the bytes where the file system allows: `target` becomes a second name of `from`'s
// file (a hard link made under a temporary name and renamed over `target`). The file is flushed to
// disk first and the folder after the rename. The two names stay one file until `from` is replaced by
// a rename, so a caller must never write into `from` in place afterwards. Where no link can be made,
// `from` is a symbolic link, its file has other names too or others may read it (a link would keep
// that, a copy is private), this is copy_file_atomically. The limit,
// the results and what a failure leaves are those of copy_file_atomically; when `target` is already
// the same file as `from`, it stays so and the answer is Copied.
FileCopy link_or_copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& target,
                                      std::size_t limit) noexcept;

namespace detail {
// The same with the link operation given (linkat's contract, without following a symbolic link), so
// tests can have the file system refuse it.
using LinkOperation = int (*)(const char* existing, const char* new_name);
FileCopy link_or_copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& target,
                                      std::size_t limit, LinkOperation make_link) noexcept;
}  // namespace detail

}  // namespace quillora
