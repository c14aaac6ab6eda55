#pragma once
// The password generator on the operating system's random source.
//
// Every choice is one uniform draw of an index with fresh random bytes: one character per chosen
// group, the rest from the pool of all chosen groups, then a Fisher-Yates shuffle so the group
// characters may stand anywhere.
//
// Thread safety: holds no state of its own; safe from any number of threads at once as long as the
// random source is (SystemRandomSource is).

#include <cstdint>

#include "application/ports/password_generator.hpp"
#include "support/random_source.hpp"

namespace quillora {

class SecurePasswordGenerator final : public PasswordGenerator {
 public:
  // `random` must outlive the generator.
  explicit SecurePasswordGenerator(RandomSource& random) : random_(random) {}

  Result<SecretString> generate(const PasswordGeneratorOptions& options) const override;

 private:
  // An index below `n` (n >= 1), every one equally likely: a 32-bit number from 4 fresh random bytes
  // (little-endian), drawn again while it is at or above 2^32 - 1 - ((2^32 - 1) mod n), so the
  // accepted range holds a whole multiple of n values. Throws RandomSourceFailure from the source.
  std::uint32_t uniform_index(std::uint32_t n) const;

  RandomSource& random_;
};

}  // namespace quillora
