// The vault's settings and the sharing window: read the settings, set the clipboard time and the
// sharing flag, open a sharing window, copy a share text.

#include <chrono>

#include "application/use_cases/credential_lookup.hpp"
#include "application/use_cases/vault_service.hpp"

namespace quillora {

Result<void> VaultService::send_to_clipboard(const std::function<Result<ClipboardCopy>()>& take) {
  // Read before the take: a session that ends after it, however soon, shows as a changed count.
  const std::uint64_t ended_before = sessions_ended_.load();
  Result<ClipboardCopy> copy = take();
  if (!copy) return std::unexpected(std::move(copy.error()));
  // `copy` owns the text and wipes it when it goes out of scope, whatever the clipboard answers.
  auto sent = ports_.clipboard->copy_with_ttl(copy->text.view(), copy->ttl);
  if (sent && sessions_ended_.load() != ended_before) {
    ports_.clipboard->clear_pending_copy();
    return std::unexpected(AppError(AppErrorKind::VaultLocked));
  }
  return sent;
}

Result<VaultSettingsView> VaultService::get_vault_settings() {
  // Quick unlock's status asks polkit, which may take seconds: never under the session lock.
  const auto windows_hello = ports_.windows_hello->status();
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();
  expire_share_session(session, ports_.monotonic_clock->now());
  return settings_view(session, windows_hello);
}

Result<VaultSettingsView> VaultService::set_clipboard_ttl(std::uint64_t seconds) {
  if (seconds < kClipboardTtlMinSeconds || seconds > kClipboardTtlMaxSeconds) {
    return std::unexpected(AppError(AppErrorKind::InvalidClipboardTtl));
  }
  const auto windows_hello = ports_.windows_hello->status();
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();
  expire_share_session(session, ports_.monotonic_clock->now());
  Vault& vault = session.vault;
  if (vault.settings.clipboard_ttl_seconds == seconds) return settings_view(session, windows_hello);

  const std::uint64_t old_seconds = vault.settings.clipboard_ttl_seconds;
  const UtcInstant old_updated_at = vault.updated_at;
  const UtcInstant now = now_utc();
  vault.settings.clipboard_ttl_seconds = seconds;
  vault.updated_at = now;
  if (auto saved = persist_session(session); !saved) {
    vault.settings.clipboard_ttl_seconds = old_seconds;
    vault.updated_at = old_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return settings_view(session, windows_hello);
}

Result<VaultSettingsView> VaultService::set_allow_credential_sharing(bool allow) {
  const auto windows_hello = ports_.windows_hello->status();
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();
  expire_share_session(session, ports_.monotonic_clock->now());
  Vault& vault = session.vault;
  if (vault.settings.allow_credential_sharing == allow) return settings_view(session, windows_hello);

  const std::optional<ShareSession> old_share_session = session.share_session;
  const UtcInstant old_updated_at = vault.updated_at;
  const UtcInstant now = now_utc();
  vault.settings.allow_credential_sharing = allow;
  if (!allow) session.share_session.reset();
  vault.updated_at = now;
  if (auto saved = persist_session(session); !saved) {
    vault.settings.allow_credential_sharing = !allow;
    session.share_session = old_share_session;
    vault.updated_at = old_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return settings_view(session, windows_hello);
}

Result<UtcInstant> VaultService::begin_share_session(std::string_view master_password) {
  std::optional<SessionKeyCopy> copy;
  {
    auto lock = lock_open_session();
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (!lock->session().vault.settings.allow_credential_sharing) {
      return std::unexpected(AppError(AppErrorKind::SharingDisabled));
    }
    copy = copy_session_key(lock->session());
  }
  auto verified = [&] {
    OutsideWait waiting(*this);
    return ports_.cipher->verify_password(copy->key, master_password);
  }();
  if (!verified) return std::unexpected(std::move(verified.error()));
  auto lock = relock_same_session(copy->ended_before);
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();
  // Sharing may have been turned off while the password was checked.
  if (!session.vault.settings.allow_credential_sharing) return std::unexpected(AppError(AppErrorKind::SharingDisabled));
  // The window is timed on the monotonic clock, so changing the wall clock neither shortens nor
  // stretches it; the UTC end is only reported.
  const std::chrono::seconds length(SHARE_SESSION_SECONDS);
  UtcInstant expires_at = now_utc();
  expires_at.seconds += SHARE_SESSION_SECONDS;
  session.share_session = ShareSession{ports_.monotonic_clock->now() + length, expires_at};
  return expires_at;
}

Result<void> VaultService::copy_credential_share_text(std::string_view credential_id) {
  const auto id = Uuid::parse(credential_id);
  if (!id) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
  auto copy = [&]() -> Result<ClipboardCopy> {
    auto lock = lock_open_session();
    if (!lock) return std::unexpected(std::move(lock.error()));
    VaultSession& session = lock->session();
    expire_share_session(session, ports_.monotonic_clock->now());
    if (!session.vault.settings.allow_credential_sharing) return std::unexpected(AppError(AppErrorKind::SharingDisabled));
    if (!session.share_session) return std::unexpected(AppError(AppErrorKind::SharingSessionRequired));
    const Credential* credential = find_credential(session.vault, *id);
    if (credential == nullptr) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
    auto text = format_share_text(*credential);
    if (!text) return std::unexpected(std::move(text.error()));
    return ClipboardCopy{std::move(*text), effective_clipboard_ttl(session.vault)};
  };  // the session lock is released when it returns, before the clipboard is touched
  return send_to_clipboard(copy);
}

}  // namespace quillora
