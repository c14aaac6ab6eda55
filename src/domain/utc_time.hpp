#pragma once
// UTC instants with nanosecond precision and their RFC 3339 texts.
//
// Files (vault payload, transfer package) write times with "Z"; command answers write them with
// "+00:00". Both put a fraction only when the time has one: 3 digits for whole milliseconds, 6 for
// whole microseconds, else 9.

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/clocks.hpp"

namespace quillora {

struct UtcInstant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 to 999,999,999

  // One reading of the clock. A reading before 1970 means the clock is broken: it throws
  // std::runtime_error, a fatal error of the running job.
  static UtcInstant now(const UtcClock& clock);
  static UtcInstant from_time_point(std::chrono::system_clock::time_point point) noexcept;

  // Reads an RFC 3339 date-time with any offset and converts it to UTC. Also accepts "t" or a space
  // for "T", "z" for "Z", "UTC" in any case for the offset, and white space after the whole text. A
  // leap second (second 60) reads as the following second: 23:59:60.5Z as 00:00:00.5Z the next day.
  static std::optional<UtcInstant> parse(std::string_view text) noexcept;

  std::string to_file_text() const;    // 2024-05-01T08:00:00.250Z
  std::string to_answer_text() const;  // 2024-05-01T08:00:00.250+00:00

  // The file text in a fixed buffer: for writers of many times (a large payload holds tens of
  // thousands), which would otherwise allocate a string for each.
  struct Text {
    std::array<char, 64> chars;
    std::size_t size = 0;
    std::string_view view() const noexcept { return std::string_view(chars.data(), size); }
  };
  Text file_text() const noexcept;

  // Nanoseconds from `earlier` to this instant (negative when this one is earlier). Saturates rather
  // than overflowing for instants centuries apart.
  std::int64_t nanoseconds_since(const UtcInstant& earlier) const noexcept;

  friend auto operator<=>(const UtcInstant&, const UtcInstant&) = default;
};

}  // namespace quillora
