/*
 * Reads the standard clocks: system time can be set back, steady time cannot.
 */
#include "support/clocks.hpp"

namespace quillora {

std::chrono::system_clock::time_point SystemUtcClock::now() const { return std::chrono::system_clock::now(); }

std::chrono::steady_clock::time_point SystemMonotonicClock::now() const { return std::chrono::steady_clock::now(); }

}  // namespace quillora
