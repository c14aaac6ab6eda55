#pragma once
// What every fuzz target shares: byte views, the failure that ends a run with a report, and the
// fixed key, random source and clock that keep a run repeatable and free of key derivation. Argon2id
// would cost milliseconds per input; the targets are after the code that reads what outside hands
// us, so every key here is a constant.
//
// Thread safety: libFuzzer calls a target from one thread; nothing here is shared beyond that.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "domain/app_error.hpp"
#include "domain/vault_key_material.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"
#include "support/secret_memory.hpp"

namespace quillora::fuzz {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The vault every payload seed holds; the envelope targets name it in the header they seal, so that a
// mutated payload still passes the vault-id check unless the mutation reached its id.
inline constexpr std::string_view kSeedVaultId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A broken promise of the code under test: libFuzzer reports the abort and keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Counting bytes instead of random ones, so that the same input takes the same path every time.
class CountingRandomSource final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    for (std::uint8_t& byte : out) byte = next_++;
  }

 private:
  std::uint8_t next_ = 0;
};

// Always 2024-05-01T08:00:00Z, the time of the seed files.
class FixedUtcClock final : public UtcClock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1714550400));
  }
};

// The key every fuzz run seals and opens with: fixed bytes under the cheapest parameters a file may
// name, never derived from a password.
inline const VaultKeyMaterial& fuzz_vault_key() {
  static const VaultKeyMaterial key = [] {
    VaultKeyMaterial material;
    material.key.resize(VAULT_KEY_LEN);
    for (std::size_t i = 0; i < VAULT_KEY_LEN; ++i) material.key[i] = static_cast<std::uint8_t>(0xA0 + i);
    material.salt.resize(VAULT_SALT_LEN);
    for (std::size_t i = 0; i < VAULT_SALT_LEN; ++i) material.salt[i] = static_cast<std::uint8_t>(i);
    material.memory_cost_kib = KDF_MEMORY_KIB_MIN;
    material.iterations = KDF_ITERATIONS_MIN;
    material.parallelism = KDF_PARALLELISM_MIN;
    return material;
  }();
  return key;
}

// A key derivation that answers the fuzz key whatever it is asked, for ciphers that take one.
inline Result<SecretBytes> fixed_key_derivation(std::string_view, std::span<const std::uint8_t>, std::uint32_t,
                                                std::uint32_t, std::uint32_t) {
  return fuzz_vault_key().key;
}

}  // namespace quillora::fuzz
