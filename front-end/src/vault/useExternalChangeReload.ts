import { useEffect, useRef } from 'react';
import { create } from 'zustand';

import { holdSubscription, isRefusedSave, readErrorCode, type SyncGateway, syncGateway, vaultFileErrorText } from '../gateways';
import { savedAtText, translate } from '../i18n';
import { notify, showMessage, withdraw } from './feedback';
import { unsavedChangeHeld } from './unsavedDrafts';

/**
 * Why a refused save cost the person's change and ends the session: the file was re-keyed elsewhere,
 * holds another vault, or cannot be taken in by this back end at all.
 */
export type LostChangeCause = 'rekeyed' | 'otherVault' | 'unfollowed';

// What a reload after a refused save answers when it cannot take the file in. After such an answer
// the back end saves nothing more for the session, so it has to end.
const LOST_CHANGE_CAUSES: Readonly<Record<string, LostChangeCause>> = {
  SYNC_REAUTHENTICATION_REQUIRED: 'rekeyed',
  SYNC_VAULT_MISMATCH: 'otherVault',
  // A back end that follows no refused save of a vault kept locally.
  ONEDRIVE_NOT_FOUND: 'unfollowed',
};

/**
 * Whether a reload of the vault file is on its way, until what it read is shown. A dialog that
 * follows what it edits sends no save meanwhile: one built now would carry the values the reload is
 * about to replace, and the back end, already holding the new file, would write them over another
 * machine's edit. A delete confirmation sends no delete either: the reload may be taking its item away.
 */
export const useReloadRunning = create<{ running: boolean }>(() => ({ running: false }));

// The listener whose reload the mark stands for. A reload that outlived its workspace (the page
// locked while it ran, and a new workspace reloading by the time it ends) has no say over it.
let markedBy: object | null = null;

function markReloadRunning(by: object, running: boolean): void {
  if (!running && markedBy !== by) return;
  markedBy = running ? by : null;
  useReloadRunning.setState({ running });
}

export interface ExternalChangeReloadOptions {
  enabled: boolean;
  /**
   * Reloads what the caller shows. `afterRefusedSave` when a save was refused meanwhile: the dialog
   * that sent it stays open with what the person typed, for one more save over the reloaded vault.
   */
  onReload: (afterRefusedSave: boolean) => Promise<unknown>;
  /** The file was re-keyed elsewhere, with no change of the person's lost: unlock with the new key. */
  onReauthenticationRequired?: () => void;
  /**
   * A refused save whose file cannot be taken in under the session, or a file re-keyed elsewhere while
   * a dialog holds an unsaved change: the change is lost, the session ends.
   */
  onChangeLost?: (cause: LostChangeCause) => void;
}

/**
 * Follows the vault file when it changed outside the program: after its synchronised file's change
 * event, and after any save the back end refused because the file no longer held what the program
 * had read or written. Either way the vault is reloaded from the file; a re-keyed file asks for the
 * new master password, and after a refused save (or, re-keyed, while a dialog holds an unsaved
 * change) a file that cannot be taken in ends the session, saying why the change was lost. At most
 * one reload runs at a time; what arrives meanwhile is folded into exactly one more reload once it
 * ends, so a file written twice in a row is loaded in its last form and the next save does not
 * meet it again.
 */
export function useExternalChangeReload(
  { enabled, onReload, onReauthenticationRequired, onChangeLost }: ExternalChangeReloadOptions,
  gateway: SyncGateway = syncGateway,
): void {
  // The latest callbacks, so a caller that passes new functions on each render keeps one listener.
  const callbacks = useRef({ onReload, onReauthenticationRequired, onChangeLost });
  callbacks.current = { onReload, onReauthenticationRequired, onChangeLost };

  useEffect(() => {
    if (!enabled) return undefined;
    const listener = {};
    let listening = true;
    let running = false;
    let another = false;
    // A refused save waits for the next reload, whose outcome then says why the change was lost.
    let refusedSave = false;
    // A refused save that no dialog told in place: the reload's notice tells it.
    let refusalUntold = false;
    // Set once a file re-keyed elsewhere was reported: the session is ending, and a save refused from
    // then on met that file, so its change is lost with it.
    let reauthenticationReported = false;

    /**
     * False when reloading once more could only fail: the session cannot go on with this file, or
     * the file cannot be read at all until the person does something about it.
     */
    async function reloadOnce(afterRefusedSave: boolean, tellRefusal: boolean): Promise<boolean> {
      // After a refused save its own message stays until the outcome replaces it.
      const updating = afterRefusedSave ? null : notify('warning', 'sync.updating');
      try {
        const { writtenBack, keptAt, keptIn, keptRetired } = await gateway.reloadSyncedVault();
        await callbacks.current.onReload(afterRefusedSave);
        if (listening) {
          if (keptAt !== null) {
            // A saved change is only in a backup now, which is named, so the person finds that one (a
            // notice that names a file stays until closed):
            // what the person had, where another copy's file replaced it; or (retired) that file,
            // saved elsewhere under the master password the session replaced, while the vault here
            // stays as it was and no "updated" would be true. Told whatever else is, a refused save's
            // dialog included.
            const kept = translate(keptRetired ? 'sync.keptRetiredCopy' : 'sync.updatedFromOtherCopy', { savedAt: savedAtText(keptAt), file: keptIn });
            showMessage('warning', kept, keptIn ?? undefined);
          } else if (afterRefusedSave) {
            // A dialog that told the refusal beside what the person typed says all of it; a notice
            // over it would cover the button for the second save.
            if (tellRefusal) notify('warning', 'sync.changedExternally');
          } else if (writtenBack) {
            // The file was written back from the session: nothing was read anew, nothing updated.
            withdraw(updating);
          } else {
            notify('success', 'sync.updated');
          }
        }
        return true;
      } catch (failure) {
        // A reload that outlived the workspace has no one left to tell, and no session to end.
        if (!listening) return false;
        const code = readErrorCode(failure);
        const lost = afterRefusedSave ? LOST_CHANGE_CAUSES[code ?? ''] : undefined;
        if (lost !== undefined) {
          callbacks.current.onChangeLost?.(lost);
          return false;
        }
        if (code === 'SYNC_REAUTHENTICATION_REQUIRED') {
          // A save refused while this reload ran met the same file: the watcher's reload found the
          // new key first, but the person's change is lost all the same. So is one still being typed
          // in a dialog, which the session's end closes.
          if (refusedSave || unsavedChangeHeld()) {
            callbacks.current.onChangeLost?.('rekeyed');
            return false;
          }
          notify('warning', 'sync.errors.reauth');
          reauthenticationReported = true;
          callbacks.current.onReauthenticationRequired?.();
          return false;
        }
        // What stands at the vault's name, or what became of the file, is told once and ends the run:
        // reloading again would only meet the same answer until the person acts on it.
        const fileText = vaultFileErrorText(failure);
        if (fileText !== null) {
          showMessage('error', fileText);
          return false;
        }
        notify('error', 'errors.syncReload');
        // A reload refused over a file that changed under it is no refused save: the watcher's next
        // event brings the reload that reads it, not this run.
        return !isRefusedSave(failure);
      }
    }

    async function onChange(fromRefusedSave: boolean, shownInPlace = false): Promise<void> {
      if (fromRefusedSave && reauthenticationReported) {
        callbacks.current.onChangeLost?.('rekeyed');
        return;
      }
      if (fromRefusedSave) {
        refusedSave = true;
        refusalUntold ||= !shownInPlace;
      }
      if (running) {
        another = true;
        return;
      }
      running = true;
      markReloadRunning(listener, true);
      // Once a save was refused, every reload of this run leaves its dialog open: an event that
      // came meanwhile must not close the editor that waits for the person's second save.
      let afterRefusedSave = false;
      try {
        let goOn = true;
        do {
          another = false;
          afterRefusedSave ||= refusedSave;
          refusedSave = false;
          const tellRefusal = refusalUntold;
          refusalUntold = false;
          goOn = await reloadOnce(afterRefusedSave, tellRefusal);
        } while (goOn && another && listening);
      } finally {
        running = false;
        markReloadRunning(listener, false);
      }
    }

    const stopEvents = holdSubscription(() => gateway.listenForExternalChanges(() => void onChange(false)));
    const stopRefusals = gateway.listenForRefusedSaves((shownInPlace) => void onChange(true, shownInPlace));
    return () => {
      listening = false;
      markReloadRunning(listener, false);
      stopEvents();
      stopRefusals();
    };
  }, [enabled, gateway]);
}
