/*
 * Parses the target of the /proc/self link as a process id, with getpid() as the fallback.
 */
#include "platform/own_process_id.hpp"

#include <unistd.h>

#include <charconv>

namespace quillora {

pid_t own_process_id_in_proc() noexcept {
  char link[32];
  const ssize_t length = ::readlink("/proc/self", link, sizeof link);
  pid_t id = 0;
  // readlink cuts a long target short without an error, so a filled buffer counts as a failure.
  if (length > 0 && length < static_cast<ssize_t>(sizeof link)) {
    const auto [end, error] = std::from_chars(link, link + length, id);
    if (error == std::errc() && end == link + length && id > 0) return id;
  }
  return ::getpid();
}

}  // namespace quillora
