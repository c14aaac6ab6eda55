/*
 * Connects the fields of each request to the reader that fits their type. The decoding engine
 * calls read_field once for each field it finds, and assign either moves the result into the
 * member or returns the failure and leaves the member as it was. In the object form the calls
 * follow the byte order of the keys, not the declaration order, so no call may rely on another
 * field being filled already. A field that is absent gets no call, and its member keeps the value
 * it had in the default-constructed request.
 */
#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::dto {

// Each read_field decodes one field by its index in kFields; the engine never passes another index.

DecodeStatus CreateVaultRequest::read_field(CreateVaultRequest& out, std::size_t, json::Value& value) {
  // The index is unnamed because every call lands in the same member, which suits a request with a
  // single field; a second field would need a branch on the index.
  return assign(out.master_password, read_text(value));
}

DecodeStatus UnlockVaultRequest::read_field(UnlockVaultRequest& out, std::size_t, json::Value& value) {
  return assign(out.master_password, read_text(value));
}

DecodeStatus ChangeMasterPasswordRequest::read_field(ChangeMasterPasswordRequest& out, std::size_t index,
                                                     json::Value& value) {
  // The cases must follow the order of kFields, and default stands for the last index. A field
  // added at the end needs its own case, or it would overwrite the confirmation. Whether the
  // confirmation equals the new password is not compared here.
  switch (index) {
    case 0: return assign(out.current_master_password, read_text(value));
    case 1: return assign(out.new_master_password, read_text(value));
    default: return assign(out.new_master_password_confirmation, read_text(value));
  }
}

DecodeStatus SetCredentialSharingRequest::read_field(SetCredentialSharingRequest& out, std::size_t,
                                                     json::Value& value) {
  return assign(out.allow, read_boolean(value));
}

DecodeStatus SetClipboardTtlRequest::read_field(SetClipboardTtlRequest& out, std::size_t, json::Value& value) {
  // Only the kind and the sign are checked, so 0 and very large numbers pass as they are.
  return assign(out.ttl_seconds, read_unsigned(value, kU64TypeName));
}

DecodeStatus SetWindowsHelloRequest::read_field(SetWindowsHelloRequest& out, std::size_t, json::Value& value) {
  return assign(out.enabled, read_boolean(value));
}

DecodeStatus BeginShareSessionRequest::read_field(BeginShareSessionRequest& out, std::size_t, json::Value& value) {
  return assign(out.master_password, read_text(value));
}

DecodeStatus SetOneDriveSyncRequest::read_field(SetOneDriveSyncRequest& out, std::size_t, json::Value& value) {
  return assign(out.enabled, read_boolean(value));
}

DecodeStatus RecoverOneDriveVaultRequest::read_field(RecoverOneDriveVaultRequest& out, std::size_t,
                                                     json::Value& value) {
  return assign(out.master_password, read_text(value));
}

DecodeStatus SetAppLanguageRequest::read_field(SetAppLanguageRequest& out, std::size_t, json::Value& value) {
  // Names match by exact case: "es" gives AppLanguageDto::Es, while "ES" fails as an unknown
  // variant.
  return assign(out.language, read_app_language(value));
}

DecodeStatus SetAppThemeRequest::read_field(SetAppThemeRequest& out, std::size_t, json::Value& value) {
  return assign(out.theme, read_app_theme(value));
}

DecodeStatus SetContentProtectionRequest::read_field(SetContentProtectionRequest& out, std::size_t,
                                                     json::Value& value) {
  return assign(out.enabled, read_boolean(value));
}

DecodeStatus CredentialIdRequest::read_field(CredentialIdRequest& out, std::size_t, json::Value& value) {
  // An empty string passes too, since only the JSON kind is judged here.
  return assign(out.credential_id, read_text(value));
}

DecodeStatus BankSecretRequest::read_field(BankSecretRequest& out, std::size_t index, json::Value& value) {
  switch (index) {
    case 0: return assign(out.credential_id, read_text(value));
    case 1: return assign(out.field, read_bank_secret_field(value));
    // A null yields an empty optional, whereas an empty string yields an optional that holds a
    // text, so later code can tell the two apart.
    default: return assign(out.master_password, read_optional_text(value));
  }
}

DecodeStatus SetCredentialFavoriteRequest::read_field(SetCredentialFavoriteRequest& out, std::size_t index,
                                                      json::Value& value) {
  // Any index other than 0 goes to the flag, which holds as long as there are just two fields.
  if (index == 0) return assign(out.credential_id, read_text(value));
  return assign(out.favorite, read_boolean(value));
}

DecodeStatus PasswordHistoryRequest::read_field(PasswordHistoryRequest& out, std::size_t index, json::Value& value) {
  // Both members take a text, so swapping the two lines or the order in kFields would still
  // compile and silently exchange the ids.
  if (index == 0) return assign(out.credential_id, read_text(value));
  return assign(out.history_id, read_text(value));
}

DecodeStatus ExportCredentialsRequest::read_field(ExportCredentialsRequest& out, std::size_t index,
                                                  json::Value& value) {
  switch (index) {
    case 0: return assign(out.export_password, read_text(value));
    case 1: return assign(out.export_password_confirmation, read_text(value));
    // An empty array gives an empty list and no failure, while a single element that is not a
    // string fails the whole request.
    default: return assign(out.credential_ids, read_text_list(value));
  }
}

DecodeStatus PrepareImportRequest::read_field(PrepareImportRequest& out, std::size_t, json::Value& value) {
  return assign(out.export_password, read_text(value));
}

DecodeStatus CancelImportRequest::read_field(CancelImportRequest& out, std::size_t, json::Value& value) {
  return assign(out.import_session_id, read_text(value));
}

DecodeStatus CommitImportRequest::read_field(CommitImportRequest& out, std::size_t index, json::Value& value) {
  switch (index) {
    case 0: return assign(out.import_session_id, read_text(value));
    case 1: return assign(out.detect_duplicates, read_boolean(value));
    // Read independently of detect_duplicates: an unknown strategy fails the request even when
    // that flag is false.
    default: return assign(out.duplicate_strategy, read_duplicate_strategy(value));
  }
}

DecodeStatus GeneratePasswordRequest::read_field(GeneratePasswordRequest& out, std::size_t index,
                                                 json::Value& value) {
  switch (index) {
    // The type name only changes the failure text: -1 gives "invalid value: integer `-1`, expected
    // usize".
    case 0: return assign(out.length, read_unsigned(value, kUsizeTypeName));
    case 1: return assign(out.include_uppercase, read_boolean(value));
    case 2: return assign(out.include_lowercase, read_boolean(value));
    case 3: return assign(out.include_numbers, read_boolean(value));
    // The four switches are read one by one and never compared, so a request with all of them
    // false still decodes.
    default: return assign(out.include_symbols, read_boolean(value));
  }
}

DecodeStatus CopyGeneratedPasswordRequest::read_field(CopyGeneratedPasswordRequest& out, std::size_t,
                                                      json::Value& value) {
  return assign(out.password, read_text(value));
}

DecodeStatus CreateFolderRequest::read_field(CreateFolderRequest& out, std::size_t, json::Value& value) {
  return assign(out.name, read_text(value));
}

DecodeStatus RenameFolderRequest::read_field(RenameFolderRequest& out, std::size_t index, json::Value& value) {
  // Index 0 is the folder and the rest is its new name; both are texts, so the compiler would not
  // notice an exchange.
  if (index == 0) return assign(out.folder_id, read_text(value));
  return assign(out.name, read_text(value));
}

DecodeStatus FolderIdRequest::read_field(FolderIdRequest& out, std::size_t, json::Value& value) {
  return assign(out.folder_id, read_text(value));
}

DecodeStatus UpdateProfileRequest::read_field(UpdateProfileRequest& out, std::size_t index, json::Value& value) {
  switch (index) {
    case 0: return assign(out.name, read_text(value));
    // Taken as plain text, with no look at the form of the address.
    case 1: return assign(out.email, read_text(value));
    // Null leaves the optional empty; a string is stored without a test that it is a data URL. Any
    // other kind fails with "expected a string", the wording read_optional_text takes over from
    // read_text.
    default: return assign(out.avatar_data_url, read_optional_text(value));
  }
}

}  // namespace quillora::dto
