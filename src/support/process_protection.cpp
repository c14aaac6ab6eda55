/*
 * Makes two independent kernel requests; the second is made even when the first is refused, and
 * true needs both.
 */
#include "support/process_protection.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace quillora {

bool protect_process_memory() noexcept {
  const rlimit no_core{0, 0};
  const bool core_off = setrlimit(RLIMIT_CORE, &no_core) == 0;
  const bool dumpable_off = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return core_off && dumpable_off;
}

}  // namespace quillora
