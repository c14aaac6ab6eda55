import { callCommand, callSave } from './command';
import type {
  BankSecretRequest,
  BankSecretValue,
  CreateCredentialRequest,
  CredentialSummary,
  PasswordHistoryItem,
  UpdateCredentialRequest,
} from './contract';

export const CREDENTIAL_COMMANDS = {
  LIST_CREDENTIALS: 'list_credentials',
  REVEAL_PASSWORD: 'reveal_password',
  LIST_PASSWORD_HISTORY: 'list_password_history',
  REVEAL_PASSWORD_HISTORY: 'reveal_password_history',
  COPY_PASSWORD_HISTORY: 'copy_password_history',
  RESTORE_PASSWORD_HISTORY: 'restore_password_history',
  COPY_CREDENTIAL_USERNAME: 'copy_credential_username',
  COPY_CREDENTIAL_PASSWORD: 'copy_credential_password',
  COPY_CREDENTIAL_SHARE_TEXT: 'copy_credential_share_text',
  REVEAL_SECURE_NOTE: 'reveal_secure_note',
  COPY_SECURE_NOTE: 'copy_secure_note',
  COPY_BANK_CARD_NUMBER: 'copy_bank_card_number',
  COPY_BANK_CARDHOLDER: 'copy_bank_cardholder',
  COPY_BANK_EXPIRATION: 'copy_bank_expiration',
  REVEAL_BANK_SECRET: 'reveal_bank_secret',
  COPY_BANK_SECRET: 'copy_bank_secret',
  SET_WINDOW_CONTENT_PROTECTION: 'set_window_content_protection',
  CREATE_CREDENTIAL: 'create_credential',
  UPDATE_CREDENTIAL: 'update_credential',
  SET_CREDENTIAL_FAVORITE: 'set_credential_favorite',
  CLONE_CREDENTIAL: 'clone_credential',
  DELETE_CREDENTIAL: 'delete_credential',
} as const;

export interface CredentialGateway {
  listCredentials(): Promise<CredentialSummary[]>;
  revealPassword(credentialId: string): Promise<string>;
  listPasswordHistory(credentialId: string): Promise<PasswordHistoryItem[]>;
  revealPasswordHistory(credentialId: string, historyId: string): Promise<string>;
  copyPasswordHistory(credentialId: string, historyId: string): Promise<null>;
  restorePasswordHistory(credentialId: string, historyId: string): Promise<CredentialSummary>;
  copyCredentialUsername(credentialId: string): Promise<null>;
  copyCredentialPassword(credentialId: string): Promise<null>;
  copyCredentialShareText(credentialId: string): Promise<null>;
  revealSecureNote(credentialId: string): Promise<string>;
  copySecureNote(credentialId: string): Promise<null>;
  copyBankCardNumber(credentialId: string): Promise<null>;
  copyBankCardholder(credentialId: string): Promise<null>;
  copyBankExpiration(credentialId: string): Promise<null>;
  revealBankSecret(request: BankSecretRequest): Promise<BankSecretValue>;
  copyBankSecret(request: BankSecretRequest): Promise<null>;
  setWindowContentProtection(enabled: boolean): Promise<null>;
  createCredential(request: CreateCredentialRequest): Promise<CredentialSummary>;
  updateCredential(request: UpdateCredentialRequest): Promise<CredentialSummary>;
  setCredentialFavorite(credentialId: string, favorite: boolean): Promise<CredentialSummary>;
  cloneCredential(credentialId: string): Promise<CredentialSummary>;
  deleteCredential(credentialId: string): Promise<string>;
}

const byId =
  <T>(command: string) =>
  (credentialId: string) =>
    callCommand<T>(command, { credentialId });

const byHistoryEntry =
  <T>(command: string) =>
  (credentialId: string, historyId: string) =>
    callCommand<T>(command, { credentialId, historyId });

// The master password is left out on the first attempt; the back end then decides whether it needs one.
function bankSecretRequest({ credentialId, field, masterPassword }: BankSecretRequest): BankSecretRequest {
  return masterPassword === undefined ? { credentialId, field } : { credentialId, field, masterPassword };
}

const C = CREDENTIAL_COMMANDS;

export const desktopCredentialGateway: CredentialGateway = {
  listCredentials: () => callCommand(C.LIST_CREDENTIALS),
  revealPassword: byId(C.REVEAL_PASSWORD),
  listPasswordHistory: byId(C.LIST_PASSWORD_HISTORY),
  revealPasswordHistory: byHistoryEntry(C.REVEAL_PASSWORD_HISTORY),
  copyPasswordHistory: byHistoryEntry(C.COPY_PASSWORD_HISTORY),
  restorePasswordHistory: (credentialId, historyId) => callSave(C.RESTORE_PASSWORD_HISTORY, { credentialId, historyId }),
  copyCredentialUsername: byId(C.COPY_CREDENTIAL_USERNAME),
  copyCredentialPassword: byId(C.COPY_CREDENTIAL_PASSWORD),
  copyCredentialShareText: byId(C.COPY_CREDENTIAL_SHARE_TEXT),
  revealSecureNote: byId(C.REVEAL_SECURE_NOTE),
  copySecureNote: byId(C.COPY_SECURE_NOTE),
  copyBankCardNumber: byId(C.COPY_BANK_CARD_NUMBER),
  copyBankCardholder: byId(C.COPY_BANK_CARDHOLDER),
  copyBankExpiration: byId(C.COPY_BANK_EXPIRATION),
  revealBankSecret: (request) => callCommand(C.REVEAL_BANK_SECRET, bankSecretRequest(request)),
  copyBankSecret: (request) => callCommand(C.COPY_BANK_SECRET, bankSecretRequest(request)),
  setWindowContentProtection: (enabled) => callCommand(C.SET_WINDOW_CONTENT_PROTECTION, { enabled }),
  createCredential: (request) => callSave(C.CREATE_CREDENTIAL, request),
  updateCredential: (request) => callSave(C.UPDATE_CREDENTIAL, request),
  setCredentialFavorite: (credentialId, favorite) => callSave(C.SET_CREDENTIAL_FAVORITE, { credentialId, favorite }),
  cloneCredential: (credentialId) => callSave(C.CLONE_CREDENTIAL, { credentialId }),
  deleteCredential: (credentialId) => callSave(C.DELETE_CREDENTIAL, { credentialId }),
};
