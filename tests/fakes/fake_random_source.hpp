#pragma once
// A random source that plays back scripted bytes (then a counter), or fails on demand.

#include <cstdint>
#include <deque>
#include <vector>

#include "support/random_source.hpp"

namespace quillora::testing {

class FakeRandomSource final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    ++calls;
    if (fail_next > 0) {
      --fail_next;
      throw RandomSourceFailure("scripted random failure");
    }
    for (auto& byte : out) {
      if (!scripted.empty()) {
        byte = scripted.front();
        scripted.pop_front();
      } else {
        byte = counter++;
      }
    }
  }

  void script(const std::vector<std::uint8_t>& bytes) { scripted.insert(scripted.end(), bytes.begin(), bytes.end()); }

  std::deque<std::uint8_t> scripted;
  std::uint8_t counter = 0;
  int fail_next = 0;
  int calls = 0;
};

}  // namespace quillora::testing
