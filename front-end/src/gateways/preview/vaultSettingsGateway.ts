import { translate } from '../../i18n';
import type { VaultSettingsGateway } from '../vaultSettingsGateway';
import { endShareSession, previewState, previewVaultSettings } from './previewState';

const SHARE_SESSION_MS = 300_000;
const MIN_CLIPBOARD_TTL_SECONDS = 15;
const MAX_CLIPBOARD_TTL_SECONDS = 90;

export const previewVaultSettingsGateway: VaultSettingsGateway = {
  getSettings: async () => previewVaultSettings(),
  setAllowCredentialSharing: async (allow) => {
    previewState.allowCredentialSharing = allow;
    if (!allow) endShareSession();
    return previewVaultSettings();
  },
  setClipboardTtl: async (ttlSeconds) => {
    if (ttlSeconds < MIN_CLIPBOARD_TTL_SECONDS || ttlSeconds > MAX_CLIPBOARD_TTL_SECONDS) {
      throw { code: 'INVALID_CLIPBOARD_TTL', message: 'TTL fuera de rango.' };
    }
    previewState.clipboardTtlSeconds = ttlSeconds;
    return previewVaultSettings();
  },
  setOneDriveSync: async (enabled) => {
    previewState.allowOneDriveSync = enabled;
    if (enabled) previewState.oneDriveVaultExists = previewState.vaultExists;
    return previewVaultSettings();
  },
  setWindowsHelloEnabled: async (enabled) => {
    previewState.useWindowsHello = enabled;
    previewState.windowsHelloUsesSinceMaster = 0;
    return previewVaultSettings();
  },
  beginShareSession: async (masterPassword) => {
    if (!previewState.allowCredentialSharing) throw { code: 'SHARING_DISABLED', message: translate('share.disabled') };
    if (masterPassword !== previewState.masterPassword) {
      throw { code: 'INVALID_MASTER_PASSWORD', message: 'Contraseña incorrecta.' };
    }
    const expiresAt = new Date(Date.now() + SHARE_SESSION_MS).toISOString();
    previewState.shareSessionExpiresAt = expiresAt;
    return { expiresAt };
  },
};
