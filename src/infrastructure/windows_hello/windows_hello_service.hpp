#pragma once
// Quick unlock on the Linux desktop: consent through the desktop's authentication agent, the vault
// key sealed under a key kept in the user's keyring, and the state in `windows-hello.json` in the
// data folder.
//
// The state lives in the file alone: every operation reads it anew, so the use counter has no copy
// in memory. With 9 or more quick unlocks since the key material was last stored, verify_user
// refuses (MasterPasswordReminderRequired) and status reports masterPasswordRequired, until the
// master password is proven and store_unlock_material writes the material anew with a count of 0.
//
// Thread safety: see WindowsHelloUnlock. Every operation but status, may_ask_for_consent and
// cancel_pending_consent holds the service's state lock from start to end, consent prompt included,
// so a second operation waits for an open prompt; status reads the file without it and sees the old
// file or the new one, never a mix, since the file is replaced by a rename. Nothing here waits for the desktop's main thread. A lock whose
// holder failed is poisoned, and every later locking operation answers SessionUnavailable.

#include <filesystem>
#include <memory>
#include <string_view>

#include "application/ports/windows_hello_unlock.hpp"
#include "infrastructure/windows_hello/consent_verifier.hpp"
#include "infrastructure/windows_hello/unlock_material_protector.hpp"
#include "support/poisonable_mutex.hpp"

namespace quillora {

// The prompt of enable; verify_user shows its caller's text.
inline constexpr std::string_view kEnableWindowsHelloPrompt =
    "Confirma tu identidad para habilitar Windows Hello en Quillora";

// The count at which verify_user refuses and the master password is asked for again.
inline constexpr unsigned kHelloUsesBeforeMasterPassword = 9;

class WindowsHelloService final : public WindowsHelloUnlock {
 public:
  // The desktop's own services: consent through polkit, the seal's key in the Secret Service
  // keyring. `data_folder` holds `windows-hello.json`. Construction does no I/O.
  explicit WindowsHelloService(const std::filesystem::path& data_folder);
  WindowsHelloService(std::filesystem::path state_path, std::shared_ptr<ConsentVerifier> consent,
                      std::shared_ptr<UnlockMaterialProtector> protector);

  Result<WindowsHelloStatus> status() override;
  Result<void> enable(const Uuid& vault_id, const VaultKeyMaterial& key,
                      const ConsentStillWanted& still_wanted = {}) override;
  // Deletes the state file, then the seal's key in the keyring. StorageFailure when the file stays;
  // WindowsHelloUnavailable when the file was removed but the keyring could not be asked.
  Result<void> disable() override;
  Result<void> verify_user(std::string_view prompt, const ConsentStillWanted& still_wanted = {}) override;
  Result<StoredUnlockMaterial> load_unlock_material() override;
  // Tests for the state file under the state lock, so a disable running at the same moment cannot
  // be undone by this write.
  Result<void> store_unlock_material(const Uuid& vault_id, const VaultKeyMaterial& key) override;
  // The consent verifier's cancel_pending; the prompt's operation then lets the state lock go.
  void cancel_pending_consent() override;
  bool may_ask_for_consent() override;

  const std::filesystem::path& state_path() const noexcept { return state_path_; }

 private:
  Result<void> write_new_material(const Uuid& vault_id, const VaultKeyMaterial& key);

  std::filesystem::path state_path_;
  std::shared_ptr<ConsentVerifier> consent_;
  std::shared_ptr<UnlockMaterialProtector> protector_;
  PoisonableMutex state_lock_;
};

}  // namespace quillora
