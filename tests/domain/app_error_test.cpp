/*
 * Pins down what the outside sees of an AppError: its code, its Spanish message, its English
 * description, its place in the order of kinds and its JSON form. One table holds a row for each
 * kind, in the order of the enumeration, and a loop checks both the AppError and the ErrorObject
 * made from it against that row. Two further tests cover what the table cannot show: the exact
 * JSON text with its escapes, and the variant name with the carried text quoted. The texts are
 * literals, so a change of wording in the program has to be made here as well.
 */
#include "domain/app_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillora {
namespace {

// Stands for the text that some kinds carry with them. The kinds built through invalid_credential,
// invalid_folder, invalid_profile and invalid_password_generator take such a text; the other rows
// of the table are built from the kind alone. What it says does not matter to the tests, only that
// it comes back unchanged.
constexpr const char* kCarried = "El nombre del folder debe contener entre 1 y 80 caracteres.";

// One line of the table: an error and the three texts expected of it. An AppErrorKind converts to
// an AppError by itself, which is why most rows can name just the kind, while those with a carried
// text call a factory function.
struct Row {
  AppError error;
  std::string code;
  std::string spanish;
  std::string english;
};

// For a kind with a carried text, message() must give that text alone, with no Spanish wording
// around it, while describe() puts an English prefix before it: "invalid folder: " and then the
// text. For the other kinds both texts are fixed.
TEST(AppError, EveryVariantRendersItsCodeSpanishMessageAndEnglishTextExactly) {
  // The rows must stand in the order of the enumeration, since the loop below takes the row's
  // index for the value of its kind. A new kind needs its row at the matching place: put in the
  // middle, it moves the value of every kind after it. The codes have to be written out, because
  // they do not follow from the enumerators' names: WeakMasterPassword gives
  // MASTER_PASSWORD_TOO_WEAK, and NewerCopyPending gives VAULT_NEWER_COPY_PENDING.
  const Row rows[] = {
      {AppErrorKind::VaultNotFound, "VAULT_NOT_FOUND", "No se encontró una bóveda local.", "vault not found"},
      {AppErrorKind::VaultAlreadyExists, "VAULT_ALREADY_EXISTS", "Ya existe una bóveda local.", "vault already exists"},
      {AppErrorKind::VaultLocked, "VAULT_LOCKED", "La bóveda está bloqueada.", "vault is locked"},
      {AppErrorKind::VaultAlreadyUnlocked, "VAULT_ALREADY_UNLOCKED", "La bóveda ya está desbloqueada.", "vault is already unlocked"},
      {AppErrorKind::InvalidMasterPassword, "INVALID_MASTER_PASSWORD", "La contraseña maestra actual no es válida.", "invalid master password"},
      {AppErrorKind::WeakMasterPassword, "MASTER_PASSWORD_TOO_WEAK", "La contraseña maestra debe contener al menos 12 caracteres.", "master password does not meet the minimum policy"},
      {AppErrorKind::MasterPasswordConfirmationMismatch, "MASTER_PASSWORD_CONFIRMATION_MISMATCH", "La nueva contraseña y su confirmación no coinciden.", "master password confirmation does not match"},
      {AppErrorKind::SameMasterPassword, "SAME_MASTER_PASSWORD", "La nueva contraseña maestra debe ser distinta de la actual.", "new master password matches current password"},
      {AppErrorKind::VaultCorrupted, "VAULT_CORRUPTED", "El archivo de la bóveda no pudo validarse.", "vault file is corrupted"},
      {AppErrorKind::UnsupportedVaultVersion, "UNSUPPORTED_VAULT_VERSION", "La versión del archivo de bóveda no es compatible.", "vault file version is not supported"},
      {AppErrorKind::CredentialNotFound, "CREDENTIAL_NOT_FOUND", "No se encontró la credencial solicitada.", "credential was not found"},
      {AppErrorKind::CredentialTypeMismatch, "CREDENTIAL_TYPE_MISMATCH", "Esta operación no está disponible para este tipo de Card.", "credential type does not support this operation"},
      {AppErrorKind::PasswordHistoryNotFound, "PASSWORD_HISTORY_NOT_FOUND", "No se encontró la versión histórica solicitada.", "password history entry was not found"},
      {AppError::invalid_credential(kCarried), "INVALID_CREDENTIAL", kCarried, "invalid credential: " + std::string(kCarried)},
      {AppErrorKind::NoChangesDetected, "NO_CHANGES_DETECTED", "No se detectaron cambios", "no changes were detected"},
      {AppErrorKind::SharingDisabled, "SHARING_DISABLED", "Primero debes habilitar “Permitir compartir credenciales” en Configuración.", "credential sharing is disabled"},
      {AppErrorKind::SharingSessionRequired, "SHARING_SESSION_REQUIRED", "Confirma tu contraseña maestra para iniciar una sesión de uso compartido.", "sharing session requires master password verification"},
      {AppErrorKind::FolderNotFound, "FOLDER_NOT_FOUND", "No se encontró el folder seleccionado.", "folder was not found"},
      {AppError::invalid_folder(kCarried), "INVALID_FOLDER", kCarried, "invalid folder: " + std::string(kCarried)},
      {AppError::invalid_profile(kCarried), "INVALID_PROFILE", kCarried, "invalid user profile: " + std::string(kCarried)},
      {AppError::invalid_password_generator(kCarried), "INVALID_PASSWORD_GENERATOR", kCarried, "invalid password generator configuration: " + std::string(kCarried)},
      {AppErrorKind::ClipboardFailure, "CLIPBOARD_FAILURE", "No fue posible completar la operación del portapapeles.", "clipboard operation failed"},
      {AppErrorKind::InvalidClipboardTtl, "INVALID_CLIPBOARD_TTL", "El tiempo de limpieza del portapapeles debe estar entre 15 y 90 segundos.", "clipboard ttl is outside the allowed security policy"},
      {AppErrorKind::SecurityAuditFailure, "SECURITY_AUDIT_FAILURE", "No fue posible completar la auditoría local de seguridad.", "security audit failed"},
      {AppErrorKind::BackupFailure, "BACKUP_FAILURE", "No fue posible crear la copia de seguridad local.", "backup operation failed"},
      {AppErrorKind::InvalidImportExtension, "INVALID_IMPORT_EXTENSION", "Selecciona un archivo con extensión .qz.", "import file extension is not supported"},
      {AppErrorKind::InvalidImportFile, "INVALID_IMPORT_FILE", "No se pudo realizar la importación. Verifica el archivo .qz y la contraseña de exportación.", "import file is invalid, corrupted or cannot be decrypted"},
      {AppErrorKind::DataExportFailed, "DATA_EXPORT_FAILED", "No se pudo exportar el archivo .qz seleccionado.", "data export failed"},
      {AppErrorKind::WeakExportPassword, "EXPORT_PASSWORD_TOO_WEAK", "La contraseña de exportación debe contener al menos 12 caracteres.", "export password does not meet the minimum policy"},
      {AppErrorKind::ExportPasswordMatchesMaster, "EXPORT_PASSWORD_MATCHES_MASTER", "La contraseña de exportación debe ser distinta de la contraseña maestra.", "export password must be different from the master password"},
      {AppErrorKind::ExportPasswordConfirmationMismatch, "EXPORT_PASSWORD_CONFIRMATION_MISMATCH", "La contraseña de exportación y su confirmación no coinciden.", "export password confirmation does not match"},
      {AppErrorKind::ImportSessionExpired, "IMPORT_SESSION_EXPIRED", "La vista previa de importación expiró. Selecciona el archivo nuevamente.", "pending import session was not found or expired"},
      {AppErrorKind::InvalidDuplicateStrategy, "INVALID_DUPLICATE_STRATEGY", "La estrategia de duplicados no es válida.", "invalid duplicate import strategy"},
      {AppErrorKind::OneDriveNotFound, "ONEDRIVE_NOT_FOUND", "No se encontró una carpeta de OneDrive con Documentos/Documents disponible.", "OneDrive directory was not found"},
      {AppErrorKind::OneDriveVaultNotFound, "ONEDRIVE_VAULT_NOT_FOUND", "No se encontró una bóveda de Quillora sincronizada en OneDrive.", "no Quillora vault was found in OneDrive"},
      {AppErrorKind::SyncTargetConflict, "SYNC_TARGET_CONFLICT", "La ubicación de OneDrive ya contiene datos de otra bóveda. Quillora no los sobrescribió.", "OneDrive synchronization target already contains vault data"},
      {AppErrorKind::SyncStorageFailure, "SYNC_STORAGE_FAILURE", "No fue posible mover los datos entre el almacenamiento local y OneDrive.", "OneDrive storage migration failed"},
      {AppErrorKind::SyncWatcherFailure, "SYNC_WATCHER_FAILURE", "No fue posible iniciar la vigilancia de cambios de OneDrive.", "OneDrive file watcher failed"},
      {AppErrorKind::SyncReauthenticationRequired, "SYNC_REAUTHENTICATION_REQUIRED", "La bóveda sincronizada cambió su clave. Bloquéala e inicia sesión nuevamente con la contraseña maestra vigente.", "the synchronized vault requires master password verification again"},
      {AppErrorKind::SyncVaultMismatch, "SYNC_VAULT_MISMATCH", "El archivo sincronizado pertenece a una bóveda distinta.", "the synchronized file belongs to a different vault"},
      {AppErrorKind::WindowsHelloUnavailable, "WINDOWS_HELLO_UNAVAILABLE", "Windows Hello no está disponible o no está configurado en este dispositivo.", "Windows Hello is not available for the current user"},
      {AppErrorKind::WindowsHelloFailed, "WINDOWS_HELLO_FAILED", "La validación con Windows Hello fue cancelada o no pudo completarse.", "Windows Hello verification failed or was cancelled"},
      {AppErrorKind::MasterPasswordReminderRequired, "MASTER_PASSWORD_REMINDER_REQUIRED", "Por seguridad, esta vez debes confirmar tu contraseña maestra.", "master password reminder is required before continuing"},
      {AppErrorKind::SensitiveAuthenticationRequired, "SENSITIVE_AUTHENTICATION_REQUIRED", "Confirma tu identidad para acceder a este dato bancario.", "master password verification is required for this sensitive action"},
      {AppErrorKind::WindowProtectionFailure, "WINDOW_PROTECTION_FAILURE", "No fue posible activar la protección de captura de pantalla.", "window content protection could not be changed"},
      {AppErrorKind::GlobalShortcutFailure, "GLOBAL_SHORTCUT_FAILURE", "No fue posible registrar el atajo global de búsqueda.", "global spotlight shortcut could not be registered"},
      {AppErrorKind::AppSettingsReadFailure, "APP_SETTINGS_READ_FAILURE", "No fue posible leer las preferencias de la aplicación. Se usarán los valores predeterminados.", "app settings could not be read"},
      {AppErrorKind::AppSettingsWriteFailure, "APP_SETTINGS_WRITE_FAILURE", "No fue posible guardar las preferencias de idioma o apariencia.", "app settings could not be persisted"},
      {AppErrorKind::StorageFailure, "STORAGE_FAILURE", "No fue posible acceder al archivo cifrado de la bóveda.", "storage operation failed"},
      {AppErrorKind::CryptoFailure, "CRYPTO_FAILURE", "No fue posible completar la operación criptográfica.", "cryptographic operation failed"},
      {AppErrorKind::SessionUnavailable, "SESSION_UNAVAILABLE", "El estado seguro de la sesión no está disponible.", "session state is unavailable"},
      {AppErrorKind::VaultChangedExternally, "VAULT_CHANGED_EXTERNALLY", "El archivo de la bóveda cambió fuera de Quillora. Quillora no lo sobrescribió.", "the vault file changed outside the program"},
      {AppErrorKind::VaultNameDanglingLink, "VAULT_NAME_DANGLING_LINK", "En el lugar del archivo de la bóveda hay un enlace a un archivo que no existe, quizá en una unidad sin conectar. Quillora no leyó ni escribió nada ahí.", "a link to nothing stands at the vault file's name"},
      {AppErrorKind::VaultNameFolder, "VAULT_NAME_FOLDER", "En el lugar del archivo de la bóveda hay una carpeta. Quillora no leyó ni escribió nada ahí.", "a folder stands at the vault file's name"},
      {AppErrorKind::VaultNameSpecialFile, "VAULT_NAME_SPECIAL_FILE", "En el lugar del archivo de la bóveda hay algo que no es un archivo (una tubería, un socket o un dispositivo). Quillora no leyó ni escribió nada ahí.", "something that is not a file stands at the vault file's name"},
      {AppErrorKind::VaultGoneAfterOutsideChange, "VAULT_GONE_AFTER_OUTSIDE_CHANGE", "El archivo de la bóveda ya no está, y antes había cambiado fuera de Quillora. Quillora no lo volvió a escribir con lo que tenía abierto.", "the vault file is gone after a change made outside the program"},
      {AppErrorKind::NewerCopyPending, "VAULT_NEWER_COPY_PENDING", "Otra copia de la bóveda tiene un cambio más reciente que esta sesión aún no ha cargado. Espera a que la bóveda se actualice y vuelve a intentarlo.", "a newer change from another copy of the vault has not been taken in yet"},
  };
  // Together with the index check in the loop this proves the table complete: as many rows as
  // kinds, and row i holding the kind of value i, leave no kind without a row and none with two.
  // It is an ASSERT so that a forgotten row is reported once, as a wrong count, before the loop
  // reports every row that has slipped.
  ASSERT_EQ(std::size(rows), kAppErrorKindCount);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    // Adds the row's code to each failure reported until the end of this round. Without it a
    // failed comparison would not tell which row of the long table it came from.
    SCOPED_TRACE(row.code);
    // Enumerators count from 0, so VaultNotFound must be 0, VaultLocked 2 and the kind made by
    // invalid_credential 13. Reordering the enumeration fails here even when all the texts are
    // still right.
    EXPECT_EQ(static_cast<std::size_t>(row.error.kind()), i);  // the fixed order
    EXPECT_EQ(row.error.code(), row.code);
    EXPECT_EQ(row.error.message(), row.spanish);
    EXPECT_EQ(row.error.describe(), row.english);
    // The ErrorObject is checked against the same code and Spanish message as the AppError. The
    // English text has no place in it: describe() is the only one of the three calls that gives
    // English.
    const ErrorObject object = ErrorObject::from_app_error(row.error);
    EXPECT_EQ(object.code, row.code);
    EXPECT_EQ(object.message, row.spanish);
    // This code belongs to ErrorObject::backend_task_failed(), which is made without an AppError.
    // If a kind used it too, whoever receives the object could not tell the two apart.
    EXPECT_NE(object.code, "BACKEND_TASK_FAILED");
  }
}

// The comparison is with the whole text, so the order of the two members, the absence of spaces
// and the absence of further members all count.
TEST(AppError, ErrorObjectSerialisesExactlyCodeThenMessage) {
  // The ñ stays as it is in UTF-8; only characters that JSON requires to be escaped are written as
  // escapes.
  EXPECT_EQ(ErrorObject::from_app_error(AppErrorKind::WeakMasterPassword).serialize(),
            R"({"code":"MASTER_PASSWORD_TOO_WEAK","message":"La contraseña maestra debe contener al menos 12 caracteres."})");
  // This object has no row in the table above, so its code and message are checked only here.
  EXPECT_EQ(ErrorObject::backend_task_failed().serialize(),
            R"({"code":"BACKEND_TASK_FAILED","message":"No fue posible completar la operación segura."})");
  // The carried text holds real quotation marks and a real line break. The expected text is a raw
  // literal, so the \" and \n in it are two characters each, as they must stand in the JSON.
  EXPECT_EQ(ErrorObject::from_app_error(AppError::invalid_credential("a \"quoted\"\nline")).serialize(),
            R"({"code":"INVALID_CREDENTIAL","message":"a \"quoted\"\nline"})");
}

// A kind without a text gives its bare name; one with a text gives the name and then the text in
// parentheses and quotation marks, with special characters escaped.
TEST(AppError, VariantNameQuotesTheCarriedTextAsADebugString) {
  EXPECT_EQ(AppError(AppErrorKind::VaultLocked).variant_name(), "VaultLocked");
  EXPECT_EQ(AppError::invalid_folder(kCarried).variant_name(), std::string("InvalidFolder(\"") + kCarried + "\")");
  EXPECT_EQ(AppError::invalid_profile("say \"hi\"\\\n\t\x01").variant_name(),
            R"(InvalidProfile("say \"hi\"\\\n\t\u{1}"))");
}

}  // namespace
}  // namespace quillora
