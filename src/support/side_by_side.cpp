/*
 * Hands out task indices from one shared atomic counter to the calling thread and its helpers, so
 * whoever finishes early takes the next one. The first exception caught is kept while the
 * remaining tasks still run, and it is rethrown at the end.
 */
#include "support/side_by_side.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "support/abandonable_work.hpp"
#include "support/vector_registers.hpp"

namespace quillora {

std::size_t processors_at_hand() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void side_by_side(std::size_t count, std::size_t most, const std::function<void(std::size_t)>& task) {
  // With count 10 and most 0, the limit becomes 1 and no helper starts.
  const std::size_t threads = std::min({count, processors_at_hand(), std::max<std::size_t>(most, 1)});
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const std::shared_ptr<Abandonment> abandonment = AbandonmentScope::current();
  const auto work = [&] {
    AbandonmentScope scope(abandonment);
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        task(i);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    }
    clear_vector_registers();
  };
  std::vector<std::thread> helpers;
  // Counts from 1 because the calling thread works too: threads 4 makes three helpers.
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there are do all the work
    }
  }
  work();
  // Helpers use this frame's locals by reference, so all must end before it is left.
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quillora
