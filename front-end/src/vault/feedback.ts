import { isRefusedSave } from '../gateways';
import type { CatalogueKey, TranslateParams } from '../i18n';
import { translate } from '../i18n';
import { type Feedback, type FeedbackTone, useFeedbackStore } from '../shell';
import { useVaultSettingsStore } from './vaultStore';

/**
 * Shows `message`, already in the person's language, in the one message slot, with `verbatim` (a
 * piece of it that names a file) drawn apart; gives what it shows.
 */
export function showMessage(tone: FeedbackTone, message: string, verbatim?: string): Feedback | null {
  useFeedbackStore.getState().showFeedback(verbatim === undefined ? { tone, message } : { tone, message, verbatim });
  return useFeedbackStore.getState().feedback;
}

/** Shows the catalogue text of `key`, in the language of this moment, in the one message slot. */
export function notify(tone: FeedbackTone, key: CatalogueKey, params?: TranslateParams): Feedback | null {
  return showMessage(tone, translate(key, params));
}

/** Takes `shown` away, unless a later message has replaced it meanwhile; what it covered comes back. */
export function withdraw(shown: Feedback | null): void {
  const slot = useFeedbackStore.getState();
  if (shown !== null && slot.feedback === shown) slot.dismissFeedback();
}

/** The message after a copy: the label's text and the clipboard time held at this moment. */
export function notifyCopied(labelKey: CatalogueKey): void {
  notify('success', 'feedback.clipboardCopied', {
    label: translate(labelKey),
    seconds: useVaultSettingsStore.getState().settings.clipboardTtlSeconds,
  });
}

/**
 * Runs `call`; on failure shows the error text of `errorKey` and rejects with the same failure. A
 * save refused over an outside change is told by the page's follow-up of the file instead (or by the
 * dialog it came from), which says why. Nothing in the store changes before the answer arrives.
 */
export async function reported<T>(call: () => Promise<T>, errorKey: CatalogueKey, params?: TranslateParams): Promise<T> {
  try {
    return await call();
  } catch (failure) {
    if (!isRefusedSave(failure)) notify('error', errorKey, params);
    throw failure;
  }
}
