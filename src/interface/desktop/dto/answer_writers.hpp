#pragma once
// The answer objects of the command contract, written straight from the use cases' results.
//
// Every answer is compact JSON (no white space, no final line feed) written by the JSON layer's
// writer into a SecretString, since answers carry credential names, user names and revealed secrets.
// Shared rules, kept here and nowhere else:
//  - an object has exactly its listed keys in the listed order; a missing optional text is null; the
//    one key ever left out is `session` of VaultStatus (absent unless unlocked);
//  - identifiers are 36 lower-case hyphenated characters, whatever case a request used;
//  - times are RFC 3339 in UTC ending in "+00:00", with a fraction of 3, 6 or 9 digits only when
//    the time has one (UtcInstant::to_answer_text);
//  - counts are unsigned integers, lists are arrays in the service's order.
// The writers take the service's values directly: an intermediate answer struct would only copy the
// texts (for thousands of credentials) without adding a rule. Writing cannot fail.
//
// Thread safety: pure functions over values the caller owns.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "application/ports/storage_locator.hpp"
#include "application/ports/windows_hello_unlock.hpp"
#include "application/use_cases/credential_overview.hpp"
#include "application/use_cases/folder_records.hpp"
#include "application/use_cases/security_audit_service.hpp"
#include "application/use_cases/sync_records.hpp"
#include "application/use_cases/transfer_records.hpp"
#include "application/use_cases/vault_records.hpp"
#include "application/use_cases/vault_settings.hpp"
#include "domain/app_settings.hpp"
#include "domain/credential.hpp"
#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"
#include "domain/vault.hpp"
#include "support/json/json_writer.hpp"
#include "support/secret_memory.hpp"

namespace quillora::dto {

using AnswerWriter = json::SecretWriter;

// ---- Texts of values -----------------------------------------------------------------------------

// The identifier text and the time text of an answer, in this order.
struct IdAndTime {
  std::string id;
  std::string time;
};
IdAndTime format_id_and_time(const Uuid& id, const UtcInstant& time);

// "web", "bankCard", "secureNote".
std::string_view credential_type_text(CredentialKind kind) noexcept;
// "notInitialized", "locked", "unlocked".
std::string_view vault_state_text(VaultState state) noexcept;

// ---- Bare answers --------------------------------------------------------------------------------

void write_null(AnswerWriter& out);
// A revealed or generated secret, or any other text answer, as one JSON string.
void write_text(AnswerWriter& out, std::string_view text);
// An identifier as its lower-case text (delete_credential's answer).
void write_id(AnswerWriter& out, const Uuid& id);

// ---- Session and status --------------------------------------------------------------------------

// {"state":...} and, only while unlocked, "session":{"vaultId":...,"unlockedAt":...}.
void write_vault_status(AnswerWriter& out, const VaultStatus& status);
// {"vaultId":...,"unlockedAt":...}
void write_session_info(AnswerWriter& out, const SessionInfo& session);
// {"session":{...},"restoredFrom":null or {"copy","savedAt","vaultFile","keptIn"}}; keptIn is the file
// name, in the backups folder, of the backup that keeps the file an olderKey sign-in found at the
// vault's name; null where the file was missing or keeping it failed.
void write_session_result(AnswerWriter& out, const SessionInfo& session);
// {"backupCreated":...,"rekeyedElsewhere":...,"keptAt":time or null,"keptIn":text or null}; keptIn is
// the kept backup's file name in the backups folder, null exactly when keptAt is.
void write_lock_result(AnswerWriter& out, const LockResult& result);
// {"supported":...,"enabled":...,"masterPasswordRequired":...}
void write_windows_hello_status(AnswerWriter& out, const WindowsHelloStatus& status);
// {"available":...,"vaultFound":...}
void write_onedrive_probe_result(AnswerWriter& out, const OneDriveProbeResult& result);
// {"vaultId":...,"updatedAt":...,"writtenBack":...,"keptAt":time or null,"keptIn":text or null,
//  "keptRetired":...}; keptIn as in the lock's answer, keptRetired true where what was kept is the
// file that came, saved under the master password the session's content replaced.
void write_sync_reload_result(AnswerWriter& out, const SyncReloadResult& result);

// ---- Settings ------------------------------------------------------------------------------------

// {"allowCredentialSharing","clipboardTtlSeconds","allowOneDriveSync","useWindowsHello",
//  "shareSessionActive","shareSessionExpiresAt" (time or null)}
void write_vault_settings_view(AnswerWriter& out, const VaultSettingsView& view);
// {"expiresAt":...}
void write_share_session_grant(AnswerWriter& out, const UtcInstant& expires_at);
// {"language":"es"|"en","theme":"light"|"dark"|"system"}
void write_app_settings(AnswerWriter& out, const AppSettings& settings);

// ---- Credentials ---------------------------------------------------------------------------------

// The tagged CredentialSummary: "type" first, then the keys of its kind.
void write_credential_summary(AnswerWriter& out, const CredentialOverview& overview);
// [summary,...]
void write_credential_summaries(AnswerWriter& out, std::span<const CredentialOverview> overviews);
// {"value":...}; `value` is wiped over its whole buffer once written.
void write_bank_secret_value(AnswerWriter& out, SecretString& value);
// {"id":...,"changedAt":...}
void write_password_history_item(AnswerWriter& out, const Uuid& id, const UtcInstant& changed_at);
// {"credentialId","credentialType","name","subtitle"}
void write_spotlight_item(AnswerWriter& out, const Uuid& credential_id, CredentialKind kind, std::string_view name,
                          std::string_view subtitle);

// ---- Folders and profile -------------------------------------------------------------------------

// {"id":...,"name":...}
void write_folder_summary(AnswerWriter& out, const FolderSummary& folder);
void write_folder_summaries(AnswerWriter& out, std::span<const FolderSummary> folders);
// {"folderId":...,"unassignedCredentials":...}
void write_folder_deletion_result(AnswerWriter& out, const FolderDeletionResult& result);
// {"name":...,"email":...,"avatarDataUrl": text or null}
void write_user_profile(AnswerWriter& out, const UserProfile& profile);

// ---- Security audit ------------------------------------------------------------------------------

// {"credentialId","name","username","reasons":[...],"reuseCount"}
void write_audit_alert(AnswerWriter& out, const AuditFinding& finding);
// {"analyzedCredentials","weakCredentials":[...],"reusedCredentials":[...]}
void write_security_audit_result(AnswerWriter& out, const SecurityAuditReport& report);

// ---- Export and import ---------------------------------------------------------------------------

// {"cancelled","fileName": text or null,"exportedCredentials"}
void write_export_result(AnswerWriter& out, const ExportResult& result);
// {"cancelled","importSessionId": id or null,"fileName": text or null,"totalCredentials",
//  "duplicateCredentials","credentials":[{"index","credentialType","name","url","username",
//  "folder": text or null,"duplicate"},...]}
void write_import_preview(AnswerWriter& out, const ImportPreview& preview);
// {"importedCredentials","overwrittenCredentials","skippedCredentials","createdFolders"}
void write_import_result(AnswerWriter& out, const ImportResult& result);

}  // namespace quillora::dto
