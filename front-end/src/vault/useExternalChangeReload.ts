import { useEffect, useRef } from 'react';

import { holdSubscription, readErrorCode, type SyncGateway, syncGateway } from '../gateways';
import { notify } from './feedback';

export interface ExternalChangeReloadOptions {
  enabled: boolean;
  /** Reloads what the caller shows. */
  onReload: () => Promise<unknown>;
  onReauthenticationRequired?: () => void;
}

/**
 * Reloads the vault after its synchronised file changed outside. At most one reload runs at a
 * time; events that arrive meanwhile are folded into exactly one more reload once it ends, so a
 * file written twice in a row is loaded in its last form and the next save does not overwrite it.
 */
export function useExternalChangeReload(
  { enabled, onReload, onReauthenticationRequired }: ExternalChangeReloadOptions,
  gateway: SyncGateway = syncGateway,
): void {
  // The latest callbacks, so a caller that passes new functions on each render keeps one listener.
  const callbacks = useRef({ onReload, onReauthenticationRequired });
  callbacks.current = { onReload, onReauthenticationRequired };

  useEffect(() => {
    if (!enabled) return undefined;
    let listening = true;
    let running = false;
    let another = false;

    /** False when the vault must be unlocked again: reloading once more could only fail. */
    async function reloadOnce(): Promise<boolean> {
      notify('warning', 'sync.updating');
      try {
        await gateway.reloadSyncedVault();
        await callbacks.current.onReload();
        if (listening) notify('success', 'sync.updated');
        return true;
      } catch (failure) {
        if (readErrorCode(failure) === 'SYNC_REAUTHENTICATION_REQUIRED') {
          notify('warning', 'sync.errors.reauth');
          callbacks.current.onReauthenticationRequired?.();
          return false;
        }
        notify('error', 'errors.syncReload');
        return true;
      }
    }

    async function onChange(): Promise<void> {
      if (running) {
        another = true;
        return;
      }
      running = true;
      try {
        let goOn = true;
        do {
          another = false;
          goOn = await reloadOnce();
        } while (goOn && another && listening);
      } finally {
        running = false;
      }
    }

    const stop = holdSubscription(() => gateway.listenForExternalChanges(() => void onChange()));
    return () => {
      listening = false;
      stop();
    };
  }, [enabled, gateway]);
}
