#pragma once
// Identifiers: UUIDs made as version 4 and written as 36 lower-case hyphenated characters.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/random_source.hpp"

namespace quillora {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Sixteen bytes from the random source with the version set to 4 and the variant to 10.
  // Throws RandomSourceFailure when the source fails (a fatal error of the job).
  static Uuid new_v4(RandomSource& random);

  // Reads the four forms, chosen by length: 32 bare digits, the 36-character hyphenated form, that
  // form in braces, and behind "urn:uuid:". Digits in either case; version and variant unchecked.
  static std::optional<Uuid> parse(std::string_view text) noexcept;

  std::string to_string() const;

  // The same text in a fixed buffer: for writers of many identifiers (a large payload holds tens of
  // thousands), which would otherwise allocate a string for each.
  struct Text {
    std::array<char, 36> chars;
    std::string_view view() const noexcept { return std::string_view(chars.data(), chars.size()); }
  };
  Text text() const noexcept;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace quillora
