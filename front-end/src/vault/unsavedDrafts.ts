// The drafts of the dialogs mounted now, each as its dialog's `latest` holds it at this moment.
const heldDrafts = new Set<{ readonly current: { readonly edits: object } | null }>();

/** Counts `latest` among the drafts a session's end would cost; gives the function that stops it. */
export function holdDraft(latest: { readonly current: { readonly edits: object } | null }): () => void {
  heldDrafts.add(latest);
  return () => {
    heldDrafts.delete(latest);
  };
}

/** Whether a dialog holds a change the person made and has not saved. */
export function unsavedChangeHeld(): boolean {
  for (const latest of heldDrafts) {
    if (latest.current !== null && Object.keys(latest.current.edits).length > 0) return true;
  }
  return false;
}
