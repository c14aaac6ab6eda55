#pragma once
// The vault key: its derivation from the master password and the key verifier, which tells a wrong
// password apart from a damaged file before anything is decrypted.
//
// Thread safety: stateless; any number of calls may run at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "domain/app_error.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

inline constexpr std::size_t KEY_VERIFIER_LEN = 32;

// The fixed text the key verifier authenticates. It is stored in no file, yet every vault file's
// verifier depends on it: changing it makes every existing vault refuse its right password.
inline constexpr std::string_view KEY_VERIFIER_LABEL = "quillora-vault-key-check";
static_assert(KEY_VERIFIER_LABEL.size() == 24);

using KeyVerifier = std::array<std::uint8_t, KEY_VERIFIER_LEN>;

// Argon2id v1.3 of the password's UTF-8 bytes (used unchanged) with `salt`, giving the 32-byte key.
// CryptoFailure when Argon2id refuses the parameters or fails; no partial key survives. Slow on
// purpose: 64 MiB and three passes at the defaults.
Result<SecretBytes> derive_vault_key(std::string_view password, std::span<const std::uint8_t> salt,
                                     std::uint32_t memory_cost_kib, std::uint32_t iterations,
                                     std::uint32_t parallelism);

// HMAC-SHA-256 of KEY_VERIFIER_LABEL under the key. The same for every file sealed under one key.
// CryptoFailure only if the library fails, which it does not with a working allocator.
Result<KeyVerifier> compute_key_verifier(std::span<const std::uint8_t> key);

// Success when `stored` is the verifier of `key`. InvalidMasterPassword when `stored` is not 32 bytes
// long or differs; the comparison looks at all 32 bytes whatever they hold.
Result<void> check_key_verifier(std::span<const std::uint8_t> key, std::span<const std::uint8_t> stored);

}  // namespace quillora
