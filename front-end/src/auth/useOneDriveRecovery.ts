import { useCallback, useRef, useState } from 'react';

import { readErrorCode, type SessionResult, syncGateway } from '../gateways';
import { type CatalogueKey, translate } from '../i18n';

const RECOVERY_ERROR_KEYS: Readonly<Record<string, CatalogueKey>> = {
  INVALID_MASTER_PASSWORD: 'errors.invalidMasterPassword',
  ONEDRIVE_NOT_FOUND: 'sync.errors.directoryMissingShort',
  ONEDRIVE_VAULT_NOT_FOUND: 'sync.errors.vaultMissingShort',
  VAULT_CORRUPTED: 'sync.errors.corrupted',
  SYNC_TARGET_CONFLICT: 'sync.errors.localConflict',
  SYNC_REAUTHENTICATION_REQUIRED: 'auth.errors.masterPasswordChangedElsewhere',
};

function recoveryErrorText(failure: unknown): string {
  const code = readErrorCode(failure);
  return translate((code !== null ? RECOVERY_ERROR_KEYS[code] : undefined) ?? 'sync.errors.recover');
}

/** Finding a vault in OneDrive and taking it over on this computer, from the first-run screen. */
export function useOneDriveRecovery(onRecovered: (opened: SessionResult) => void) {
  const [isProbing, setIsProbing] = useState(false);
  const [isRecovering, setIsRecovering] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Read by `close`, which must not end a recovery halfway even when called from a stale render.
  const recovering = useRef(false);

  const probe = useCallback(async () => {
    setIsProbing(true);
    setError(null);
    try {
      const { available, vaultFound } = await syncGateway.probeOneDrive();
      if (!available) setError(translate('sync.errors.directoryMissing'));
      else if (!vaultFound) setError(translate('sync.errors.vaultMissing'));
      else setDialogOpen(true);
    } catch {
      setError(translate('sync.errors.probe'));
    } finally {
      setIsProbing(false);
    }
  }, []);

  const recover = useCallback(
    async (masterPassword: string) => {
      recovering.current = true;
      setIsRecovering(true);
      setError(null);
      try {
        const opened = await syncGateway.recoverOneDriveVault(masterPassword);
        setDialogOpen(false);
        onRecovered(opened);
      } catch (failure) {
        setError(recoveryErrorText(failure));
        throw failure;
      } finally {
        recovering.current = false;
        setIsRecovering(false);
      }
    },
    [onRecovered],
  );

  const close = useCallback(() => {
    if (recovering.current) return;
    setDialogOpen(false);
    setError(null);
  }, []);

  return { isProbing, isRecovering, dialogOpen, error, probe, recover, close };
}
