/*
 * Turns a failure kind into its texts: a stable code, a Spanish message, an English description
 * and a debug name. The AppError accessors use the kind as an index into one constant table, and a
 * null Spanish entry there marks the kinds whose sentence travels in the error itself. On the way
 * to the page, from_app_error reduces an AppError to its code and message, and serialize writes
 * those two as JSON. The table rows and the AppErrorKind enumerators must therefore stay in the
 * same order.
 */
#include "domain/app_error.hpp"

#include <array>
#include <cassert>
#include <cstdio>

#include "support/json_text.hpp"

namespace quillora {
namespace {

// One row of the table below, found by position alone: the row for a kind sits at the enumerator's
// numeric value, which the trailing number on each row repeats. VaultLocked is the third
// enumerator, value 2, so its row is the one marked 2. A new kind needs its enumerator, its row at
// the same position and a higher kAppErrorKindCount together. Surplus rows fail to compile, but a
// missing row does compile and leaves a last entry of null pointers.
struct Rendering {
  const char* variant;
  // Not derivable from the variant name: WeakMasterPassword has MASTER_PASSWORD_TOO_WEAK and
  // NewerCopyPending has VAULT_NEWER_COPY_PENDING, so both strings are kept for each row.
  const char* code;
  const char* spanish;  // null for the four variants that carry their own sentence
  const char* english;  // for those four, the prefix put before the carried text
};

// Sent and printed byte for byte: the accents, the typographic quotes of SharingDisabled, the English
// words inside Spanish messages and the missing full stop of NoChangesDetected are all intended.
constexpr std::array<Rendering, kAppErrorKindCount> kRenderings{{
    {"VaultNotFound", "VAULT_NOT_FOUND", "No se encontró una bóveda local.", "vault not found"},  // 0
    {"VaultAlreadyExists", "VAULT_ALREADY_EXISTS", "Ya existe una bóveda local.", "vault already exists"},  // 1
    {"VaultLocked", "VAULT_LOCKED", "La bóveda está bloqueada.", "vault is locked"},  // 2
    {"VaultAlreadyUnlocked", "VAULT_ALREADY_UNLOCKED", "La bóveda ya está desbloqueada.", "vault is already unlocked"},  // 3
    {"InvalidMasterPassword", "INVALID_MASTER_PASSWORD", "La contraseña maestra actual no es válida.", "invalid master password"},  // 4
    {"WeakMasterPassword", "MASTER_PASSWORD_TOO_WEAK", "La contraseña maestra debe contener al menos 12 caracteres.", "master password does not meet the minimum policy"},  // 5
    {"MasterPasswordConfirmationMismatch", "MASTER_PASSWORD_CONFIRMATION_MISMATCH", "La nueva contraseña y su confirmación no coinciden.", "master password confirmation does not match"},  // 6
    {"SameMasterPassword", "SAME_MASTER_PASSWORD", "La nueva contraseña maestra debe ser distinta de la actual.", "new master password matches current password"},  // 7
    {"VaultCorrupted", "VAULT_CORRUPTED", "El archivo de la bóveda no pudo validarse.", "vault file is corrupted"},  // 8
    {"UnsupportedVaultVersion", "UNSUPPORTED_VAULT_VERSION", "La versión del archivo de bóveda no es compatible.", "vault file version is not supported"},  // 9
    {"CredentialNotFound", "CREDENTIAL_NOT_FOUND", "No se encontró la credencial solicitada.", "credential was not found"},  // 10
    {"CredentialTypeMismatch", "CREDENTIAL_TYPE_MISMATCH", "Esta operación no está disponible para este tipo de Card.", "credential type does not support this operation"},  // 11
    {"PasswordHistoryNotFound", "PASSWORD_HISTORY_NOT_FOUND", "No se encontró la versión histórica solicitada.", "password history entry was not found"},  // 12
    {"InvalidCredential", "INVALID_CREDENTIAL", nullptr, "invalid credential: "},  // 13
    {"NoChangesDetected", "NO_CHANGES_DETECTED", "No se detectaron cambios", "no changes were detected"},  // 14
    {"SharingDisabled", "SHARING_DISABLED", "Primero debes habilitar “Permitir compartir credenciales” en Configuración.", "credential sharing is disabled"},  // 15
    {"SharingSessionRequired", "SHARING_SESSION_REQUIRED", "Confirma tu contraseña maestra para iniciar una sesión de uso compartido.", "sharing session requires master password verification"},  // 16
    {"FolderNotFound", "FOLDER_NOT_FOUND", "No se encontró el folder seleccionado.", "folder was not found"},  // 17
    {"InvalidFolder", "INVALID_FOLDER", nullptr, "invalid folder: "},  // 18
    {"InvalidProfile", "INVALID_PROFILE", nullptr, "invalid user profile: "},  // 19
    {"InvalidPasswordGenerator", "INVALID_PASSWORD_GENERATOR", nullptr, "invalid password generator configuration: "},  // 20
    {"ClipboardFailure", "CLIPBOARD_FAILURE", "No fue posible completar la operación del portapapeles.", "clipboard operation failed"},  // 21
    {"InvalidClipboardTtl", "INVALID_CLIPBOARD_TTL", "El tiempo de limpieza del portapapeles debe estar entre 15 y 90 segundos.", "clipboard ttl is outside the allowed security policy"},  // 22
    {"SecurityAuditFailure", "SECURITY_AUDIT_FAILURE", "No fue posible completar la auditoría local de seguridad.", "security audit failed"},  // 23
    {"BackupFailure", "BACKUP_FAILURE", "No fue posible crear la copia de seguridad local.", "backup operation failed"},  // 24
    {"InvalidImportExtension", "INVALID_IMPORT_EXTENSION", "Selecciona un archivo con extensión .qz.", "import file extension is not supported"},  // 25
    {"InvalidImportFile", "INVALID_IMPORT_FILE", "No se pudo realizar la importación. Verifica el archivo .qz y la contraseña de exportación.", "import file is invalid, corrupted or cannot be decrypted"},  // 26
    {"DataExportFailed", "DATA_EXPORT_FAILED", "No se pudo exportar el archivo .qz seleccionado.", "data export failed"},  // 27
    {"WeakExportPassword", "EXPORT_PASSWORD_TOO_WEAK", "La contraseña de exportación debe contener al menos 12 caracteres.", "export password does not meet the minimum policy"},  // 28
    {"ExportPasswordMatchesMaster", "EXPORT_PASSWORD_MATCHES_MASTER", "La contraseña de exportación debe ser distinta de la contraseña maestra.", "export password must be different from the master password"},  // 29
    {"ExportPasswordConfirmationMismatch", "EXPORT_PASSWORD_CONFIRMATION_MISMATCH", "La contraseña de exportación y su confirmación no coinciden.", "export password confirmation does not match"},  // 30
    {"ImportSessionExpired", "IMPORT_SESSION_EXPIRED", "La vista previa de importación expiró. Selecciona el archivo nuevamente.", "pending import session was not found or expired"},  // 31
    {"InvalidDuplicateStrategy", "INVALID_DUPLICATE_STRATEGY", "La estrategia de duplicados no es válida.", "invalid duplicate import strategy"},  // 32
    {"OneDriveNotFound", "ONEDRIVE_NOT_FOUND", "No se encontró una carpeta de OneDrive con Documentos/Documents disponible.", "OneDrive directory was not found"},  // 33
    {"OneDriveVaultNotFound", "ONEDRIVE_VAULT_NOT_FOUND", "No se encontró una bóveda de Quillora sincronizada en OneDrive.", "no Quillora vault was found in OneDrive"},  // 34
    {"SyncTargetConflict", "SYNC_TARGET_CONFLICT", "La ubicación de OneDrive ya contiene datos de otra bóveda. Quillora no los sobrescribió.", "OneDrive synchronization target already contains vault data"},  // 35
    {"SyncStorageFailure", "SYNC_STORAGE_FAILURE", "No fue posible mover los datos entre el almacenamiento local y OneDrive.", "OneDrive storage migration failed"},  // 36
    {"SyncWatcherFailure", "SYNC_WATCHER_FAILURE", "No fue posible iniciar la vigilancia de cambios de OneDrive.", "OneDrive file watcher failed"},  // 37
    {"SyncReauthenticationRequired", "SYNC_REAUTHENTICATION_REQUIRED", "La bóveda sincronizada cambió su clave. Bloquéala e inicia sesión nuevamente con la contraseña maestra vigente.", "the synchronized vault requires master password verification again"},  // 38
    {"SyncVaultMismatch", "SYNC_VAULT_MISMATCH", "El archivo sincronizado pertenece a una bóveda distinta.", "the synchronized file belongs to a different vault"},  // 39
    {"WindowsHelloUnavailable", "WINDOWS_HELLO_UNAVAILABLE", "Windows Hello no está disponible o no está configurado en este dispositivo.", "Windows Hello is not available for the current user"},  // 40
    {"WindowsHelloFailed", "WINDOWS_HELLO_FAILED", "La validación con Windows Hello fue cancelada o no pudo completarse.", "Windows Hello verification failed or was cancelled"},  // 41
    {"MasterPasswordReminderRequired", "MASTER_PASSWORD_REMINDER_REQUIRED", "Por seguridad, esta vez debes confirmar tu contraseña maestra.", "master password reminder is required before continuing"},  // 42
    {"SensitiveAuthenticationRequired", "SENSITIVE_AUTHENTICATION_REQUIRED", "Confirma tu identidad para acceder a este dato bancario.", "master password verification is required for this sensitive action"},  // 43
    {"WindowProtectionFailure", "WINDOW_PROTECTION_FAILURE", "No fue posible activar la protección de captura de pantalla.", "window content protection could not be changed"},  // 44
    {"GlobalShortcutFailure", "GLOBAL_SHORTCUT_FAILURE", "No fue posible registrar el atajo global de búsqueda.", "global spotlight shortcut could not be registered"},  // 45
    {"AppSettingsReadFailure", "APP_SETTINGS_READ_FAILURE", "No fue posible leer las preferencias de la aplicación. Se usarán los valores predeterminados.", "app settings could not be read"},  // 46
    {"AppSettingsWriteFailure", "APP_SETTINGS_WRITE_FAILURE", "No fue posible guardar las preferencias de idioma o apariencia.", "app settings could not be persisted"},  // 47
    {"StorageFailure", "STORAGE_FAILURE", "No fue posible acceder al archivo cifrado de la bóveda.", "storage operation failed"},  // 48
    {"CryptoFailure", "CRYPTO_FAILURE", "No fue posible completar la operación criptográfica.", "cryptographic operation failed"},  // 49
    {"SessionUnavailable", "SESSION_UNAVAILABLE", "El estado seguro de la sesión no está disponible.", "session state is unavailable"},  // 50
    {"VaultChangedExternally", "VAULT_CHANGED_EXTERNALLY", "El archivo de la bóveda cambió fuera de Quillora. Quillora no lo sobrescribió.", "the vault file changed outside the program"},  // 51
    {"VaultNameDanglingLink", "VAULT_NAME_DANGLING_LINK", "En el lugar del archivo de la bóveda hay un enlace a un archivo que no existe, quizá en una unidad sin conectar. Quillora no leyó ni escribió nada ahí.", "a link to nothing stands at the vault file's name"},  // 52
    {"VaultNameFolder", "VAULT_NAME_FOLDER", "En el lugar del archivo de la bóveda hay una carpeta. Quillora no leyó ni escribió nada ahí.", "a folder stands at the vault file's name"},  // 53
    {"VaultNameSpecialFile", "VAULT_NAME_SPECIAL_FILE", "En el lugar del archivo de la bóveda hay algo que no es un archivo (una tubería, un socket o un dispositivo). Quillora no leyó ni escribió nada ahí.", "something that is not a file stands at the vault file's name"},  // 54
    {"VaultGoneAfterOutsideChange", "VAULT_GONE_AFTER_OUTSIDE_CHANGE", "El archivo de la bóveda ya no está, y antes había cambiado fuera de Quillora. Quillora no lo volvió a escribir con lo que tenía abierto.", "the vault file is gone after a change made outside the program"},  // 55
    {"NewerCopyPending", "VAULT_NEWER_COPY_PENDING", "Otra copia de la bóveda tiene un cambio más reciente que esta sesión aún no ha cargado. Espera a que la bóveda se actualice y vuelve a intentarlo.", "a newer change from another copy of the vault has not been taken in yet"},  // 56
}};

// There is no bounds check, so the kind must be a declared enumerator, 0 to 56. The reference
// points into a constant with static lifetime and stays valid after the AppError is gone.
const Rendering& rendering(AppErrorKind kind) noexcept { return kRenderings[static_cast<std::size_t>(kind)]; }

// The debug form of a text: quoted, with quotation marks, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  // The opening quotation mark goes in first and the closing one after the loop, so an empty text
  // gives a pair of quotation marks with nothing between them.
  std::string out = "\"";
  // The index counts bytes, not characters; a character of several bytes takes several rounds
  // unless the code below skips ahead.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed. Without this cast a byte such as 0xC3 would be negative, pass the
    // test for values below 0x20 and be escaped as a control character.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // In these cases continue moves on to the next byte of the for loop, past the numeric escape
      // below; break, in the default case, leaves only the switch.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      // A zero byte does not end the text, because the loop runs to the size of the view.
      case '\0': out += "\\0"; continue;
      default: break;
    }
    unsigned code_point = 0;
    // The number of input bytes the escape stands for: 1 for an ASCII control character, 2 for a
    // C1 control.
    std::size_t length = 1;
    // What remains of the control characters below 0x20 after the short escapes above, plus DEL
    // (0x7F).
    if (c < 0x20 || c == 0x7F) {
      code_point = c;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // UTF-8 writes these code points as 0xC2 and a second byte equal to the code point: C2 85 is
      // U+0085. A 0xC2 that ends the text, or is followed by a byte outside 80..9F, takes the
      // branch below and is copied as it stands.
      code_point = static_cast<unsigned char>(text[i + 1]);  // C1 controls U+0080..U+009F
      length = 2;
    } else {
      // Bytes from 0x80 up pass through singly, so an accented letter such as C3 B3 comes out
      // whole after two rounds. Malformed UTF-8 is neither detected nor repaired.
      out.push_back(static_cast<char>(c));
      continue;
    }
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\\u{%x}", code_point);
    out += escaped;
    // The loop's own ++i steps over one byte, so this adds 0 for a single byte and 1 to pass the
    // second byte of a C1 control.
    i += length - 1;
  }
  out.push_back('"');
  return out;
}

}  // namespace

// Decided by the table, not by a list of kinds: putting a null in the Spanish column is what makes
// a kind text-carrying, here and in message, describe and variant_name.
bool carries_text(AppErrorKind kind) noexcept { return rendering(kind).spanish == nullptr; }

// The static factories use the private two-argument constructor and so do not meet this assertion.
// It vanishes when NDEBUG is defined; a text-carrying kind given here then has an empty text_, and
// message returns an empty string.
AppError::AppError(AppErrorKind kind) : kind_(kind) { assert(!carries_text(kind)); }

// The view refers to a string literal, so it may outlive this object.
std::string_view AppError::code() const noexcept { return rendering(kind_).code; }

std::string AppError::message() const {
  const Rendering& r = rendering(kind_);
  return r.spanish != nullptr ? std::string(r.spanish) : text_;
}

std::string AppError::describe() const {
  const Rendering& r = rendering(kind_);
  // The prefixes in the table end with a colon and a space, so the text is appended directly:
  // invalid_folder("x") gives "invalid folder: x".
  return r.spanish != nullptr ? std::string(r.english) : std::string(r.english) + text_;
}

std::string AppError::variant_name() const {
  const Rendering& r = rendering(kind_);
  if (r.spanish != nullptr) return r.variant;
  // The carried text is escaped, so a line break in it cannot split the output:
  // invalid_folder("x") gives InvalidFolder("x").
  return std::string(r.variant) + "(" + debug_quoted(text_) + ")";
}

// The kind and the English text are dropped here; whoever holds the ErrorObject can tell failures
// apart only by the code.
ErrorObject ErrorObject::from_app_error(AppError error) {
  return {std::string(error.code()), error.message()};
}

// This code has no AppErrorKind and no row in the table, so a search through the enumerators will
// not find it.
ErrorObject ErrorObject::backend_task_failed() {
  return {"BACKEND_TASK_FAILED", "No fue posible completar la operación segura."};
}

// The literals put no quotation marks around the two values; append_json_string has to supply them
// along with the escaping. The fixed order of the appends keeps code ahead of message.
std::string ErrorObject::serialize() const {
  std::string out = "{\"code\":";
  append_json_string(out, code);
  out += ",\"message\":";
  append_json_string(out, message);
  out += "}";
  return out;
}

}  // namespace quillora
