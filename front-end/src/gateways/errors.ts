import { translate } from '../i18n';

/** The code of a failed command: the `code` of an object whose `code` is a text, else null. */
export function readErrorCode(failure: unknown): string | null {
  if (typeof failure !== 'object' || failure === null) return null;
  const code: unknown = (failure as { code?: unknown }).code;
  return typeof code === 'string' ? code : null;
}

export const KNOWN_AUTH_ERROR_CODES = [
  'INVALID_MASTER_PASSWORD',
  'MASTER_PASSWORD_TOO_WEAK',
  'MASTER_PASSWORD_CONFIRMATION_MISMATCH',
  'SAME_MASTER_PASSWORD',
  'VAULT_NOT_FOUND',
  'VAULT_ALREADY_EXISTS',
  'VAULT_CORRUPTED',
  'UNSUPPORTED_VAULT_VERSION',
  'VAULT_ALREADY_UNLOCKED',
  'STORAGE_FAILURE',
  'CRYPTO_FAILURE',
  'SESSION_UNAVAILABLE',
  'BACKEND_TASK_FAILED',
  'BACKEND_UNAVAILABLE', // the page's own: no back-end error has it
  'WINDOWS_HELLO_UNAVAILABLE',
  'WINDOWS_HELLO_FAILED',
  'MASTER_PASSWORD_REMINDER_REQUIRED',
  'VAULT_CHANGED_EXTERNALLY',
  'VAULT_NAME_DANGLING_LINK',
  'VAULT_NAME_FOLDER',
  'VAULT_NAME_SPECIAL_FILE',
  'VAULT_GONE_AFTER_OUTSIDE_CHANGE',
  'VAULT_NEWER_COPY_PENDING',
  'SYNC_REAUTHENTICATION_REQUIRED',
  'UNEXPECTED_AUTH_ERROR', // the page's own: any failure toAuthError does not recognise
] as const;

export type AuthErrorCode = (typeof KNOWN_AUTH_ERROR_CODES)[number];

const AUTH_ERROR_KEYS: Readonly<Record<AuthErrorCode, string>> = {
  INVALID_MASTER_PASSWORD: 'errors.invalidMasterPassword',
  MASTER_PASSWORD_TOO_WEAK: 'auth.setupPasswordHint',
  MASTER_PASSWORD_CONFIRMATION_MISMATCH: 'errors.passwordMismatch',
  SAME_MASTER_PASSWORD: 'errors.sameMasterPassword',
  VAULT_NOT_FOUND: 'auth.errors.vaultNotFound',
  VAULT_ALREADY_EXISTS: 'auth.errors.vaultAlreadyExists',
  VAULT_CORRUPTED: 'auth.errors.vaultCorrupted',
  UNSUPPORTED_VAULT_VERSION: 'auth.errors.unsupportedVault',
  VAULT_ALREADY_UNLOCKED: 'auth.errors.alreadyUnlocked',
  STORAGE_FAILURE: 'auth.errors.storage',
  CRYPTO_FAILURE: 'auth.errors.crypto',
  SESSION_UNAVAILABLE: 'auth.errors.session',
  BACKEND_TASK_FAILED: 'errors.backend',
  BACKEND_UNAVAILABLE: 'errors.vaultCommunication',
  WINDOWS_HELLO_UNAVAILABLE: 'auth.windowsHelloUnavailable',
  WINDOWS_HELLO_FAILED: 'auth.errors.windowsHelloFailed',
  MASTER_PASSWORD_REMINDER_REQUIRED: 'auth.errors.masterReminder',
  VAULT_CHANGED_EXTERNALLY: 'auth.errors.vaultChangedExternally',
  VAULT_NAME_DANGLING_LINK: 'auth.errors.vaultNameDanglingLink',
  VAULT_NAME_FOLDER: 'auth.errors.vaultNameFolder',
  VAULT_NAME_SPECIAL_FILE: 'auth.errors.vaultNameSpecialFile',
  VAULT_GONE_AFTER_OUTSIDE_CHANGE: 'auth.errors.vaultGoneAfterOutsideChange',
  VAULT_NEWER_COPY_PENDING: 'auth.errors.newerCopyPending',
  SYNC_REAUTHENTICATION_REQUIRED: 'auth.errors.masterPasswordChangedElsewhere',
  UNEXPECTED_AUTH_ERROR: 'auth.errors.unexpected',
};

/**
 * What stands at the vault file's name, or what became of the file, when a save or a reload could
 * neither read nor write it: each is told with its own text, which says how to go on.
 */
export const VAULT_FILE_ERROR_CODES = [
  'VAULT_NAME_DANGLING_LINK',
  'VAULT_NAME_FOLDER',
  'VAULT_NAME_SPECIAL_FILE',
  'VAULT_GONE_AFTER_OUTSIDE_CHANGE',
] as const satisfies readonly AuthErrorCode[];

/** The text of a failure that `VAULT_FILE_ERROR_CODES` names, else null. */
export function vaultFileErrorText(failure: unknown): string | null {
  const code = readErrorCode(failure);
  return code !== null && (VAULT_FILE_ERROR_CODES as readonly string[]).includes(code) ? authErrorText(code as AuthErrorCode) : null;
}

/**
 * The failures of a save that the vault file's state kept from happening: what stands at the file's
 * name or became of the file, a change made outside the program, a master password changed
 * elsewhere, a newer change in another copy that the session has yet to take in, or a write the
 * storage failed. Nothing of the save was written, and what the person typed is still what they
 * mean to save once the file is put right: a dialog keeps every field, secrets included, and says
 * why.
 */
export const SAVE_HELD_BY_VAULT_FILE_CODES = [
  ...VAULT_FILE_ERROR_CODES,
  'VAULT_CHANGED_EXTERNALLY',
  'SYNC_REAUTHENTICATION_REQUIRED',
  'VAULT_NEWER_COPY_PENDING',
  'STORAGE_FAILURE',
] as const;

type HeldSaveCode = (typeof SAVE_HELD_BY_VAULT_FILE_CODES)[number];

function isHeldSaveCode(code: string | null): code is HeldSaveCode {
  return code !== null && (SAVE_HELD_BY_VAULT_FILE_CODES as readonly string[]).includes(code);
}

/** Whether `failure` is a save that the vault file's state held back (SAVE_HELD_BY_VAULT_FILE_CODES). */
export function isHeldSave(failure: unknown): boolean {
  return isHeldSaveCode(readErrorCode(failure));
}

/**
 * The text a dialog shows for a save that `SAVE_HELD_BY_VAULT_FILE_CODES` names, else null. A save
 * refused over an outside change reads `refusal`, which the dialog words for what it keeps; the
 * sign-in's text for that code speaks of an unlock.
 */
export function heldSaveText(failure: unknown, refusal: string): string | null {
  const code = readErrorCode(failure);
  if (!isHeldSaveCode(code)) return null;
  if (code === 'VAULT_CHANGED_EXTERNALLY') return refusal;
  // Not a sign-in code: the text the page already gives it when a reload meets it.
  if (code === 'SYNC_REAUTHENTICATION_REQUIRED') return translate('sync.errors.reauth');
  return authErrorText(code);
}

function isAuthErrorCode(value: string): value is AuthErrorCode {
  return (KNOWN_AUTH_ERROR_CODES as readonly string[]).includes(value);
}

/** The sign-in text of `code`, in the language current when it is asked for. */
export function authErrorText(code: AuthErrorCode): string {
  return translate(AUTH_ERROR_KEYS[code]);
}

/** A sign-in failure: one of the known codes, with the text the sign-in screens show. */
export class AuthError extends Error {
  override readonly name = 'AuthError';
  readonly code: AuthErrorCode;

  /** `cause`: the failure as the back end answered it, where this one stands for it. */
  constructor(code: AuthErrorCode, message: string, cause?: unknown) {
    super(message, cause === undefined ? undefined : { cause });
    this.code = code;
  }
}

/**
 * Turns any sign-in failure into an AuthError. The back end's own message is never kept: the text
 * always comes from the catalogue, chosen by the code alone.
 */
export function toAuthError(failure: unknown): AuthError {
  if (failure instanceof AuthError) return failure;
  let code: AuthErrorCode = 'UNEXPECTED_AUTH_ERROR';
  if (typeof failure === 'object' && failure !== null) {
    const objectCode = readErrorCode(failure);
    if (objectCode !== null && isAuthErrorCode(objectCode)) code = objectCode;
  } else if (typeof failure === 'string') {
    const textCode = failure.trim().toUpperCase();
    if (isAuthErrorCode(textCode)) code = textCode;
  }
  return new AuthError(code, authErrorText(code), failure);
}
