/*
 * Turns use case results into the JSON text of command answers, with one free function for each
 * answer shape. The writers drive the caller's AnswerWriter in strict sequence: open an object,
 * write a key, give it exactly one value, close what was opened. Larger answers call the smaller
 * writers right after a key, so a nested session, identifier or time has the same form wherever it
 * appears. Enum values go through small text functions, and missing optionals become null. Nothing
 * is kept between calls; the writer passed in carries all the progress.
 */
#include "interface/desktop/dto/answer_writers.hpp"

namespace quillora::dto {

namespace {

// Times reach the answers through this helper, and format_id_and_time makes the same
// to_answer_text call. Changing the format in just one of the two would let them drift apart.
void write_time(AnswerWriter& out, const UtcInstant& time) { out.string(time.to_answer_text()); }

// Supplies just the value, so the key must already be written: a credential without a folder gets
// "folderId":null. Returning without a write on an empty optional would leave that key without a
// value and break the JSON.
void write_optional_id(AnswerWriter& out, const std::optional<Uuid>& id) {
  if (id) {
    write_id(out, *id);
  } else {
    out.null();
  }
}

void write_optional_time(AnswerWriter& out, const std::optional<UtcInstant>& time) {
  if (time) {
    write_time(out, *time);
  } else {
    out.null();
  }
}

// A present but empty text is written as "" and only an absent one as null, so the reader can tell
// the two apart.
void write_optional_text(AnswerWriter& out, const std::optional<std::string>& text) {
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

}  // namespace

// Uses the same conversions as write_id and write_time, so the pair matches what those put into an
// answer, but as owned strings without JSON quoting.
IdAndTime format_id_and_time(const Uuid& id, const UtcInstant& time) {
  return IdAndTime{id.to_string(), time.to_answer_text()};
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added. Web leaves the switch for the final return, which also gives "web" for a
// value outside the enumeration. The views refer to string literals and stay valid for the whole
// program.
std::string_view credential_type_text(CredentialKind kind) noexcept {
  switch (kind) {
    case CredentialKind::BankCard: return "bankCard";
    case CredentialKind::SecureNote: return "secureNote";
    case CredentialKind::Web: break;
  }
  return "web";
}

// Built like credential_type_text: a value outside the enumeration reaches the final return and
// reads as "notInitialized", never as "unlocked".
std::string_view vault_state_text(VaultState state) noexcept {
  switch (state) {
    case VaultState::Locked: return "locked";
    case VaultState::Unlocked: return "unlocked";
    case VaultState::NotInitialized: break;
  }
  return "notInitialized";
}

void write_null(AnswerWriter& out) { out.null(); }

void write_text(AnswerWriter& out, std::string_view text) { out.string(text); }

void write_id(AnswerWriter& out, const Uuid& id) { out.string(id.to_string()); }

// Both conditions must hold before the session appears: Unlocked with an empty session gives
// {"state":"unlocked"}, and a session still set in a Locked status is not written.
void write_vault_status(AnswerWriter& out, const VaultStatus& status) {
  out.begin_object().key("state").string(vault_state_text(status.state));
  // The contract's only absent key: a locked or missing vault has no session at all, not a null one.
  if (status.state == VaultState::Unlocked && status.session) {
    out.key("session");
    write_session_info(out, *status.session);
  }
  out.end_object();
}

// Both write_vault_status and write_session_result put this object under their "session" key, so a
// key added here shows up in both answers.
void write_session_info(AnswerWriter& out, const SessionInfo& session) {
  out.begin_object().key("vaultId");
  write_id(out, session.vault_id);
  out.key("unlockedAt");
  write_time(out, session.unlocked_at);
  out.end_object();
}

// restored_from is read here and not in write_session_info, so the vault status does not carry it.
// When it is empty the answer ends in "restoredFrom":null; the key itself stays.
void write_session_result(AnswerWriter& out, const SessionInfo& session) {
  out.begin_object().key("session");
  write_session_info(out, session);
  // Which copy opened in place of the vault file, from when, and why: the person is told.
  out.key("restoredFrom");
  if (session.restored_from) {
    out.begin_object()
        .key("copy")
        .string(session.restored_from->kind == VaultCopyKind::Backup ? "backup" : "previousVersion")
        .key("savedAt");
    write_time(out, session.restored_from->saved_at);
    // OlderKey gives "olderKey" and every other state gives "missing", so a state added to
    // VaultFileState would be reported as missing until it gets its own text here. The copy kind
    // above works the same way, with "previousVersion" as the catch-all.
    out.key("vaultFile").string(session.restored_from->vault_file == VaultFileState::OlderKey ? "olderKey" : "missing");
    out.key("keptIn");
    write_optional_text(out, session.restored_from->kept_in);
    out.end_object();
  } else {
    write_null(out);
  }
  out.end_object();
}

// keptAt and keptIn come from two separate optionals and are written independently. Nothing here
// checks that both are set or both empty, so that pairing has to hold in the LockResult passed in.
void write_lock_result(AnswerWriter& out, const LockResult& result) {
  out.begin_object()
      .key("backupCreated")
      .boolean(result.backup_created)
      .key("rekeyedElsewhere")
      .boolean(result.rekeyed_elsewhere)
      .key("keptAt");
  write_optional_time(out, result.kept_at);
  out.key("keptIn");
  write_optional_text(out, result.kept_in);
  out.end_object();
}

void write_windows_hello_status(AnswerWriter& out, const WindowsHelloStatus& status) {
  out.begin_object()
      .key("supported")
      .boolean(status.supported)
      .key("enabled")
      .boolean(status.enabled)
      .key("masterPasswordRequired")
      .boolean(status.master_password_required)
      .end_object();
}

void write_onedrive_probe_result(AnswerWriter& out, const OneDriveProbeResult& result) {
  out.begin_object().key("available").boolean(result.available).key("vaultFound").boolean(result.vault_found);
  out.end_object();
}

// All six keys are written whatever the flags say: a reload that kept nothing still has
// "keptAt":null, "keptIn":null and a value for keptRetired.
void write_sync_reload_result(AnswerWriter& out, const SyncReloadResult& result) {
  out.begin_object().key("vaultId");
  write_id(out, result.vault_id);
  out.key("updatedAt");
  write_time(out, result.updated_at);
  out.key("writtenBack").boolean(result.written_back);
  out.key("keptAt");
  write_optional_time(out, result.kept_at);
  out.key("keptIn");
  write_optional_text(out, result.kept_in);
  out.key("keptRetired").boolean(result.kept_retired);
  out.end_object();
}

void write_vault_settings_view(AnswerWriter& out, const VaultSettingsView& view) {
  out.begin_object()
      .key("allowCredentialSharing")
      .boolean(view.allow_credential_sharing)
      .key("clipboardTtlSeconds")
      .unsigned_integer(view.clipboard_ttl_seconds)
      .key("allowOneDriveSync")
      .boolean(view.allow_onedrive_sync)
      .key("useWindowsHello")
      .boolean(view.use_windows_hello)
      .key("shareSessionActive")
      .boolean(view.share_session_active)
      .key("shareSessionExpiresAt");
  // The expiry depends on its own optional, not on share_session_active, so the last two keys
  // agree only as far as the view does.
  if (view.share_session_expires_at) {
    write_time(out, *view.share_session_expires_at);
  } else {
    out.null();
  }
  out.end_object();
}

void write_share_session_grant(AnswerWriter& out, const UtcInstant& expires_at) {
  out.begin_object().key("expiresAt");
  write_time(out, expires_at);
  out.end_object();
}

void write_app_settings(AnswerWriter& out, const AppSettings& settings) {
  out.begin_object()
      .key("language")
      .string(app_language_text(settings.language))
      .key("theme")
      .string(app_theme_text(settings.theme))
      .end_object();
}

// The sequence of calls fixes the key order: type, id and name, then the kind's own keys, then the
// owner and the two flags. A secure note thus gives type, id, name, folderId, ownerLabel,
// isFavorite, isRecent. Each kind asks the overview only for the values that its own keys need.
void write_credential_summary(AnswerWriter& out, const CredentialOverview& overview) {
  out.begin_object().key("type").string(credential_type_text(overview.kind())).key("id");
  write_id(out, overview.id());
  out.key("name").string(overview.name());
  switch (overview.kind()) {
    case CredentialKind::Web:
      out.key("url").string(overview.url());
      out.key("username").string(overview.username());
      out.key("description").string(overview.description());
      out.key("folderId");
      write_optional_id(out, overview.folder_id());
      break;
    // A card has no folderId key at all, not a null one, and its number appears only in the masked
    // form that the overview supplies.
    case CredentialKind::BankCard:
      out.key("cardholderName").string(overview.cardholder_name());
      out.key("maskedCardNumber").string(overview.masked_card_number());
      out.key("expiration").string(overview.expiration());
      break;
    case CredentialKind::SecureNote:
      out.key("folderId");
      write_optional_id(out, overview.folder_id());
      break;
  }
  out.key("ownerLabel").string(overview.owner_label());
  out.key("isFavorite").boolean(overview.is_favorite());
  out.key("isRecent").boolean(overview.is_recent());
  // The kind is tested a second time because this key comes after the shared ones; moving it into
  // the switch would change the key order.
  if (overview.kind() == CredentialKind::Web) {
    out.key("passwordHistoryCount").unsigned_integer(overview.password_history_count());
  }
  out.end_object();
}

// The brackets are written outside the loop, so an empty span gives []. Elements keep the order of
// the span, with no sorting or filtering.
void write_credential_summaries(AnswerWriter& out, std::span<const CredentialOverview> overviews) {
  out.begin_array();
  for (const CredentialOverview& overview : overviews) write_credential_summary(out, overview);
  out.end_array();
}

// Takes the secret by non-const reference because it empties the caller's value. The clear has to
// come last: view() looks into that value's buffer, so clearing first would lose the text before
// it is written. A caller that still needs the secret afterwards must not pass its only copy.
void write_bank_secret_value(AnswerWriter& out, SecretString& value) {
  out.begin_object().key("value").string(value.view()).end_object();
  value.clear();
}

void write_password_history_item(AnswerWriter& out, const Uuid& id, const UtcInstant& changed_at) {
  out.begin_object().key("id");
  write_id(out, id);
  out.key("changedAt");
  write_time(out, changed_at);
  out.end_object();
}

// The kind only selects the tag text; unlike in write_credential_summary, the same four keys are
// written for each kind.
void write_spotlight_item(AnswerWriter& out, const Uuid& credential_id, CredentialKind kind, std::string_view name,
                          std::string_view subtitle) {
  out.begin_object().key("credentialId");
  write_id(out, credential_id);
  out.key("credentialType").string(credential_type_text(kind));
  out.key("name").string(name);
  out.key("subtitle").string(subtitle);
  out.end_object();
}

void write_folder_summary(AnswerWriter& out, const FolderSummary& folder) {
  out.begin_object().key("id");
  write_id(out, folder.id);
  out.key("name").string(folder.name.view());
  out.end_object();
}

void write_folder_summaries(AnswerWriter& out, std::span<const FolderSummary> folders) {
  out.begin_array();
  for (const FolderSummary& folder : folders) write_folder_summary(out, folder);
  out.end_array();
}

void write_folder_deletion_result(AnswerWriter& out, const FolderDeletionResult& result) {
  out.begin_object().key("folderId");
  write_id(out, result.folder_id);
  out.key("unassignedCredentials").unsigned_integer(result.unassigned_credentials);
  out.end_object();
}

// The avatar is held in a type read through view(), not in a std::string, so write_optional_text
// does not fit and the null branch is spelled out.
void write_user_profile(AnswerWriter& out, const UserProfile& profile) {
  out.begin_object().key("name").string(profile.name.view()).key("email").string(profile.email.view());
  out.key("avatarDataUrl");
  if (profile.avatar_data_url) {
    out.string(profile.avatar_data_url->view());
  } else {
    out.null();
  }
  out.end_object();
}

// A finding without reasons gives "reasons":[], not null. The shape is shared by both lists of the
// report, so weak entries carry a reuseCount too.
void write_audit_alert(AnswerWriter& out, const AuditFinding& finding) {
  out.begin_object().key("credentialId");
  write_id(out, finding.credential_id);
  out.key("name").string(finding.name.view());
  out.key("username").string(finding.username.view());
  out.key("reasons").begin_array();
  for (std::string_view reason : finding.reasons) out.string(reason);
  out.end_array();
  out.key("reuseCount").unsigned_integer(finding.reuse_count);
  out.end_object();
}

// analyzedCredentials is the report's own figure, not a sum of the lists: 40 analysed with 2 weak
// and 0 reused gives 40, an array of two and an empty array.
void write_security_audit_result(AnswerWriter& out, const SecurityAuditReport& report) {
  out.begin_object().key("analyzedCredentials").unsigned_integer(report.analyzed_credentials);
  out.key("weakCredentials").begin_array();
  for (const AuditFinding& finding : report.weak_credentials) write_audit_alert(out, finding);
  out.end_array();
  out.key("reusedCredentials").begin_array();
  for (const AuditFinding& finding : report.reused_credentials) write_audit_alert(out, finding);
  out.end_array();
  out.end_object();
}

void write_export_result(AnswerWriter& out, const ExportResult& result) {
  out.begin_object().key("cancelled").boolean(result.cancelled).key("fileName");
  write_optional_text(out, result.file_name);
  out.key("exportedCredentials").unsigned_integer(result.exported_credentials);
  out.end_object();
}

// A cancelled preview is not shortened: every outer key is still written, with null for an empty
// session id or file name and [] for an empty item list.
void write_import_preview(AnswerWriter& out, const ImportPreview& preview) {
  out.begin_object().key("cancelled").boolean(preview.cancelled).key("importSessionId");
  write_optional_id(out, preview.import_session_id);
  out.key("fileName");
  write_optional_text(out, preview.file_name);
  out.key("totalCredentials").unsigned_integer(preview.total_credentials);
  out.key("duplicateCredentials").unsigned_integer(preview.duplicate_credentials);
  out.key("credentials").begin_array();
  for (const ImportPreviewItem& item : preview.credentials) {
    // The index is the number stored in the item, not the position in this loop, so the two may
    // differ if the list was filtered or reordered before.
    out.begin_object()
        .key("index")
        .unsigned_integer(item.index)
        .key("credentialType")
        .string(credential_type_text(item.credential_type))
        .key("name")
        .string(item.name.view())
        .key("url")
        .string(item.url.view())
        .key("username")
        .string(item.username.view())
        .key("folder");
    if (item.folder) {
      out.string(item.folder->view());
    } else {
      out.null();
    }
    out.key("duplicate").boolean(item.duplicate).end_object();
  }
  out.end_array().end_object();
}

// The four counts are passed on as they are; no total is formed or compared here.
void write_import_result(AnswerWriter& out, const ImportResult& result) {
  out.begin_object()
      .key("importedCredentials")
      .unsigned_integer(result.imported_credentials)
      .key("overwrittenCredentials")
      .unsigned_integer(result.overwritten_credentials)
      .key("skippedCredentials")
      .unsigned_integer(result.skipped_credentials)
      .key("createdFolders")
      .unsigned_integer(result.created_folders)
      .end_object();
}

}  // namespace quillora::dto
