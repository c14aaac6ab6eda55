import { useEffect, useRef } from 'react';

import { holdSubscription, readErrorCode, type SyncGateway, syncGateway } from '../gateways';
import { notify } from './feedback';

export interface ExternalChangeReloadOptions {
  enabled: boolean;
  /** Reloads what the caller shows. */
  onReload: () => Promise<unknown>;
  onReauthenticationRequired?: () => void;
  /**
   * Ends the session after a save was refused over an outside change to a vault that is not kept
   * in OneDrive, which no reload can follow.
   */
  onLocalVaultChanged?: () => void;
}

/**
 * Follows the vault file when it changed outside the program: after its synchronised file's change
 * event, and after any save the back end refused because the file no longer held what the program
 * had read or written. Either way the vault is reloaded from the file; a re-keyed file asks for the
 * new master password, and a vault kept locally (which answers that it is not in OneDrive) ends its
 * session. At most one reload runs at a time; what arrives meanwhile is folded into exactly one more
 * reload once it ends, so a file written twice in a row is loaded in its last form and the next save
 * does not meet it again.
 */
export function useExternalChangeReload(
  { enabled, onReload, onReauthenticationRequired, onLocalVaultChanged }: ExternalChangeReloadOptions,
  gateway: SyncGateway = syncGateway,
): void {
  // The latest callbacks, so a caller that passes new functions on each render keeps one listener.
  const callbacks = useRef({ onReload, onReauthenticationRequired, onLocalVaultChanged });
  callbacks.current = { onReload, onReauthenticationRequired, onLocalVaultChanged };

  useEffect(() => {
    if (!enabled) return undefined;
    let listening = true;
    let running = false;
    let another = false;
    // A refused save waits for the next reload, whose outcome then says why the change was lost.
    let refusedSave = false;

    /** False when the session cannot go on with this file: reloading once more could only fail. */
    async function reloadOnce(afterRefusedSave: boolean): Promise<boolean> {
      // After a refused save its own message stays until the outcome replaces it.
      if (!afterRefusedSave) notify('warning', 'sync.updating');
      try {
        await gateway.reloadSyncedVault();
        await callbacks.current.onReload();
        if (listening) {
          if (afterRefusedSave) notify('warning', 'sync.changedExternally');
          else notify('success', 'sync.updated');
        }
        return true;
      } catch (failure) {
        const code = readErrorCode(failure);
        if (code === 'SYNC_REAUTHENTICATION_REQUIRED') {
          notify('warning', 'sync.errors.reauth');
          callbacks.current.onReauthenticationRequired?.();
          return false;
        }
        if (afterRefusedSave && code === 'ONEDRIVE_NOT_FOUND') {
          callbacks.current.onLocalVaultChanged?.();
          return false;
        }
        notify('error', 'errors.syncReload');
        return true;
      }
    }

    async function onChange(fromRefusedSave: boolean): Promise<void> {
      if (fromRefusedSave) refusedSave = true;
      if (running) {
        another = true;
        return;
      }
      running = true;
      try {
        let goOn = true;
        do {
          another = false;
          const afterRefusedSave = refusedSave;
          refusedSave = false;
          goOn = await reloadOnce(afterRefusedSave);
        } while (goOn && another && listening);
      } finally {
        running = false;
      }
    }

    const stopEvents = holdSubscription(() => gateway.listenForExternalChanges(() => void onChange(false)));
    const stopRefusals = gateway.listenForRefusedSaves(() => void onChange(true));
    return () => {
      listening = false;
      stopEvents();
      stopRefusals();
    };
  }, [enabled, gateway]);
}
