#pragma once
// The quick-unlock material: the vault key with the salt and Argon2id parameters that derived it,
// in the JSON form that is sealed for the current user, and the two steps that seal it into a
// state file's `protectedContext` and open it again.
//
// Written form, compact JSON with no white space and no final line feed, keys in this order:
//   {"key":[n,...],"salt":[n,...],"memoryCostKib":n,"iterations":n,"parallelism":n}
// each byte a decimal number 0..255, each integer 0..4294967295. Read as strictly as the state file:
// every key exactly once, other keys skipped, or a positional array of exactly five values; a byte
// sequence must be an array of integers (a string in its place is refused).
//
// The material is secret: its JSON text, the key bytes (also those left in the JSON tree while
// reading) and the opened plaintext are wiped before their memory is released.
//
// Thread safety: pure functions, except those that call the protector.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "application/ports/windows_hello_unlock.hpp"
#include "domain/app_error.hpp"
#include "domain/vault_key_material.hpp"
#include "infrastructure/windows_hello/hello_state.hpp"
#include "infrastructure/windows_hello/unlock_material_protector.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

struct HelloUnlockMaterial {
  SecretBytes key;
  std::vector<std::uint8_t> salt;
  std::uint32_t memory_cost_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;

  HelloUnlockMaterial() = default;
  HelloUnlockMaterial(const HelloUnlockMaterial&) = default;
  HelloUnlockMaterial(HelloUnlockMaterial&&) = default;
  HelloUnlockMaterial& operator=(const HelloUnlockMaterial&) = default;
  HelloUnlockMaterial& operator=(HelloUnlockMaterial&&) = default;
  ~HelloUnlockMaterial();
};

// Copies the five values; never fails.
HelloUnlockMaterial key_material_to_hello_material(const VaultKeyMaterial& key);
// WindowsHelloUnavailable unless the key is exactly 32 bytes; the salt is taken whatever its length.
Result<VaultKeyMaterial> hello_material_to_key_material(const HelloUnlockMaterial& material);

SecretString serialize_hello_material(const HelloUnlockMaterial& material);
std::optional<HelloUnlockMaterial> read_hello_material(std::string_view text);

// The `protectedContext` text of `key`: its written form sealed by `protector`, in standard Base64.
// WindowsHelloUnavailable when sealing fails. May throw RandomSourceFailure.
Result<std::string> protect_unlock_material(UnlockMaterialProtector& protector, const VaultKeyMaterial& key);

// The vault id and key material that `state` holds. WindowsHelloUnavailable when the vault id is no
// UUID text (hyphenated, bare digits, braced or "urn:uuid:"), the context is no canonical Base64,
// the protector cannot open it, the material does not read, or its key is not 32 bytes.
Result<StoredUnlockMaterial> unprotect_unlock_material(UnlockMaterialProtector& protector, const HelloState& state);

}  // namespace quillora
