import { useState } from 'react';

import { heldSaveText, isRefusedSave, noteRefusalShownInPlace } from '../gateways';
import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';

/**
 * How a dialog action ended: done, failed, or held back by the vault file's state (a save refused
 * because the file changed outside the program among them). A held save wrote nothing, so what the
 * person typed, secrets included, stays in the dialog for one more save once the file allows it; the
 * page follows a refused save's file at once (the external-change reload).
 */
export type DialogOutcome = 'done' | 'failed' | 'held';

type FailureKey = CatalogueKey | ((failure: unknown) => CatalogueKey);

/** What a dialog's action does: writes the vault, or only checks what was typed (a master password). */
export type DialogActionKind = 'save' | 'check';

/**
 * How a failed dialog action ended and the text its error line shows: for a save the vault file's
 * state held back, that state's own text (`refusalKey` for a refusal over an outside change, which
 * the error line then tells in place), else `failureKey` (or the key it picks for the failure). A
 * check saves nothing for the file to hold back: only a refusal reads as one there, as it always did.
 */
export function describeFailure(
  failure: unknown,
  failureKey: FailureKey,
  refusalKey: CatalogueKey = 'sync.changedExternally',
  kind: DialogActionKind = 'save',
): { outcome: Exclude<DialogOutcome, 'done'>; text: string } {
  const refused = isRefusedSave(failure);
  if (refused) noteRefusalShownInPlace(failure);
  const held = kind === 'save' || refused ? heldSaveText(failure, translate(refusalKey)) : null;
  if (held !== null) return { outcome: 'held', text: held };
  return { outcome: 'failed', text: translate(typeof failureKey === 'function' ? failureKey(failure) : failureKey) };
}

/**
 * The busy flag and error line of one dialog action: `settle` sets the flag, clears the error,
 * awaits the action and, when it fails, shows the text of `failureKey` (or of the key it picks for
 * the failure), or the text of a save the vault file's state held back; the flag is cleared in
 * every outcome, with which it resolves. `run` resolves with whether the action succeeded, for the
 * dialogs that do the same after any failure.
 */
export function useDialogAction(refusalKey: CatalogueKey = 'sync.changedExternally', kind: DialogActionKind = 'save') {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const settle = async (action: () => Promise<unknown>, failureKey: FailureKey): Promise<DialogOutcome> => {
    setBusy(true);
    setError(null);
    try {
      await action();
      return 'done';
    } catch (failure) {
      const { outcome, text } = describeFailure(failure, failureKey, refusalKey, kind);
      setError(text);
      return outcome;
    } finally {
      setBusy(false);
    }
  };

  const run = async (action: () => Promise<unknown>, failureKey: FailureKey): Promise<boolean> =>
    (await settle(action, failureKey)) === 'done';

  return { busy, setBusy, error, setError, run, settle };
}

/** The folder name to send, trimmed; an empty one shows the request for a name and gives null. */
export function folderNameOrError(typed: string, setError: (text: string) => void): string | null {
  const trimmed = typed.trim();
  if (trimmed === '') {
    setError(translate('folders.enterName'));
    return null;
  }
  return trimmed;
}
