/*
 * Fills a buffer from getrandom, looping until every byte is written.
 */
#include <sys/random.h>

#include <cerrno>

#include "support/random_source.hpp"

namespace quillora {

void SystemRandomSource::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw RandomSourceFailure("the operating system's random source failed");
    }
    // A call may return fewer bytes than asked: 300 of 512 leaves 212 for the next turn.
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace quillora
