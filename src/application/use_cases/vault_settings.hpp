#pragma once
// The vault's own settings as the page sees them, the clipboard time every copy uses, and the
// sharing window with the share text it lets the page copy.
//
// Thread safety: pure functions over values the caller holds; the session functions REQUIRE the
// session lock, as every reader of the slot does.

#include <chrono>
#include <cstdint>
#include <optional>

#include "application/ports/secret_clipboard.hpp"
#include "application/ports/windows_hello_unlock.hpp"
#include "application/use_cases/vault_session.hpp"
#include "domain/app_error.hpp"
#include "domain/credential.hpp"
#include "domain/utc_time.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// A sharing window lasts this long from the master password that opened it.
inline constexpr std::int64_t SHARE_SESSION_SECONDS = 300;

// The range the clipboard time may be set to, both ends included.
inline constexpr std::uint64_t kClipboardTtlMinSeconds = 15;
inline constexpr std::uint64_t kClipboardTtlMaxSeconds = 90;
// Card security codes and PINs leave the clipboard after this long whatever the setting.
inline constexpr std::uint64_t kBankSecretClipboardSeconds = 15;

// The answer of every settings command.
struct VaultSettingsView {
  bool allow_credential_sharing = false;
  std::uint64_t clipboard_ttl_seconds = 0;  // clamped to 15 ... 90
  // Answered under the key "allowOneDriveSync" (capital D): whether the vault file lives in OneDrive.
  // The vault file keeps its own flag, "allowOnedriveSync".
  bool allow_onedrive_sync = false;
  bool use_windows_hello = false;  // false also when the status query fails
  bool share_session_active = false;
  std::optional<UtcInstant> share_session_expires_at;  // only while a share session is in the slot

  friend bool operator==(const VaultSettingsView&, const VaultSettingsView&) = default;
};

// A stored clipboard time kept in range: below 15 counts as 15, above 90 as 90. A vault file written
// elsewhere may hold any number; it is never rewritten, only read this way.
constexpr std::uint64_t clamp_clipboard_ttl_seconds(std::uint64_t stored) noexcept {
  return stored < kClipboardTtlMinSeconds ? kClipboardTtlMinSeconds
         : stored > kClipboardTtlMaxSeconds ? kClipboardTtlMaxSeconds
                                            : stored;
}

// The time-to-live of a copy made from this vault (whole seconds).
inline ClipboardTtl effective_clipboard_ttl(const Vault& vault) noexcept {
  return ClipboardTtl{clamp_clipboard_ttl_seconds(vault.settings.clipboard_ttl_seconds), 0};
}

// Drops the share session once the monotonic `now` is at or past its deadline. No timer ends a
// share session: every reader of it calls this first.
void expire_share_session(VaultSession& session, std::chrono::steady_clock::time_point now) noexcept;

// The settings as the session holds them, without dropping an expired share session (callers that
// should, call expire_share_session first), with quick unlock's status as the caller read it before
// taking the session lock (the port asks polkit); a failed status reads as not enabled. The OneDrive
// switch shows `in_onedrive`, where the vault file lives, whatever the vault's flag says.
VaultSettingsView build_vault_settings(const VaultSession& session, const Result<WindowsHelloStatus>& windows_hello,
                                       bool in_onedrive);

// "Nombre: {name}\nSitio: {url}\n\nUsuario: {username}\nPass: {password}", every part as stored.
// CredentialTypeMismatch for a bank card or a secure note.
Result<SecretString> format_share_text(const Credential& credential);

}  // namespace quillora
