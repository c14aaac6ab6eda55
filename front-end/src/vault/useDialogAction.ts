import { useState } from 'react';

import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';

/**
 * The busy flag and error line of one dialog action: `run` sets the flag, clears the error, awaits
 * the action and, when it fails, shows the text of `failureKey` (or of the key it picks for the
 * failure); the flag is cleared in every outcome. Resolves with whether the action succeeded, so
 * the dialog decides what follows.
 */
export function useDialogAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = async (
    action: () => Promise<unknown>,
    failureKey: CatalogueKey | ((failure: unknown) => CatalogueKey),
  ): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await action();
      return true;
    } catch (failure) {
      setError(translate(typeof failureKey === 'function' ? failureKey(failure) : failureKey));
      return false;
    } finally {
      setBusy(false);
    }
  };

  return { busy, setBusy, error, setError, run };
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
