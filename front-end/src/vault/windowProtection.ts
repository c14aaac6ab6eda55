/**
 * Screen-capture protection is one switch for the whole window, asked for by every card and
 * credential dialog that shows a bank secret. The holders are counted, so protection goes on with
 * the first and off only when the last lets go: one card hiding its values never uncovers another's.
 */
let holders = 0;

export type SetWindowProtection = (enabled: boolean) => Promise<unknown>;

function request(setProtection: SetWindowProtection, enabled: boolean): void {
  // Nobody waits for the switch or reports it: on Linux switching it on is always refused
  // (WINDOW_PROTECTION_FAILURE), and that refusal must not surface as an unhandled rejection.
  setProtection(enabled).catch(() => undefined);
}

/** Holds protection on until the returned release is called; a second release does nothing. */
export function holdWindowProtection(setProtection: SetWindowProtection): () => void {
  holders += 1;
  if (holders === 1) request(setProtection, true);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders -= 1;
    if (holders === 0) request(setProtection, false);
  };
}
