#pragma once
// The one closed set of failures of the back end, and the ErrorObject the page receives.
//
// Failures travel as values (Result<T>); nothing is thrown across layers. An AppError is a plain
// value, safe to move between threads. Its code and Spanish message go to the page; its English text
// (describe) is for the error stream at start-up only; variant_name is a debug text nothing prints.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

enum class AppErrorKind : std::uint8_t {
  VaultNotFound,
  VaultAlreadyExists,
  VaultLocked,
  VaultAlreadyUnlocked,
  InvalidMasterPassword,
  WeakMasterPassword,
  MasterPasswordConfirmationMismatch,
  SameMasterPassword,
  VaultCorrupted,
  UnsupportedVaultVersion,
  CredentialNotFound,
  CredentialTypeMismatch,
  PasswordHistoryNotFound,
  InvalidCredential,  // carries a text
  NoChangesDetected,
  SharingDisabled,
  SharingSessionRequired,
  FolderNotFound,
  InvalidFolder,             // carries a text
  InvalidProfile,            // carries a text
  InvalidPasswordGenerator,  // carries a text
  ClipboardFailure,
  InvalidClipboardTtl,
  SecurityAuditFailure,
  BackupFailure,
  InvalidImportExtension,
  InvalidImportFile,
  DataExportFailed,
  WeakExportPassword,
  ExportPasswordMatchesMaster,
  ExportPasswordConfirmationMismatch,
  ImportSessionExpired,
  InvalidDuplicateStrategy,
  OneDriveNotFound,
  OneDriveVaultNotFound,
  SyncTargetConflict,
  SyncStorageFailure,
  SyncWatcherFailure,
  SyncReauthenticationRequired,
  SyncVaultMismatch,
  WindowsHelloUnavailable,
  WindowsHelloFailed,
  MasterPasswordReminderRequired,
  SensitiveAuthenticationRequired,
  WindowProtectionFailure,
  GlobalShortcutFailure,
  AppSettingsReadFailure,
  AppSettingsWriteFailure,
  StorageFailure,
  CryptoFailure,
  SessionUnavailable,
  // Appended after the fixed table, so no code or position of the others moves: a save found that
  // the vault file no longer holds what its session last read or wrote, and wrote nothing.
  VaultChangedExternally,
  // Something that is no regular file stands at the vault file's name, so nothing can be read or
  // written there: a symbolic link to nothing (a vault linked to a drive that is not mounted), a
  // folder, or anything else (a FIFO, a socket, a device, or a link to one of them).
  VaultNameDanglingLink,
  VaultNameFolder,
  VaultNameSpecialFile,
  // The vault file is missing, and its folder shows that it had changed elsewhere after the session
  // last read or wrote it: the session's older contents were not written back in its place.
  VaultGoneAfterOutsideChange,
  // A copy beside the vault file holds a newer change than the open session, which has not taken it
  // in yet: a change of the master password would leave that change under the retired key.
  NewerCopyPending,
};

inline constexpr std::size_t kAppErrorKindCount = 57;

// Whether the variant carries a Spanish sentence supplied by the operation that raises it.
bool carries_text(AppErrorKind kind) noexcept;

class AppError {
 public:
  // A variant that carries nothing. Giving a text-carrying kind here is a programming error.
  AppError(AppErrorKind kind);  // NOLINT: implicit, so `return AppErrorKind::VaultLocked;` reads naturally

  static AppError invalid_credential(std::string text) { return AppError(AppErrorKind::InvalidCredential, std::move(text)); }
  static AppError invalid_folder(std::string text) { return AppError(AppErrorKind::InvalidFolder, std::move(text)); }
  static AppError invalid_profile(std::string text) { return AppError(AppErrorKind::InvalidProfile, std::move(text)); }
  static AppError invalid_password_generator(std::string text) {
    return AppError(AppErrorKind::InvalidPasswordGenerator, std::move(text));
  }

  AppErrorKind kind() const noexcept { return kind_; }
  // The carried text of the four text variants; empty for the others.
  const std::string& text() const noexcept { return text_; }

  std::string_view code() const noexcept;
  // The Spanish message for the page: the table's, or the carried text itself.
  std::string message() const;
  // The English text: the table's, or its prefix followed by the carried text.
  std::string describe() const;
  // The variant name; for a text variant followed by the text as a quoted debug string in parentheses.
  std::string variant_name() const;

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  AppError(AppErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  AppErrorKind kind_;
  std::string text_;
};

template <class T>
using Result = std::expected<T, AppError>;

// The failure answer of every command: exactly `code` then `message`.
struct ErrorObject {
  std::string code;
  std::string message;

  static ErrorObject from_app_error(AppError error);
  static ErrorObject backend_task_failed();
  // Compact JSON: {"code":...,"message":...}
  std::string serialize() const;

  friend bool operator==(const ErrorObject&, const ErrorObject&) = default;
};

}  // namespace quillora
