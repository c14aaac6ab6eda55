#pragma once
// The unlocked key of a vault with the Argon2id salt and parameters that derived it, and the limits
// that every vault file's parameters must keep.
//
// The material travels with its parameters: every file sealed under it repeats its salt and
// parameters, so a vault keeps them until a new key is made (a new vault or a new master password).
// Only the key is secret; it lives in a SecretBytes and is overwritten with zeros whenever a
// VaultKeyMaterial (or a copy of one) is released.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/secret_memory.hpp"

namespace quillora {

inline constexpr std::size_t VAULT_KEY_LEN = 32;   // Argon2id output, AES-256 key, HMAC key
inline constexpr std::size_t VAULT_SALT_LEN = 16;  // drawn for a new key; required on opening

// A new key: 64 MiB, 3 passes, 1 lane.
inline constexpr std::uint32_t DEFAULT_KDF_MEMORY_KIB = 65536;
inline constexpr std::uint32_t DEFAULT_KDF_ITERATIONS = 3;
inline constexpr std::uint32_t DEFAULT_KDF_PARALLELISM = 1;

// What a file may ask for, both ends included. The upper ends bound the memory and time that a
// foreign or damaged file can make an unlock spend; all of it lies inside what Argon2id accepts.
inline constexpr std::uint32_t KDF_MEMORY_KIB_MIN = 8192;
inline constexpr std::uint32_t KDF_MEMORY_KIB_MAX = 262144;
inline constexpr std::uint32_t KDF_ITERATIONS_MIN = 1;
inline constexpr std::uint32_t KDF_ITERATIONS_MAX = 10;
inline constexpr std::uint32_t KDF_PARALLELISM_MIN = 1;
inline constexpr std::uint32_t KDF_PARALLELISM_MAX = 8;

// A key's salt: drawn anew for every key, so it names the key among the copies of a vault.
using KeySalt = std::vector<std::uint8_t>;

struct VaultKeyMaterial {
  SecretBytes key;   // VAULT_KEY_LEN bytes
  KeySalt salt;      // VAULT_SALT_LEN bytes whenever the vault cipher made it
  std::uint32_t memory_cost_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;
};

// Which key sealed a vault file, as its clear header says: a password derives it once for each
// salt and set of parameters. Nothing secret.
struct VaultKeyId {
  KeySalt salt;
  std::uint32_t memory_cost_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;

  friend bool operator==(const VaultKeyId&, const VaultKeyId&) = default;
};

inline VaultKeyId key_id_of(const VaultKeyMaterial& key) {
  return {key.salt, key.memory_cost_kib, key.iterations, key.parallelism};
}

}  // namespace quillora
