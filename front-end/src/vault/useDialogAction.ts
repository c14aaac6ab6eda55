import { useState } from 'react';

import { isRefusedSave, noteRefusalShownInPlace } from '../gateways';
import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';

/**
 * How a dialog action ended: done, failed, or refused because the vault file changed outside the
 * program. A refused save wrote nothing, and the page follows the file at once (the external-change
 * reload), so what the person typed stays in the dialog for one more save.
 */
export type DialogOutcome = 'done' | 'failed' | 'refused';

type FailureKey = CatalogueKey | ((failure: unknown) => CatalogueKey);

/**
 * How a failed dialog action ended and the text its error line shows: `refusalKey` for a save
 * refused over an outside change (which the error line then tells in place), else `failureKey` (or
 * the key it picks for the failure).
 */
export function describeFailure(
  failure: unknown,
  failureKey: FailureKey,
  refusalKey: CatalogueKey = 'sync.changedExternally',
): { outcome: Exclude<DialogOutcome, 'done'>; text: string } {
  if (isRefusedSave(failure)) {
    noteRefusalShownInPlace(failure);
    return { outcome: 'refused', text: translate(refusalKey) };
  }
  return { outcome: 'failed', text: translate(typeof failureKey === 'function' ? failureKey(failure) : failureKey) };
}

/**
 * The busy flag and error line of one dialog action: `settle` sets the flag, clears the error,
 * awaits the action and, when it fails, shows the text of `failureKey` (or of the key it picks for
 * the failure), or `refusalKey` for a save refused over an outside change; the flag is cleared in
 * every outcome, with which it resolves. `run` resolves with whether the action succeeded, for the
 * dialogs that do the same after any failure.
 */
export function useDialogAction(refusalKey: CatalogueKey = 'sync.changedExternally') {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const settle = async (action: () => Promise<unknown>, failureKey: FailureKey): Promise<DialogOutcome> => {
    setBusy(true);
    setError(null);
    try {
      await action();
      return 'done';
    } catch (failure) {
      const { outcome, text } = describeFailure(failure, failureKey, refusalKey);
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
