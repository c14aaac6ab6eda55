import { useEffect, useRef } from 'react';

import { isolateText, translate } from '../i18n';
import { useFeedbackStore } from '../shell';
import { useReloadHold } from './draft';
import { showMessage } from './feedback';

// The reload's own notice, when it is a warning or an error (where what the session had was kept,
// what could not be read), tells more than that one item went: the item's line follows it in the
// same message, in its tone, so the slot's one message loses neither. "Updated" gives way to it.
function tellDeletedElsewhere(name: string): void {
  const line = translate('vault.alreadyDeleted', { name: isolateText(name) });
  const shown = useFeedbackStore.getState().feedback;
  if (shown === null || shown.tone === 'success') showMessage('warning', line);
  else showMessage(shown.tone, `${shown.message} ${line}`, shown.verbatim);
}

/**
 * The item a delete confirmation acts on, followed over reloads of the vault file as the editors
 * follow theirs: `current` is the same item as the vault holds it now, null once it is gone (left
 * out, `item` itself), and `shown` what the confirmation names. A reload that left the item in
 * leaves the confirmation open for its press; one that took it away closes it (`onGone`) and says
 * so beside the reload's own outcome, once that is told and a press on its way has settled. While a
 * reload runs the press waits: the back end may hold a file without the item already, and the
 * person would read a failed delete where the item went elsewhere.
 */
export function useConfirmedItem<T extends { readonly name: string }>(
  item: T | null,
  current: T | null | undefined,
  busy: boolean,
  onGone: () => void,
) {
  const held = current === undefined ? item : current;
  const { reloading, reloadingNow } = useReloadHold();
  // The vault drops what the dialog's own press deleted before the press settles: nothing went elsewhere.
  const deletedByPress = useRef<T | null>(null);
  const gone = item !== null && held === null && deletedByPress.current !== item;
  // The latest callback, so a caller that passes a new function on each render closes what it shows now.
  const latestOnGone = useRef(onGone);
  latestOnGone.current = onGone;

  useEffect(() => {
    if (!gone || reloading || busy || item === null) return;
    tellDeletedElsewhere(item.name);
    latestOnGone.current();
  }, [gone, reloading, busy, item]);

  return {
    shown: held ?? item,
    reloading,
    reloadingNow,
    /** Marks the item deleted by the dialog's own press, as soon as its delete has answered. */
    markDeleted: () => {
      deletedByPress.current = item;
    },
  };
}
