/*
 * Gives the page its picture of the vault's settings and builds the text a credential is shared
 * as. Both builders only read what they are handed; the one change made here is emptying the slot
 * of an expired share session. Callers do that first, so that what they read next shows a window
 * only while it is open.
 */
#include "application/use_cases/vault_settings.hpp"

#include <string_view>

namespace quillora {

void expire_share_session(VaultSession& session, std::chrono::steady_clock::time_point now) noexcept {
  // The deadline itself counts as expired: a window opened at monotonic second 1000 is dropped at
  // 1300, not after it.
  if (session.share_session && now >= session.share_session->deadline) session.share_session.reset();
}

VaultSettingsView build_vault_settings(const VaultSession& session, const Result<WindowsHelloStatus>& windows_hello,
                                       bool in_onedrive) {
  const VaultSettings& settings = session.vault.settings;
  VaultSettingsView view;
  view.allow_credential_sharing = settings.allow_credential_sharing;
  view.clipboard_ttl_seconds = clamp_clipboard_ttl_seconds(settings.clipboard_ttl_seconds);
  view.allow_onedrive_sync = in_onedrive;
  view.use_windows_hello = windows_hello.has_value() && windows_hello->enabled;
  view.share_session_active = session.share_session.has_value();
  if (session.share_session) view.share_session_expires_at = session.share_session->expires_at;
  return view;
}

Result<SecretString> format_share_text(const Credential& credential) {
  // get_if answers null for another kind of credential, which becomes an error here, not an
  // exception.
  const auto* web = std::get_if<WebCredentialData>(&credential.data);
  if (web == nullptr) return std::unexpected(AppError(AppErrorKind::CredentialTypeMismatch));
  constexpr std::string_view kName = "Nombre: ";
  constexpr std::string_view kSite = "\nSitio: ";
  constexpr std::string_view kUser = "\n\nUsuario: ";
  constexpr std::string_view kPass = "\nPass: ";
  SecretString text;
  // The sum covers the eight pieces appended below, so the text need not grow once secrets are in
  // it. A piece added below belongs here too.
  text.reserve(kName.size() + credential.name.size() + kSite.size() + web->url.size() + kUser.size() +
               web->username.size() + kPass.size() + web->password.size());
  text.append(kName);
  text.append(credential.name.view());
  text.append(kSite);
  text.append(web->url.view());
  text.append(kUser);
  text.append(web->username.view());
  text.append(kPass);
  text.append(web->password.view());
  return text;
}

}  // namespace quillora
