#pragma once
// Independent tasks of one call run side by side on the processors this process may use.
//
// Thread safety: side_by_side may be called from any thread; it returns once every task has ended.

#include <cstddef>
#include <functional>

namespace quillora {

// The processors this process may run on (its affinity, which may be fewer than the machine's).
std::size_t processors_at_hand() noexcept;

// Runs task(i) for every i below `count`, on up to `most` threads at once and no more than there are
// processors at hand, this thread among them, each under this thread's abandonment (so that a key
// derivation one of them waits for is given up with the call it serves). A task's exception is thrown
// here once all have ended; where no thread can be started, this thread does all the work. Each
// thread, this one too, clears its vector registers once it has no task left (the tasks read the
// vault's text).
void side_by_side(std::size_t count, std::size_t most, const std::function<void(std::size_t)>& task);

}  // namespace quillora
