#include "platform/startup_trace.hpp"

#include <glib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace quillora {

namespace {

constexpr const char* kDomain = "quillora-startup";

double boot_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When this process began, on the boot clock, from the kernel's record (to its clock tick): the
// time before main (loading and relocating the libraries) counts as start-up too.
double process_start_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return boot_clock_ms();
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The fields after the name start at the third; the start time is the twenty-second.
  for (int index = 3; index <= 22 && (fields >> field); ++index) {
  }
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  try {
    return static_cast<double>(std::stoull(field)) * 1000.0 / static_cast<double>(ticks_per_second);
  } catch (...) {
    return boot_clock_ms();
  }
}

}  // namespace

void trace_startup_step(std::string_view step) {
  // GLib's own switch decides, but the line goes to the error stream itself: GLib writes debug
  // messages to standard output, which is no place for diagnostics.
  if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kDomain)) return;
  static const double started = process_start_ms();
  // One write for the whole line: the web processes share this stream, and a line written in
  // pieces could be split by theirs.
  char line[256];
  const int length = std::snprintf(line, sizeof line, "%s: %7.1f ms since start: %.*s\n", kDomain,
                                   boot_clock_ms() - started, static_cast<int>(step.size()), step.data());
  if (length <= 0) return;
  std::fwrite(line, 1, std::min(static_cast<std::size_t>(length), sizeof line - 1), stderr);
  std::fflush(stderr);
}

}  // namespace quillora
