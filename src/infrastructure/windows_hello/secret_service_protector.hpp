#pragma once
// The quick-unlock material sealed with AES-256-GCM under a random 256-bit key that lives in the
// user's Secret Service keyring (GNOME Keyring, KWallet, ...), reached through libsecret. The key is
// made on the first seal and kept for every later one, one key per data folder; it never touches
// the disk beside the data, so the sealed material opens only where the user's keyring opens.
//
// Sealed form: the byte 1 (the form's version), a random 12-byte nonce, then the AES-256-GCM
// ciphertext and its 16-byte tag, with associated data naming this form.
//
// Thread safety: may be called from any thread at once. libsecret's blocking calls run a main
// context of their own, so nothing waits for the desktop's main thread; a locked keyring may make
// the desktop ask the user to unlock it, and the call waits for that answer.

#include <filesystem>
#include <memory>
#include <string>

#include "infrastructure/windows_hello/unlock_material_protector.hpp"
#include "support/random_source.hpp"

namespace quillora {

class SecretServiceProtector final : public UnlockMaterialProtector {
 public:
  // `data_folder` tells apart the keys of different data folders.
  explicit SecretServiceProtector(const std::filesystem::path& data_folder,
                                  std::shared_ptr<RandomSource> random = std::make_shared<SystemRandomSource>());

  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plaintext) override;
  Result<SecretBytes> unprotect(std::span<const std::uint8_t> sealed) override;
  // Deletes this data folder's key item from the keyring, locked or not (a locked keyring may ask
  // the user to unlock it first).
  Result<void> discard_key() override;

 private:
  std::string data_folder_text_;
  std::shared_ptr<RandomSource> random_;
};

}  // namespace quillora
