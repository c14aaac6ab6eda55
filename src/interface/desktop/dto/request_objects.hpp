/*
 * Turns the arguments of the desktop commands into typed C++ values, one plain struct for a
 * command's arguments. Beside its data, each struct carries the same three static members,
 * kTypeName, kFields and read_field, so one decoder template can serve them all without a common
 * base class or virtual calls. A value travels one way: from the JSON, through read_field with the
 * position of its key, into the matching member, with the outcome returned as a DecodeStatus. The
 * structs share no state and hold no rule that ties one field to another, so a decoded object is
 * well formed but not yet checked for meaning.
 */
#pragma once
// The request objects of the command contract (all but the two credential requests, which carry a
// kind tag), decoded by decode_request<R> (request_decoder.hpp).
//
// Fields are declared in the contract's key order, which is also the order of the array form; each
// struct's kFields gives the JSON keys. Every text is a SecretString: passwords, names and e-mail
// addresses are wiped with the object when it is released, and identifiers cost nothing to treat the
// same way. Texts are exactly as sent: not trimmed, any length, empty allowed.
//
// Thread safety: plain values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "interface/desktop/dto/request_decoder.hpp"
#include "interface/desktop/dto/request_enums.hpp"
#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora::dto {

// ---- Session ---------------------------------------------------------------------------------------

struct CreateVaultRequest {
  SecretString master_password;
  static constexpr std::string_view kTypeName = "CreateVaultRequest";
  // The array's size is deduced from its initialisers, so adding a FieldSpec is enough to lengthen
  // it; the matching member and the case in read_field must be added along with it.
  static constexpr std::array kFields{FieldSpec{"masterPassword"}};
  // Static, with the object passed as `out`, so the decoder can name it through the type alone.
  // `value` is a non-const reference: a caller must not count on its content being intact
  // afterwards.
  static DecodeStatus read_field(CreateVaultRequest& out, std::size_t index, json::Value& value);
};

// Same shape and same JSON key as CreateVaultRequest, yet a type of its own: the two cannot be
// passed for one another, and kTypeName tells them apart.
struct UnlockVaultRequest {
  SecretString master_password;
  static constexpr std::string_view kTypeName = "UnlockVaultRequest";
  static constexpr std::array kFields{FieldSpec{"masterPassword"}};
  static DecodeStatus read_field(UnlockVaultRequest& out, std::size_t index, json::Value& value);
};

struct ChangeMasterPasswordRequest {
  SecretString current_master_password;
  SecretString new_master_password;
  // Carried as sent, next to the new password: decoding does not require the two to be equal, so
  // an object of this type may hold two different texts.
  SecretString new_master_password_confirmation;
  static constexpr std::string_view kTypeName = "ChangeMasterPasswordRequest";
  // Three texts of one type: a wrong order here still compiles. In the array form ["a","b","b"],
  // "a" is the current password and both "b" are the new one and its confirmation.
  static constexpr std::array kFields{FieldSpec{"currentMasterPassword"}, FieldSpec{"newMasterPassword"},
                                      FieldSpec{"newMasterPasswordConfirmation"}};
  static DecodeStatus read_field(ChangeMasterPasswordRequest& out, std::size_t index, json::Value& value);
};

// ---- Vault settings and synchronisation ----------------------------------------------------------

struct SetCredentialSharingRequest {
  // The initial value only keeps a fresh object determinate. It is no answer for a missing key,
  // since the FieldSpec below does not mark it optional.
  bool allow = false;
  static constexpr std::string_view kTypeName = "SetCredentialSharingRequest";
  static constexpr std::array kFields{FieldSpec{"allow"}};
  static DecodeStatus read_field(SetCredentialSharingRequest& out, std::size_t index, json::Value& value);
};

struct SetClipboardTtlRequest {
  // Unsigned, so a negative number has no representation here. The type sets no upper limit and
  // gives 0 no special meaning.
  std::uint64_t ttl_seconds = 0;
  static constexpr std::string_view kTypeName = "SetClipboardTtlRequest";
  static constexpr std::array kFields{FieldSpec{"ttlSeconds"}};
  static DecodeStatus read_field(SetClipboardTtlRequest& out, std::size_t index, json::Value& value);
};

struct SetWindowsHelloRequest {
  bool enabled = false;
  static constexpr std::string_view kTypeName = "SetWindowsHelloRequest";
  static constexpr std::array kFields{FieldSpec{"enabled"}};
  static DecodeStatus read_field(SetWindowsHelloRequest& out, std::size_t index, json::Value& value);
};

struct BeginShareSessionRequest {
  SecretString master_password;
  static constexpr std::string_view kTypeName = "BeginShareSessionRequest";
  static constexpr std::array kFields{FieldSpec{"masterPassword"}};
  static DecodeStatus read_field(BeginShareSessionRequest& out, std::size_t index, json::Value& value);
};

struct SetOneDriveSyncRequest {
  bool enabled = false;
  static constexpr std::string_view kTypeName = "SetOneDriveSyncRequest";
  static constexpr std::array kFields{FieldSpec{"enabled"}};
  static DecodeStatus read_field(SetOneDriveSyncRequest& out, std::size_t index, json::Value& value);
};

struct RecoverOneDriveVaultRequest {
  SecretString master_password;
  static constexpr std::string_view kTypeName = "RecoverOneDriveVaultRequest";
  static constexpr std::array kFields{FieldSpec{"masterPassword"}};
  static DecodeStatus read_field(RecoverOneDriveVaultRequest& out, std::size_t index, json::Value& value);
};

// ---- App preferences and the main window ---------------------------------------------------------

struct SetAppLanguageRequest {
  // The initialiser matters because an enum member without one would be indeterminate until
  // read_field has written it; it does not make the key optional.
  AppLanguageDto language = AppLanguageDto::Es;
  static constexpr std::string_view kTypeName = "SetAppLanguageRequest";
  static constexpr std::array kFields{FieldSpec{"language"}};
  static DecodeStatus read_field(SetAppLanguageRequest& out, std::size_t index, json::Value& value);
};

struct SetAppThemeRequest {
  AppThemeDto theme = AppThemeDto::Dark;
  static constexpr std::string_view kTypeName = "SetAppThemeRequest";
  static constexpr std::array kFields{FieldSpec{"theme"}};
  static DecodeStatus read_field(SetAppThemeRequest& out, std::size_t index, json::Value& value);
};

struct SetContentProtectionRequest {
  bool enabled = false;
  static constexpr std::string_view kTypeName = "SetContentProtectionRequest";
  static constexpr std::array kFields{FieldSpec{"enabled"}};
  static DecodeStatus read_field(SetContentProtectionRequest& out, std::size_t index, json::Value& value);
};

// ---- Credentials and password history ------------------------------------------------------------

struct CredentialIdRequest {
  SecretString credential_id;
  static constexpr std::string_view kTypeName = "CredentialIdRequest";
  static constexpr std::array kFields{FieldSpec{"credentialId"}};
  static DecodeStatus read_field(CredentialIdRequest& out, std::size_t index, json::Value& value);
};

struct BankSecretRequest {
  SecretString credential_id;
  // As with the other enums, a determinate starting value and not a fallback: of this request's
  // three keys, only the password may be left out.
  BankSecretFieldRequest field = BankSecretFieldRequest::Cvv;
  std::optional<SecretString> master_password;  // absent when missing or null
  static constexpr std::string_view kTypeName = "BankSecretRequest";
  // The optional key stands last, so the positions of the required ones, 0 and 1, are the same
  // whether or not it is sent.
  static constexpr std::array kFields{FieldSpec{"credentialId"}, FieldSpec{"field"},
                                      FieldSpec{"masterPassword", FieldPresence::Optional}};
  // Leaving the password out and sending "" are different outcomes: the first leaves the optional
  // disengaged, the second engages it with an empty text. Code that uses it must test has_value(),
  // not emptiness.
  static DecodeStatus read_field(BankSecretRequest& out, std::size_t index, json::Value& value);
};

struct SetCredentialFavoriteRequest {
  SecretString credential_id;
  bool favorite = false;
  static constexpr std::string_view kTypeName = "SetCredentialFavoriteRequest";
  static constexpr std::array kFields{FieldSpec{"credentialId"}, FieldSpec{"favorite"}};
  static DecodeStatus read_field(SetCredentialFavoriteRequest& out, std::size_t index, json::Value& value);
};

struct PasswordHistoryRequest {
  SecretString credential_id;
  SecretString history_id;
  static constexpr std::string_view kTypeName = "PasswordHistoryRequest";
  // Both are identifiers held as SecretString, so exchanging them raises no type error:
  // ["c1","h1"] must give credential c1 and history entry h1.
  static constexpr std::array kFields{FieldSpec{"credentialId"}, FieldSpec{"historyId"}};
  static DecodeStatus read_field(PasswordHistoryRequest& out, std::size_t index, json::Value& value);
};

// ---- Export and import ---------------------------------------------------------------------------

struct ExportCredentialsRequest {
  SecretString export_password;
  SecretString export_password_confirmation;
  // One key whatever the number of identifiers: ["p","p",["a","b"]] still has three positions, and
  // position 2 fills this vector with two elements. Each element is a SecretString, so each is
  // wiped in its own right.
  std::vector<SecretString> credential_ids;  // in order; duplicates and an empty list allowed
  static constexpr std::string_view kTypeName = "ExportCredentialsRequest";
  static constexpr std::array kFields{FieldSpec{"exportPassword"}, FieldSpec{"exportPasswordConfirmation"},
                                      FieldSpec{"credentialIds"}};
  static DecodeStatus read_field(ExportCredentialsRequest& out, std::size_t index, json::Value& value);
};

struct PrepareImportRequest {
  SecretString export_password;
  static constexpr std::string_view kTypeName = "PrepareImportRequest";
  static constexpr std::array kFields{FieldSpec{"exportPassword"}};
  static DecodeStatus read_field(PrepareImportRequest& out, std::size_t index, json::Value& value);
};

struct CancelImportRequest {
  SecretString import_session_id;
  static constexpr std::string_view kTypeName = "CancelImportRequest";
  static constexpr std::array kFields{FieldSpec{"importSessionId"}};
  static DecodeStatus read_field(CancelImportRequest& out, std::size_t index, json::Value& value);
};

struct CommitImportRequest {
  SecretString import_session_id;
  bool detect_duplicates = false;
  // Decoded independently of detect_duplicates: a request may carry false there together with any
  // strategy, and both are kept as sent.
  DuplicateStrategyRequest duplicate_strategy = DuplicateStrategyRequest::Skip;
  static constexpr std::string_view kTypeName = "CommitImportRequest";
  static constexpr std::array kFields{FieldSpec{"importSessionId"}, FieldSpec{"detectDuplicates"},
                                      FieldSpec{"duplicateStrategy"}};
  static DecodeStatus read_field(CommitImportRequest& out, std::size_t index, json::Value& value);
};

// ---- Password generator --------------------------------------------------------------------------

struct GeneratePasswordRequest {
  std::uint64_t length = 0;  // the generator's bounds are the use case's
  // The four switches are independent, and all may be false at once: a decoded request can select
  // no kind of character at all.
  bool include_uppercase = false;
  bool include_lowercase = false;
  bool include_numbers = false;
  bool include_symbols = false;
  static constexpr std::string_view kTypeName = "GeneratePasswordRequest";
  // Four adjacent booleans make the order easy to break unnoticed. [16,true,true,false,false]
  // means length 16 with uppercase and lowercase letters, without numbers or symbols.
  static constexpr std::array kFields{FieldSpec{"length"}, FieldSpec{"includeUppercase"},
                                      FieldSpec{"includeLowercase"}, FieldSpec{"includeNumbers"},
                                      FieldSpec{"includeSymbols"}};
  static DecodeStatus read_field(GeneratePasswordRequest& out, std::size_t index, json::Value& value);
};

struct CopyGeneratedPasswordRequest {
  SecretString password;
  static constexpr std::string_view kTypeName = "CopyGeneratedPasswordRequest";
  static constexpr std::array kFields{FieldSpec{"password"}};
  static DecodeStatus read_field(CopyGeneratedPasswordRequest& out, std::size_t index, json::Value& value);
};

// ---- Folders and profile -------------------------------------------------------------------------

struct CreateFolderRequest {
  SecretString name;
  static constexpr std::string_view kTypeName = "CreateFolderRequest";
  static constexpr std::array kFields{FieldSpec{"name"}};
  static DecodeStatus read_field(CreateFolderRequest& out, std::size_t index, json::Value& value);
};

struct RenameFolderRequest {
  SecretString folder_id;
  SecretString name;
  static constexpr std::string_view kTypeName = "RenameFolderRequest";
  // The identifier comes first, then the new name; both being texts, ["f1","Work"] read the other
  // way round would look up a folder called Work.
  static constexpr std::array kFields{FieldSpec{"folderId"}, FieldSpec{"name"}};
  static DecodeStatus read_field(RenameFolderRequest& out, std::size_t index, json::Value& value);
};

struct FolderIdRequest {
  SecretString folder_id;
  static constexpr std::string_view kTypeName = "FolderIdRequest";
  static constexpr std::array kFields{FieldSpec{"folderId"}};
  static DecodeStatus read_field(FolderIdRequest& out, std::size_t index, json::Value& value);
};

struct UpdateProfileRequest {
  SecretString name;
  SecretString email;
  std::optional<SecretString> avatar_data_url;  // absent when missing or null in the object form
  static constexpr std::string_view kTypeName = "UpdateProfileRequest";
  // The avatar's presence differs from that of BankSecretRequest's password: it is tied to the
  // object form, where the key may be missing or null. The two kinds are not interchangeable, as
  // they set what the array form accepts.
  static constexpr std::array kFields{FieldSpec{"name"}, FieldSpec{"email"},
                                      FieldSpec{"avatarDataUrl", FieldPresence::OptionalInObject}};
  static DecodeStatus read_field(UpdateProfileRequest& out, std::size_t index, json::Value& value);
};

}  // namespace quillora::dto
