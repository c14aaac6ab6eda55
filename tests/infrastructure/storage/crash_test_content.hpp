#pragma once
// The vaults of the crash test: generation n names n in its profile and carries a note whose length
// and text depend on n, so the opened vault tells every generation apart, and the sealed files differ
// in size from one generation to the next. They are sealed with the real vault cipher under a key
// derived with the cheapest accepted Argon2id parameters.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"
#include "infrastructure/crypto/vault_key.hpp"

namespace quillora::testing {

inline constexpr std::string_view kCrashTestPassword = "crash test master password";

inline VaultKeyMaterial crash_test_key() {
  std::vector<std::uint8_t> salt(VAULT_SALT_LEN, 0x5A);
  auto key = derive_vault_key(kCrashTestPassword, salt, KDF_MEMORY_KIB_MIN, KDF_ITERATIONS_MIN, 1);
  return {std::move(*key), std::move(salt), KDF_MEMORY_KIB_MIN, KDF_ITERATIONS_MIN, 1};
}

inline Vault crash_test_vault(std::uint64_t generation) {
  FakeRandomSource random;  // the same identifiers for every generation
  FakeUtcClock clock;
  Vault vault = Vault::create(random, clock);
  vault.profile.name = SecretString("generation " + std::to_string(generation));
  std::string note(512 + (generation * 7919) % 8192, ' ');
  for (std::size_t i = 0; i < note.size(); ++i) note[i] = static_cast<char>('a' + (generation * 31 + i * 7) % 26);
  vault.credentials.push_back(
      Credential::new_secure_note(random, clock, SecretString("note"), SecretString(note), std::nullopt, false));
  return vault;
}

// The generation `vault` is exactly, or nothing.
inline std::optional<std::uint64_t> crash_test_generation(const Vault& vault) {
  const std::string_view name = vault.profile.name.view();
  constexpr std::string_view prefix = "generation ";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  std::uint64_t generation = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    generation = generation * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!(crash_test_vault(generation) == vault)) return std::nullopt;
  return generation;
}

}  // namespace quillora::testing
