// Quick unlock: opening the vault with the stored key after the user's consent, and turning the
// quick unlock on and off.

#include "application/use_cases/vault_service.hpp"

namespace quillora {
namespace {

constexpr std::string_view kUnlockPrompt = "Confirma tu identidad para desbloquear Quillora";

}  // namespace

Result<SessionInfo> VaultService::unlock_vault_with_windows_hello() {
  const std::uint64_t ends_before = ends_before_now();
  auto exists = ports_.repository->exists();
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return std::unexpected(AppError(AppErrorKind::VaultNotFound));
  {
    auto lock = lock_session();
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (lock->slot()) return std::unexpected(AppError(AppErrorKind::VaultAlreadyUnlocked));
  }

  // The port refuses without a prompt once nine quick unlocks have passed since the master password.
  // A lock begun since the call was made is meant for the session this unlock would open.
  const ConsentStillWanted still_wanted = [this, ends_before] { return ends_begun_.load() == ends_before; };
  if (auto verified = ports_.windows_hello->verify_user(kUnlockPrompt, still_wanted); !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  auto material = ports_.windows_hello->load_unlock_material();
  if (!material) return std::unexpected(std::move(material.error()));
  // A file sealed under another key (the vault re-created, or re-keyed elsewhere) answers
  // SyncReauthenticationRequired: the master password must be given again.
  auto opened = [&] {
    KeyRing keys(material->key);
    return copies_.open(keys, true);
  }();
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (opened->opened.vault.id != material->vault_id) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));

  VaultSession session{std::move(opened->opened.vault), std::move(opened->opened.key), std::nullopt, std::nullopt,
                       now_utc(), opened->file, opened->restored_from};
  put_back_and_name(session);
  if (opened->opened.migrated) {
    if (auto saved = persist_session(session); !saved) return std::unexpected(std::move(saved.error()));
  }
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive) return std::unexpected(std::move(onedrive.error()));
  if (*onedrive) {
    auto path = ports_.storage->vault_path();
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto started = ports_.change_watcher->start(*path); !started) return std::unexpected(std::move(started.error()));
  }
  // Unlike the master-password unlock, the stored key is not refreshed and the use count stays.
  return install_unlocked_session(std::move(session), ends_before);
}

Result<void> VaultService::set_windows_hello_enabled(bool enabled) {
  if (enabled) {
    auto session = copy_open_session_key();
    if (!session) return std::unexpected(std::move(session.error()));
    // The consent prompt waits without the session lock, so the key it stores may outlive its
    // session (a master-password change may even have replaced it): then quick unlock goes again.
    if (auto stored = ports_.windows_hello->enable(session->vault_id, session->key, still_wanted_for(*session));
        !stored) {
      return std::unexpected(std::move(stored.error()));
    }
    std::lock_guard material(material_mutex_);
    if (sessions_ended_.load() != session->ended_before) {
      (void)ports_.windows_hello->disable();  // the answer is the session's end, whatever this answers
      return std::unexpected(AppError(AppErrorKind::VaultLocked));
    }
  } else {
    // No session is needed to remove the material: turning quick unlock off must work on a locked
    // vault too. The command's settings answer that follows then says VaultLocked.
    if (auto removed = ports_.windows_hello->disable(); !removed) return std::unexpected(std::move(removed.error()));
  }
  if (auto status = ports_.windows_hello->status(); !status) return std::unexpected(std::move(status.error()));
  return {};
}

}  // namespace quillora
