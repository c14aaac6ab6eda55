import { translate } from '../../i18n';
import type { SyncGateway } from '../syncGateway';
import { nowText, PREVIEW_VAULT_ID, previewState } from './previewState';

// The preview always finds a OneDrive folder; whether a vault waits in it is preview state.
export const previewSyncGateway: SyncGateway = {
  probeOneDrive: () => Promise.resolve({ available: true, vaultFound: previewState.oneDriveVaultExists }),
  recoverOneDriveVault: async (masterPassword) => {
    if (!previewState.oneDriveVaultExists) {
      throw { code: 'ONEDRIVE_VAULT_NOT_FOUND', message: translate('sync.noVault') };
    }
    if (masterPassword !== previewState.masterPassword) {
      throw { code: 'INVALID_MASTER_PASSWORD', message: 'Contraseña incorrecta.' };
    }
    previewState.vaultExists = true;
    previewState.unlocked = true;
    previewState.allowOneDriveSync = true;
    return { session: { vaultId: PREVIEW_VAULT_ID, unlockedAt: nowText() }, restoredFrom: previewState.restoredFrom };
  },
  reloadSyncedVault: () =>
    Promise.resolve({
      vaultId: PREVIEW_VAULT_ID,
      updatedAt: nowText(),
      writtenBack: false,
      keptAt: previewState.keptAt,
      keptIn: previewState.keptIn,
      keptRetired: previewState.keptRetired,
    }),
  // Nothing outside the page changes the preview's vault, so no save of it is ever refused.
  listenForExternalChanges: () => Promise.resolve(() => undefined),
  listenForRefusedSaves: () => () => undefined,
};
