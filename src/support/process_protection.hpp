#pragma once
// Keeping the process's memory to itself while it runs: the unlocked vault's key, the master
// password and revealed secrets live in it.
//
// Thread safety: call once, first thing in main, before any other thread exists.

namespace quillora {

// Sets the core-file size limit to zero, soft and hard (inherited by every process started from
// here, the web processes included), and marks the process not dumpable, so no crash writes its
// memory to disk and no debugger of the same user can attach to it or read its memory through
// /proc. Gives false when the system refused either step; the program then runs on unprotected.
bool protect_process_memory() noexcept;

}  // namespace quillora
