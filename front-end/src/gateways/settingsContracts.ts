import type { AppSettings, VaultSettingsView } from './contract';

export const DEFAULT_APP_SETTINGS: Readonly<AppSettings> = Object.freeze({ language: 'es', theme: 'dark' });

/** A valid {language, theme} from any answer: each key falls back on its own default. */
export function normalizeAppSettings(value: unknown): AppSettings {
  if (typeof value !== 'object' || value === null) return { ...DEFAULT_APP_SETTINGS };
  const { language, theme } = value as { language?: unknown; theme?: unknown };
  return {
    language: language === 'es' || language === 'en' ? language : DEFAULT_APP_SETTINGS.language,
    theme: theme === 'light' || theme === 'dark' || theme === 'system' ? theme : DEFAULT_APP_SETTINGS.theme,
  };
}

const VAULT_SETTINGS_CONTRACT_ERROR = 'Invalid VaultSettings IPC contract';

/**
 * The six keys of a vault-settings answer, checked strictly; any other shape throws. The range of
 * the clipboard time is the back end's to keep.
 */
export function checkVaultSettingsContract(value: unknown): VaultSettingsView {
  if (typeof value !== 'object' || value === null) throw new Error(VAULT_SETTINGS_CONTRACT_ERROR);
  const view = value as Record<string, unknown>;
  const expiresAt = view.shareSessionExpiresAt;
  if (
    typeof view.allowCredentialSharing !== 'boolean' ||
    typeof view.clipboardTtlSeconds !== 'number' ||
    !Number.isFinite(view.clipboardTtlSeconds) ||
    typeof view.allowOneDriveSync !== 'boolean' ||
    typeof view.useWindowsHello !== 'boolean' ||
    typeof view.shareSessionActive !== 'boolean' ||
    (expiresAt !== null && typeof expiresAt !== 'string')
  ) {
    throw new Error(VAULT_SETTINGS_CONTRACT_ERROR);
  }
  return {
    allowCredentialSharing: view.allowCredentialSharing,
    clipboardTtlSeconds: view.clipboardTtlSeconds,
    allowOneDriveSync: view.allowOneDriveSync,
    useWindowsHello: view.useWindowsHello,
    shareSessionActive: view.shareSessionActive,
    shareSessionExpiresAt: expiresAt,
  };
}
