import { type EventRecord, listen } from '../bridge/event';
import { invoke } from '../bridge/invoke';

/**
 * Calls a command of the contract: with no request an empty argument object (no `request` key),
 * else `{ request }`. Resolves and rejects with what the bridge gives, unchanged.
 */
export function callCommand<T>(command: string, request?: object): Promise<T> {
  return invoke<T>(command, request === undefined ? {} : { request });
}

export type Unlisten = () => void;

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
