#pragma once
// A thread with a stack of a chosen size, started and joined at once: the program builds its
// configuration on one with 8 MiB, whatever the main thread's own limit.
// Thread safety: may be called from any thread.

#include <cstddef>
#include <functional>

namespace quillora {

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// Runs `work` on a new thread whose stack holds `stack_bytes`, and returns once it has finished.
// False, without running `work`, when such a thread cannot be started. `work` must not throw.
bool run_on_thread_with_stack(std::size_t stack_bytes, std::move_only_function<void()> work);

}  // namespace quillora
