#pragma once
// Quick unlock without the master password: the user's consent through the desktop's
// authentication agent, and the vault key kept protected for the current user.
//
// The state lives in `windows-hello.json` in the data folder: the vault id, the protected unlock
// material and the count of quick unlocks since the master password was last given.
// Thread safety: may be called from any thread. Every operation but status, may_ask_for_consent and
// cancel_pending_consent takes the port's own lock, held while a consent prompt waits for the user
// (possibly minutes) or the keyring asks to be unlocked: so these may wait on the person, and the
// session lock is never held around them.

#include <functional>
#include <string_view>
#include <utility>

#include "domain/app_error.hpp"
#include "domain/identifier.hpp"
#include "domain/vault_key_material.hpp"

namespace quillora {

struct WindowsHelloStatus {
  bool supported = false;                  // consent can be asked for on this desktop
  bool enabled = false;                    // supported, and the state file exists and reads
  bool master_password_required = false;  // more than 8 quick unlocks since the master password
};

// Asked once more as a consent prompt is about to be shown, in step with cancel_pending_consent:
// false refuses the prompt as a cancelled one, so that a lock that came while the prompt was on its
// way, and so found nothing to cancel, puts no prompt before the user. Empty: always wanted. Must
// answer at once and take no lock.
using ConsentStillWanted = std::function<bool()>;

struct StoredUnlockMaterial {
  Uuid vault_id;
  VaultKeyMaterial key;
};

class WindowsHelloUnlock {
 public:
  virtual ~WindowsHelloUnlock() = default;

  // WindowsHelloUnavailable only when the availability query itself fails. Takes no lock.
  virtual Result<WindowsHelloStatus> status() = 0;
  // Asks for consent, then stores a protected copy of `key` for `vault_id` with a use count of 0.
  // WindowsHelloUnavailable, WindowsHelloFailed (cancelled or not verified), CryptoFailure,
  // StorageFailure.
  virtual Result<void> enable(const Uuid& vault_id, const VaultKeyMaterial& key,
                              const ConsentStillWanted& still_wanted = {}) = 0;
  // Deletes the state and every secret kept for it; a missing state is success. StorageFailure,
  // WindowsHelloUnavailable (the state is gone, but the keeper of its secret could not be asked).
  virtual Result<void> disable() = 0;
  // MasterPasswordReminderRequired without a prompt at 9 or more uses; otherwise asks for consent
  // with `prompt` and counts one use. WindowsHelloUnavailable, WindowsHelloFailed, StorageFailure.
  virtual Result<void> verify_user(std::string_view prompt, const ConsentStillWanted& still_wanted = {}) = 0;
  // The stored vault id and key material; any failure is WindowsHelloUnavailable. No prompt.
  virtual Result<StoredUnlockMaterial> load_unlock_material() = 0;
  // Stores `key` anew with a use count of 0 when the state exists; does nothing when it does not.
  virtual Result<void> store_unlock_material(const Uuid& vault_id, const VaultKeyMaterial& key) = 0;

  // Ends every consent prompt waiting now, in verify_user or enable: each answers WindowsHelloFailed,
  // as a prompt the user cancelled. A prompt asked for later is not affected, unless its
  // ConsentStillWanted then says no. Takes no lock and does not wait for the prompts to go; never
  // fails.
  virtual void cancel_pending_consent() = 0;
  // Whether verify_user may put a prompt before the user: the state exists. Looks for the state
  // file only (no lock, no service asked), so it answers at once; true promises no prompt (the
  // desktop may offer none, or the uses may be spent).
  virtual bool may_ask_for_consent() = 0;
};

}  // namespace quillora
