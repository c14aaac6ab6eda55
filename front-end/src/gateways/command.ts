import { type EventRecord, listen } from '../bridge/event';
import { invoke } from '../bridge/invoke';
import { readErrorCode } from './errors';

export type Unlisten = () => void;

/** The code of a command whose save found the vault file changed outside the program and wrote nothing. */
export const VAULT_CHANGED_EXTERNALLY = 'VAULT_CHANGED_EXTERNALLY';

/**
 * Whether `failure` is a save the back end refused because the vault file changed outside the
 * program: nothing was written, and what the person typed is still worth a second save once the
 * page has followed the file.
 */
export function isRefusedSave(failure: unknown): boolean {
  return readErrorCode(failure) === VAULT_CHANGED_EXTERNALLY;
}

const refusedSaveListeners = new Set<(shownInPlace: boolean) => void>();
// The refusals whose caller said them where the person is, each marked on its own failure, so that
// two refusals in flight at once never borrow each other's word.
const refusalsShownInPlace = new WeakSet<object>();

/**
 * Says that `failure`, a refused save its caller has just met, is told where the person is (a
 * dialog's error line, beside what they typed), so the page's follow-up need not tell it again over
 * that dialog. Called while the caller handles the failure, which may be one that stands for the
 * refusal as its `cause` (the sign-in's own error for a master password change).
 */
export function noteRefusalShownInPlace(failure: unknown): void {
  for (let told = failure; typeof told === 'object' && told !== null; told = (told as { cause?: unknown }).cause) {
    refusalsShownInPlace.add(told);
  }
}

/**
 * Calls `listener` after every save (callSave) that the back end answered VAULT_CHANGED_EXTERNALLY,
 * whichever screen sent it, so that one place follows the file; gives the function that stops it.
 * The call comes once the save's own caller has seen its failure (its message shown), not before,
 * and says whether that caller told the refusal in place (noteRefusalShownInPlace).
 */
export function listenForRefusedSaves(listener: (shownInPlace: boolean) => void): Unlisten {
  refusedSaveListeners.add(listener);
  return () => {
    refusedSaveListeners.delete(listener);
  };
}

// The refusals whose listeners have not been called yet, each settled once they have.
const refusalsOnTheirWay = new Set<Promise<void>>();

function announceRefusedSave(failure: unknown): void {
  // After the caller's own handling, which runs in the promise jobs that follow this rejection.
  const told = new Promise<void>((resolve) => {
    setTimeout(() => {
      try {
        const shownInPlace = typeof failure === 'object' && failure !== null && refusalsShownInPlace.delete(failure);
        for (const listener of [...refusedSaveListeners]) listener(shownInPlace);
      } finally {
        resolve();
      }
    }, 0);
  });
  refusalsOnTheirWay.add(told);
  void told.then(() => refusalsOnTheirWay.delete(told));
}

/**
 * Resolves once every refused save met so far has been told to the listeners (listenForRefusedSaves),
 * so that what follows from it is known first.
 */
export function refusedSavesTold(): Promise<void> {
  return Promise.all(refusalsOnTheirWay).then(() => undefined);
}

/**
 * Calls a command of the contract: with no request an empty argument object (no `request` key),
 * else `{ request }`. Resolves and rejects with what the bridge gives, unchanged.
 */
export function callCommand<T>(command: string, request?: object): Promise<T> {
  return invoke<T>(command, request === undefined ? {} : { request });
}

/**
 * Calls a command that writes the vault, as callCommand does; a refusal over an outside change is
 * also told to the refused-save listeners. Only a save may be: a read or a reload that meets a
 * changed file has no typed change to save again, and following the file after it would only meet
 * the same answer again.
 */
export function callSave<T>(command: string, request?: object): Promise<T> {
  return callCommand<T>(command, request).catch((failure: unknown) => {
    if (isRefusedSave(failure)) announceRefusedSave(failure);
    throw failure;
  });
}

/** Listens to a back-end event from any source; resolves with the unlisten function. */
export async function listenToEvent<T>(event: string, handler: (record: EventRecord<T>) => void): Promise<Unlisten> {
  const stop = await listen<T>(event, handler);
  return () => {
    // The page's handler is already gone once this runs; a refused unlisten leaves nothing to undo.
    stop().catch(() => undefined);
  };
}

/**
 * Starts a subscription and gives the function that ends it, usable before the subscription has
 * been set up: an end asked for early runs as soon as the unlisten function arrives, so a component
 * torn down while the bridge was still answering never leaves a live subscription behind.
 */
export function holdSubscription(subscribe: () => Promise<Unlisten>): () => void {
  let ended = false;
  let unlisten: Unlisten | null = null;
  subscribe().then(
    (stop) => {
      if (ended) stop();
      else unlisten = stop;
    },
    // A subscription that never started has nothing to end.
    () => undefined,
  );
  return () => {
    if (ended) return;
    ended = true;
    unlisten?.();
    unlisten = null;
  };
}
