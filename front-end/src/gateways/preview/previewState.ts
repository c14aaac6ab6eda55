// The demo data every preview twin works on. It lives in the page's memory only: nothing is kept
// in the browser, and reloading the page starts again from these values.

import { translate } from '../../i18n';
import type { AppSettings, CredentialSummary, FolderSummary, RestoredFrom, UserProfile, VaultSettingsView } from '../contract';
import { DEFAULT_APP_SETTINGS } from '../settingsContracts';

export const PREVIEW_VAULT_ID = 'local-demo-vault';

// The demo secrets: nothing real, only of the lengths and shapes the screens expect.
export const DEMO_MASTER_PASSWORD = 'Quillora-2026';
export const DEMO_WEB_PASSWORD = 'gH7#kP2@xQ9!m';
export const DEMO_CARD_NUMBER = '4532015112830366';
const DEMO_CVV = '381';
const DEMO_PIN = '4729';
const DEMO_FIRST_NAME = 'Ana';
const DEMO_USER_NAME = 'ana.dev';
const DEMO_HOST = 'github.com';
const DEMO_PROFILE_EMAIL = 'ana@example.com';
const DEMO_SPOTLIGHT_EMAIL = 'ana.dev@example.com';

export const CARD_MASK_PREFIX = '**** **** **** ';
export const DEMO_CARD_MASK = CARD_MASK_PREFIX + DEMO_CARD_NUMBER.slice(-4);

export interface PreviewState {
  vaultExists: boolean;
  unlocked: boolean;
  masterPassword: string;
  allowCredentialSharing: boolean;
  clipboardTtlSeconds: number;
  /** End of the share session as an ISO 8601 UTC text. */
  shareSessionExpiresAt: string | null;
  allowOneDriveSync: boolean;
  useWindowsHello: boolean;
  windowsHelloUsesSinceMaster: number;
  oneDriveVaultExists: boolean;
  /** The copy each unlock opens in place of the vault file; null: the file itself. */
  restoredFrom: RestoredFrom | null;
  /**
   * Set: a saved change is left out of the vault and kept in the backup `keptIn` (its file name in
   * the backups folder), written then, as the lock and the reload answer. Both or neither.
   */
  keptAt: string | null;
  keptIn: string | null;
  /**
   * What is kept is another machine's file under the master password the session's content replaced,
   * not what the session had: the reload says so, and the lock keeps nothing, the vault being the
   * session's.
   */
  keptRetired: boolean;
  /** Another copy holds a change the session has not taken in: a new master password waits for it. */
  newerCopyPending: boolean;
}

export interface BankSecrets {
  cardNumber: string;
  cvv: string;
  pin: string;
}

export interface PreviewHistoryEntry {
  id: string;
  changedAt: string;
  password: string;
}

/** What the credential and folder twins keep between calls. */
export interface PreviewVaultData {
  /** In list order. */
  summaries: CredentialSummary[];
  passwords: Map<string, string>;
  notes: Map<string, string>;
  bankSecrets: Map<string, BankSecrets>;
  /** Oldest first, at most five entries. */
  histories: Map<string, PreviewHistoryEntry[]>;
  folders: FolderSummary[];
  profile: UserProfile;
  appSettings: AppSettings;
}

function initialState(): PreviewState {
  return {
    vaultExists: false,
    unlocked: false,
    masterPassword: DEMO_MASTER_PASSWORD,
    allowCredentialSharing: false,
    clipboardTtlSeconds: 45,
    shareSessionExpiresAt: null,
    allowOneDriveSync: false,
    useWindowsHello: false,
    windowsHelloUsesSinceMaster: 0,
    oneDriveVaultExists: true,
    restoredFrom: null,
    keptAt: null,
    keptIn: null,
    keptRetired: false,
    newerCopyPending: false,
  };
}

function initialVaultData(): PreviewVaultData {
  // Looked up once: at load the language is still the default, so the demo owner reads "Solo tú".
  const ownerLabel = translate('auth.onlyYou');
  return {
    summaries: [
      {
        type: 'web',
        id: 'github',
        name: 'GitHub',
        url: DEMO_HOST,
        username: DEMO_USER_NAME,
        description: 'Cuenta principal para repositorios personales.',
        folderId: 'work',
        ownerLabel,
        isFavorite: true,
        isRecent: true,
        passwordHistoryCount: 0,
      },
      {
        type: 'bankCard',
        id: 'card-demo',
        name: 'Tarjeta principal',
        cardholderName: DEMO_FIRST_NAME.toUpperCase(),
        maskedCardNumber: DEMO_CARD_MASK,
        expiration: '12/29',
        ownerLabel,
        isFavorite: false,
        isRecent: true,
      },
      {
        type: 'secureNote',
        id: 'note-demo',
        name: 'Códigos de recuperación',
        folderId: 'personal',
        ownerLabel,
        isFavorite: false,
        isRecent: true,
      },
    ],
    passwords: new Map([['github', DEMO_WEB_PASSWORD]]),
    notes: new Map([['note-demo', 'Contenido confidencial de demostración.']]),
    bankSecrets: new Map([['card-demo', { cardNumber: DEMO_CARD_NUMBER, cvv: DEMO_CVV, pin: DEMO_PIN }]]),
    histories: new Map(),
    folders: [
      { id: 'personal', name: 'Personal' },
      { id: 'work', name: 'Trabajo' },
    ],
    profile: { name: DEMO_FIRST_NAME, email: DEMO_PROFILE_EMAIL, avatarDataUrl: null },
    appSettings: { ...DEFAULT_APP_SETTINGS },
  };
}

/** Shared by the sign-in, OneDrive, vault-settings and credential twins and by `previewCopy`. */
export const previewState: PreviewState = initialState();
export const previewVaultData: PreviewVaultData = initialVaultData();

/** The quick-search twin's subtitles. */
export const DEMO_SPOTLIGHT = {
  webSubtitle: DEMO_SPOTLIGHT_EMAIL,
  bankSubtitle: `${DEMO_FIRST_NAME} · ${DEMO_CARD_MASK}`,
} as const;

/** Shared by every preview copy: only the newest copy may still clear the clipboard. */
export const previewClipboard = { generation: 0 };

/** Puts every preview value back to its start, as a reload of the page would. */
export function resetPreviewData(): void {
  Object.assign(previewState, initialState());
  Object.assign(previewVaultData, initialVaultData());
  previewClipboard.generation = 0;
}

export function nowText(): string {
  return new Date().toISOString();
}

/**
 * The vault-settings view of the preview. A share session past its end is noticed here, and ended.
 */
export function previewVaultSettings(): VaultSettingsView {
  const expiresAt = previewState.shareSessionExpiresAt;
  const active = expiresAt !== null && Date.parse(expiresAt) > Date.now();
  if (!active) previewState.shareSessionExpiresAt = null;
  return {
    allowCredentialSharing: previewState.allowCredentialSharing,
    clipboardTtlSeconds: previewState.clipboardTtlSeconds,
    allowOneDriveSync: previewState.allowOneDriveSync,
    useWindowsHello: previewState.useWindowsHello,
    shareSessionActive: active,
    shareSessionExpiresAt: previewState.shareSessionExpiresAt,
  };
}

export function endShareSession(): void {
  previewState.shareSessionExpiresAt = null;
}
