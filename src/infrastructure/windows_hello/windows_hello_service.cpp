/*
 * Ties user consent, the sealed vault key and a use counter together around one state file. enable
 * asks for consent and then writes sealed material with a count of 0; verify_user asks again and
 * adds one to the count; load_unlock_material opens what the file holds. Once the count reaches
 * the limit, verify_user refuses until store_unlock_material or enable writes fresh material.
 * Operations that change the file or open its material hold the state lock throughout, so their
 * read and write steps do not interleave.
 */
#include "infrastructure/windows_hello/windows_hello_service.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "infrastructure/windows_hello/hello_state.hpp"
#include "infrastructure/windows_hello/hello_unlock_material.hpp"
#include "infrastructure/windows_hello/polkit_consent_verifier.hpp"
#include "infrastructure/windows_hello/secret_service_protector.hpp"

namespace quillora {
namespace {

AppError session_unavailable() { return AppError(AppErrorKind::SessionUnavailable); }

// Any failure of stat counts as absent, not only a missing file.
bool state_file_exists(const std::filesystem::path& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

WindowsHelloService::WindowsHelloService(const std::filesystem::path& data_folder)
    : WindowsHelloService(data_folder / kWindowsHelloStateFileName, std::make_shared<PolkitConsentVerifier>(),
                          std::make_shared<SecretServiceProtector>(data_folder)) {}

WindowsHelloService::WindowsHelloService(std::filesystem::path state_path, std::shared_ptr<ConsentVerifier> consent,
                                         std::shared_ptr<UnlockMaterialProtector> protector)
    : state_path_(std::move(state_path)), consent_(std::move(consent)), protector_(std::move(protector)) {}

Result<WindowsHelloStatus> WindowsHelloService::status() {
  auto available = consent_->check_available();
  if (!available) return std::unexpected(std::move(available.error()));
  const auto state = read_hello_state(state_path_);
  WindowsHelloStatus status;
  status.supported = *available;
  // A state that cannot be read is not an error here: quick unlock is then reported as not
  // enabled.
  status.enabled = *available && state.has_value();
  status.master_password_required = state && state->hello_uses_since_master >= kHelloUsesBeforeMasterPassword;
  return status;
}

Result<void> WindowsHelloService::enable(const Uuid& vault_id, const VaultKeyMaterial& key,
                                         const ConsentStillWanted& still_wanted) {
  auto guard = state_lock_.lock();
  if (guard.poisoned()) return std::unexpected(session_unavailable());
  // Consent comes before sealing, so a declined prompt leaves the state file and the keyring as
  // they were.
  if (auto consent = consent_->request_consent(kEnableWindowsHelloPrompt, still_wanted); !consent) return consent;
  return write_new_material(vault_id, key);
}

Result<void> WindowsHelloService::disable() {
  auto guard = state_lock_.lock();
  if (guard.poisoned()) return std::unexpected(session_unavailable());
  struct stat info {};
  // lstat does not follow links, so a link whose target is gone still counts as state, and unlink
  // removes the link itself.
  const bool had_state = ::lstat(state_path_.c_str(), &info) == 0;
  // Returning here keeps the seal's key, so a state file that could not be removed still has the
  // key it needs.
  if (had_state && ::unlink(state_path_.c_str()) != 0) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  // The seal's key goes too, so a copy of the state file kept elsewhere (a backup of the home
  // folder) never opens again. With no state there was nothing to turn off: a keyring that cannot be
  // reached then does not make turning off fail.
  auto discarded = protector_->discard_key();
  if (!discarded && had_state) return discarded;
  return {};
}

Result<void> WindowsHelloService::verify_user(std::string_view prompt, const ConsentStillWanted& still_wanted) {
  auto guard = state_lock_.lock();
  if (guard.poisoned()) return std::unexpected(session_unavailable());
  auto state = read_hello_state(state_path_);
  if (!state) return std::unexpected(std::move(state.error()));
  // Tested before the prompt, so the user is not asked in vain. A count of 8 passes and is saved
  // as 9; the next call is refused.
  if (state->hello_uses_since_master >= kHelloUsesBeforeMasterPassword) {
    return std::unexpected(AppError(AppErrorKind::MasterPasswordReminderRequired));
  }
  if (auto consent = consent_->request_consent(prompt, still_wanted); !consent) return consent;
  // The addition is done in int, hence the cast. The limit check above keeps the result at 9 or
  // less, so it cannot wrap.
  state->hello_uses_since_master = static_cast<std::uint8_t>(state->hello_uses_since_master + 1);
  // The verification succeeds only if the new count is saved, so a failed write reports an error
  // despite the consent given.
  return write_hello_state(state_path_, *state);
}

Result<StoredUnlockMaterial> WindowsHelloService::load_unlock_material() {
  auto guard = state_lock_.lock();
  if (guard.poisoned()) return std::unexpected(session_unavailable());
  auto state = read_hello_state(state_path_);
  if (!state) return std::unexpected(std::move(state.error()));
  // This neither asks for consent nor reads the count; both are handled in verify_user.
  return unprotect_unlock_material(*protector_, *state);
}

Result<void> WindowsHelloService::store_unlock_material(const Uuid& vault_id, const VaultKeyMaterial& key) {
  auto guard = state_lock_.lock();
  if (guard.poisoned()) return std::unexpected(session_unavailable());
  // Without a state file quick unlock is off, so there is nothing to refresh and this counts as
  // success.
  if (!state_file_exists(state_path_)) return {};
  return write_new_material(vault_id, key);
}

// Takes no state lock: the operation showing the prompt holds it, so locking here would wait for
// the very prompt to be cancelled.
void WindowsHelloService::cancel_pending_consent() { consent_->cancel_pending(); }

bool WindowsHelloService::may_ask_for_consent() { return state_file_exists(state_path_); }

// Callers hold the state lock. Sealing comes first, so when it fails the old state file is left
// untouched.
Result<void> WindowsHelloService::write_new_material(const Uuid& vault_id, const VaultKeyMaterial& key) {
  auto context = protect_unlock_material(*protector_, key);
  if (!context) return std::unexpected(std::move(context.error()));
  return write_hello_state(state_path_, HelloState{vault_id.to_string(), std::move(*context), 0});
}

}  // namespace quillora
