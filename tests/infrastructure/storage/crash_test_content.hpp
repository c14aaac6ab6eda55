#pragma once
// The vault contents of the crash test: generation n is a header naming n followed by filler whose
// length and bytes depend on n, so a truncated file, a mix of two generations or a stale length is
// told apart from every whole generation.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::testing {

inline std::vector<std::uint8_t> crash_test_content(std::uint64_t generation) {
  const std::string header = "quillora crash test, generation " + std::to_string(generation) + "\n";
  const std::size_t filler = 4'096 + (generation * 7919) % 16'384;
  std::vector<std::uint8_t> bytes(header.size() + filler);
  std::copy(header.begin(), header.end(), bytes.begin());
  std::uint8_t* out = bytes.data() + header.size();
  for (std::size_t i = 0; i < filler; ++i) out[i] = static_cast<std::uint8_t>(generation * 31 + i * 7);
  return bytes;
}

// The generation whose exact content `bytes` are, or nothing.
inline std::optional<std::uint64_t> crash_test_generation(const std::vector<std::uint8_t>& bytes) {
  const std::string prefix = "quillora crash test, generation ";
  const std::string text(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
  if (!text.starts_with(prefix)) return std::nullopt;
  const auto end = text.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::uint64_t generation = 0;
  for (std::size_t i = prefix.size(); i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    generation = generation * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (crash_test_content(generation) != bytes) return std::nullopt;
  return generation;
}

}  // namespace quillora::testing
