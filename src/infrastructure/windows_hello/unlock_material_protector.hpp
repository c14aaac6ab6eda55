#pragma once
// Sealing the quick-unlock material so only the current user can open it again: the platform
// service that keeps the key of the seal where the user's own secrets are kept, never beside the
// data.
//
// Thread safety: may be called from any thread at once. Every operation blocks (a keyring may ask
// the user to unlock it) and needs nothing from the desktop's main thread.

#include <cstdint>
#include <span>
#include <vector>

#include "domain/app_error.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

class UnlockMaterialProtector {
 public:
  virtual ~UnlockMaterialProtector() = default;

  // The sealed form of `plaintext`. WindowsHelloUnavailable when it cannot be sealed (no keyring).
  // May throw RandomSourceFailure.
  virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plaintext) = 0;

  // The plaintext of a sealed form made by protect for this user. WindowsHelloUnavailable when it
  // cannot be opened: no keyring, no key in it, or bytes that do not authenticate.
  virtual Result<SecretBytes> unprotect(std::span<const std::uint8_t> sealed) = 0;

  // Removes the key of the seal, so no sealed form made before opens again (a later protect makes a
  // new key). Success when there is none. WindowsHelloUnavailable when the keyring cannot be asked.
  virtual Result<void> discard_key() = 0;
};

}  // namespace quillora
