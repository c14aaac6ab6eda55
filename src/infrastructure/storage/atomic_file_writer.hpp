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

// As above, and runs `after_rename` (which must not throw) as soon as the new content is in place,
// before the folder is flushed: a folder flush can take long on a busy disk, and whoever must learn
// of the new content (the watcher's remembered digest) should not wait for it.
bool write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                           const std::function<void()>& after_rename) noexcept;

// Replaces `target` with a copy of the regular file `from` (links followed) in the same one step.
// The bytes pass from file to file inside the kernel, never through the program's memory. A source
// larger than `limit` bytes, by its size or because it grew past it during the copy, is refused
// (TooLarge) before or while copying; like any failure it leaves `target` unchanged and no
// temporary file behind.
enum class FileCopy { Copied, TooLarge, Failed };
FileCopy copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& target,
                              std::size_t limit) noexcept;

}  // namespace quillora
