// The command contract's requests and answers as the page sends and receives them (camelCase keys,
// identifiers as hyphenated texts, times as RFC 3339 texts in UTC).

export type AppLanguageDto = 'es' | 'en';
export type AppThemeDto = 'light' | 'dark' | 'system';

export interface AppSettings {
  language: AppLanguageDto;
  theme: AppThemeDto;
}

export interface SessionInfo {
  vaultId: string;
  unlockedAt: string;
}

export interface VaultStatus {
  state: 'notInitialized' | 'locked' | 'unlocked';
  session?: SessionInfo;
}

/** Which copy an unlock opened in place of the vault file, when that copy was saved, and why. */
export interface RestoredFrom {
  copy: 'previousVersion' | 'backup';
  savedAt: string;
  /**
   * `missing`: nothing had the vault file's name. `olderKey`: the file is there, sealed under a
   * master password that the opened copy names as replaced; it is kept as a backup before the
   * first save replaces it.
   */
  vaultFile: 'missing' | 'olderKey';
  /**
   * `olderKey`: the file name, in the backups folder beside the vault file, of the backup the sign-in
   * kept that file in before putting the opened copy back at its name; null where the file was
   * missing, or where keeping it failed and it is still at the name.
   */
  keptIn: string | null;
}

export interface SessionResult {
  session: SessionInfo;
  /** Null when the vault file itself was opened. */
  restoredFrom: RestoredFrom | null;
}

export interface WindowsHelloStatus {
  supported: boolean;
  enabled: boolean;
  masterPasswordRequired: boolean;
}

export interface LockResult {
  /** False only where the backup's write failed: what the session had is in a copy otherwise. */
  backupCreated: boolean;
  /** The folder shows the master password changed elsewhere: the one this session opened with is retired. */
  rekeyedElsewhere: boolean;
  /**
   * Non-null when the vault file held what another copy saved, not what this session had: what it
   * had is in the backup `keptIn`, written at this time.
   */
  keptAt: string | null;
  /** The file name, in the backups folder beside the vault file, of that backup; null exactly when `keptAt` is. */
  keptIn: string | null;
}

export interface MasterPasswordRequest {
  masterPassword: string;
}

export interface ChangeMasterPasswordRequest {
  currentMasterPassword: string;
  newMasterPassword: string;
  newMasterPasswordConfirmation: string;
}

export interface OneDriveProbeResult {
  available: boolean;
  vaultFound: boolean;
}

export interface SyncReloadResult {
  vaultId: string;
  updatedAt: string;
  /** The vault file was missing and was written back from the session: nothing was read anew. */
  writtenBack: boolean;
  /**
   * Non-null when the reload left a saved change out of the vault: it is in the backup `keptIn`,
   * written at this time. Either what the session held, in no other copy, where the file read in
   * came from another copy; or, with `keptRetired`, that file itself.
   */
  keptAt: string | null;
  /** The file name, in the backups folder beside the vault file, of that backup; null exactly when `keptAt` is. */
  keptIn: string | null;
  /**
   * What was kept is the file that came from another machine, saved there under the master password
   * this session's content replaced: the vault here is as it was, and that file is only in the backup.
   */
  keptRetired: boolean;
}

export interface ExportCredentialsRequest {
  exportPassword: string;
  exportPasswordConfirmation: string;
  credentialIds: string[];
}

export interface ExportResult {
  cancelled: boolean;
  fileName: string | null;
  exportedCredentials: number;
}

export type CredentialType = 'web' | 'bankCard' | 'secureNote';

export interface ImportPreviewItem {
  index: number;
  credentialType: CredentialType;
  name: string;
  url: string;
  username: string;
  folder: string | null;
  duplicate: boolean;
}

export interface ImportPreview {
  cancelled: boolean;
  importSessionId: string | null;
  fileName: string | null;
  totalCredentials: number;
  duplicateCredentials: number;
  credentials: ImportPreviewItem[];
}

export interface CommitImportRequest {
  importSessionId: string;
  detectDuplicates: boolean;
  duplicateStrategy: 'skip' | 'overwrite';
}

export interface ImportResult {
  importedCredentials: number;
  overwrittenCredentials: number;
  skippedCredentials: number;
  createdFolders: number;
}

export interface GeneratePasswordRequest {
  length: number;
  includeUppercase: boolean;
  includeLowercase: boolean;
  includeNumbers: boolean;
  includeSymbols: boolean;
}

export interface UserProfile {
  name: string;
  email: string;
  avatarDataUrl: string | null;
}

export interface AuditAlert {
  credentialId: string;
  name: string;
  username: string;
  reasons: string[];
  reuseCount: number;
}

export interface SecurityAuditResult {
  analyzedCredentials: number;
  weakCredentials: AuditAlert[];
  reusedCredentials: AuditAlert[];
}

export interface VaultSettingsView {
  allowCredentialSharing: boolean;
  clipboardTtlSeconds: number;
  allowOneDriveSync: boolean;
  useWindowsHello: boolean;
  shareSessionActive: boolean;
  shareSessionExpiresAt: string | null;
}

export interface ShareSessionGrant {
  expiresAt: string;
}

interface CredentialSummaryBase {
  id: string;
  name: string;
  ownerLabel: string;
  isFavorite: boolean;
  isRecent: boolean;
}

export interface WebCredentialSummary extends CredentialSummaryBase {
  type: 'web';
  url: string;
  username: string;
  description: string;
  folderId: string | null;
  passwordHistoryCount: number;
}

export interface BankCardSummary extends CredentialSummaryBase {
  type: 'bankCard';
  cardholderName: string;
  maskedCardNumber: string;
  expiration: string;
}

export interface SecureNoteSummary extends CredentialSummaryBase {
  type: 'secureNote';
  folderId: string | null;
}

export type CredentialSummary = WebCredentialSummary | BankCardSummary | SecureNoteSummary;

export interface PasswordHistoryItem {
  id: string;
  changedAt: string;
}

export interface BankSecretRequest {
  credentialId: string;
  field: 'cvv' | 'pin';
  masterPassword?: string;
}

export interface BankSecretValue {
  value: string;
}

export type CreateCredentialRequest =
  | {
      type: 'web';
      name: string;
      url: string;
      username: string;
      password: string;
      description?: string;
      folderId?: string | null;
      favorite: boolean;
    }
  | { type: 'secureNote'; name: string; content: string; folderId?: string | null; favorite: boolean }
  | {
      type: 'bankCard';
      name: string;
      cardholderName: string;
      cardNumber: string;
      expiration: string;
      cvv: string;
      pin: string;
      favorite: boolean;
    };

// A secret the user left unchanged is sent as null: the back end keeps the stored one.
export type UpdateCredentialRequest =
  | {
      type: 'web';
      credentialId: string;
      name: string;
      url: string;
      username: string;
      password: string | null;
      description?: string | null;
      folderId?: string | null;
      favorite: boolean;
    }
  | {
      type: 'secureNote';
      credentialId: string;
      name: string;
      content: string;
      folderId?: string | null;
      favorite: boolean;
    }
  | {
      type: 'bankCard';
      credentialId: string;
      name: string;
      cardholderName: string;
      cardNumber: string | null;
      expiration: string;
      cvv: string | null;
      pin: string | null;
      favorite: boolean;
    };

export interface FolderSummary {
  id: string;
  name: string;
}

export interface FolderDeletionResult {
  folderId: string;
  unassignedCredentials: number;
}

export interface SpotlightItem {
  credentialId: string;
  credentialType: CredentialType;
  name: string;
  subtitle: string;
}

export interface SpotlightResult {
  id: string;
  type: CredentialType;
  name: string;
  subtitle: string;
}
