import { useCallback, useEffect, useRef, useState } from 'react';

import { holdDraft } from './unsavedDrafts';
import { useReloadRunning } from './useExternalChangeReload';

/**
 * What a dialog's form holds: the item as the vault held it when the form last took it in (`base`)
 * and only the fields the person changed from it (`edits`). A reload moves the base to the item as
 * the file now holds it and keeps the edits, so a save sends the other machine's values for every
 * field the person never touched.
 */
export interface Draft<T extends object> {
  readonly base: T;
  readonly edits: Partial<T>;
}

export function startDraft<T extends object>(base: T): Draft<T> {
  return { base, edits: {} };
}

/** What the form shows, and what a save is built from: the base with the person's changes over it. */
export function draftValues<T extends object>(draft: Draft<T>): T {
  return { ...draft.base, ...draft.edits };
}

/** Whether the person changed `key` from the base; a key the form does not hold never was. */
export function isEdited(draft: Draft<object>, key: string): boolean {
  return Object.hasOwn(draft.edits, key);
}

// The fields of `values` that differ from `base`: a field typed back to the base's value is no change.
function editsOver<T extends object>(base: T, values: Partial<T>): Partial<T> {
  const edits: Partial<T> = {};
  for (const key of Object.keys(values) as (keyof T)[]) {
    if (!Object.is(values[key], base[key])) edits[key] = values[key];
  }
  return edits;
}

/** The draft once the form shows `values`. */
export function editDraft<T extends object>(draft: Draft<T>, values: T): Draft<T> {
  return { base: draft.base, edits: editsOver(draft.base, values) };
}

/** The draft over a new base: the untouched fields take its values, the changed ones keep theirs. */
export function rebaseDraft<T extends object>(draft: Draft<T>, base: T): Draft<T> {
  return { base, edits: editsOver(base, draft.edits) };
}

/** Whether a reload of the vault file is on its way at this moment. */
function reloadingNow(): boolean {
  return useReloadRunning.getState().running;
}

/**
 * Whether a reload of the vault file is on its way: `reloading` as shown, `reloadingNow` at the
 * moment of a click, which may come before the dialog has drawn the mark going up.
 */
export function useReloadHold() {
  const reloading = useReloadRunning((state) => state.running);
  return { reloading, reloadingNow };
}

/**
 * A dialog's draft, null until the form has its first base. Every change goes through `update`,
 * which also keeps `latest` in step at once, so an effect that runs in the same pass as a change
 * reads what it left. While a reload of the vault file is on its way (`reloading` as shown,
 * `reloadingNow` at the moment of a click) the base is about to move: a save built from the draft
 * then would carry what the reload replaces, over another machine's edit, so none is sent. A draft
 * with changes counts as unsaved (unsavedChangeHeld) while the dialog is mounted.
 */
export function useDraft<T extends object>() {
  const [draft, setDraft] = useState<Draft<T> | null>(null);
  const latest = useRef<Draft<T> | null>(null);
  const { reloading } = useReloadHold();
  // A session ended under the dialog takes what the person changed with it: the sign-in says so.
  useEffect(() => holdDraft(latest), [latest]);

  const update = useCallback((next: (held: Draft<T> | null) => Draft<T> | null) => {
    latest.current = next(latest.current);
    setDraft(latest.current);
  }, []);
  const clear = useCallback(() => update(() => null), [update]);
  /** Puts `values` in the form, or what `change` makes of the values it shows at this moment. */
  const edit = useCallback(
    (change: T | ((values: T) => T)) =>
      update((held) => {
        if (held === null) return held;
        return editDraft(held, typeof change === 'function' ? change(draftValues(held)) : change);
      }),
    [update],
  );
  /** Takes `base` in: the first base of the form, or the item as the vault now holds it. */
  const follow = useCallback(
    (base: T) => update((held) => (held === null ? startDraft(base) : rebaseDraft(held, base))),
    [update],
  );

  return { draft, latest, clear, edit, follow, reloading, reloadingNow };
}
