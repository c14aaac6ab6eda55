import { translate } from '../../i18n';
import type { AuthGateway } from '../authGateway';
import type { RestoredFrom, SessionResult } from '../contract';
import { AuthError } from '../errors';
import { endShareSession, nowText, PREVIEW_VAULT_ID, previewState } from './previewState';

/** Only the sign-in twin waits, so its busy states can be seen. */
export const PREVIEW_LATENCY_MS = 450;

const MIN_MASTER_PASSWORD_LENGTH = 12;
/** Windows Hello unlocks allowed before the master password is asked for again. */
const WINDOWS_HELLO_USES_BEFORE_REMINDER = 9;

const TOO_WEAK_TEXT = 'La contraseña maestra debe contener al menos 12 caracteres.';

function wait(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, PREVIEW_LATENCY_MS));
}

function characterCount(text: string): number {
  return Array.from(text).length;
}

/** `restoredFrom`: the copy opened in place of the vault file, as an unlock may; a new vault has none. */
function openSession(restoredFrom: RestoredFrom | null): SessionResult {
  previewState.unlocked = true;
  return { session: { vaultId: PREVIEW_VAULT_ID, unlockedAt: nowText() }, restoredFrom };
}

/** A master-password unlock restarts the count of Windows Hello unlocks. */
function resetWindowsHelloCount(): void {
  if (previewState.useWindowsHello) previewState.windowsHelloUsesSinceMaster = 0;
}

export const previewAuthGateway: AuthGateway = {
  async getVaultStatus() {
    await wait();
    if (!previewState.vaultExists) return { state: 'notInitialized' };
    if (previewState.unlocked) return { state: 'unlocked', session: { vaultId: PREVIEW_VAULT_ID, unlockedAt: nowText() } };
    return { state: 'locked' };
  },

  async createVault({ masterPassword }) {
    await wait();
    if (previewState.vaultExists) throw new AuthError('VAULT_ALREADY_EXISTS', 'Ya existe una bóveda local.');
    if (characterCount(masterPassword) < MIN_MASTER_PASSWORD_LENGTH) {
      throw new AuthError('MASTER_PASSWORD_TOO_WEAK', TOO_WEAK_TEXT);
    }
    previewState.masterPassword = masterPassword;
    previewState.vaultExists = true;
    resetWindowsHelloCount();
    return openSession(null);
  },

  async unlockVault({ masterPassword }) {
    await wait();
    if (!previewState.vaultExists) throw new AuthError('VAULT_NOT_FOUND', translate('auth.noLocalVault'));
    if (masterPassword !== previewState.masterPassword) {
      throw new AuthError('INVALID_MASTER_PASSWORD', translate('errors.invalidMasterPassword'));
    }
    resetWindowsHelloCount();
    return openSession(previewState.restoredFrom);
  },

  async getWindowsHelloStatus() {
    await wait();
    return {
      supported: true,
      enabled: previewState.useWindowsHello,
      masterPasswordRequired: previewState.windowsHelloUsesSinceMaster >= WINDOWS_HELLO_USES_BEFORE_REMINDER,
    };
  },

  async unlockWithWindowsHello() {
    await wait();
    if (!previewState.useWindowsHello) {
      throw new AuthError('WINDOWS_HELLO_UNAVAILABLE', 'Windows Hello no está habilitado.');
    }
    if (previewState.windowsHelloUsesSinceMaster >= WINDOWS_HELLO_USES_BEFORE_REMINDER) {
      throw new AuthError('MASTER_PASSWORD_REMINDER_REQUIRED', translate('auth.enterMaster'));
    }
    previewState.windowsHelloUsesSinceMaster += 1;
    return openSession(previewState.restoredFrom);
  },

  async changeMasterPassword({ currentMasterPassword, newMasterPassword, newMasterPasswordConfirmation }) {
    await wait();
    if (currentMasterPassword !== previewState.masterPassword) {
      throw new AuthError('INVALID_MASTER_PASSWORD', translate('errors.invalidMasterCurrent'));
    }
    if (newMasterPassword !== newMasterPasswordConfirmation) {
      throw new AuthError('MASTER_PASSWORD_CONFIRMATION_MISMATCH', translate('errors.passwordMismatch'));
    }
    if (characterCount(newMasterPassword) < MIN_MASTER_PASSWORD_LENGTH) {
      throw new AuthError('MASTER_PASSWORD_TOO_WEAK', TOO_WEAK_TEXT);
    }
    if (newMasterPassword === previewState.masterPassword) {
      throw new AuthError('SAME_MASTER_PASSWORD', translate('errors.sameMasterPassword'));
    }
    if (previewState.newerCopyPending) {
      throw new AuthError('VAULT_NEWER_COPY_PENDING', translate('auth.errors.newerCopyPending'));
    }
    previewState.masterPassword = newMasterPassword;
    previewState.unlocked = false;
    endShareSession();
  },

  async lockVault() {
    await wait();
    previewState.unlocked = false;
    endShareSession();
    const { keptAt, keptIn, keptRetired } = previewState;
    return keptRetired
      ? { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null }
      : { backupCreated: true, rekeyedElsewhere: false, keptAt, keptIn };
  },
};
