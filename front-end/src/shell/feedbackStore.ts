import { create } from 'zustand';

export type FeedbackTone = 'success' | 'warning' | 'error';

export interface Feedback {
  tone: FeedbackTone;
  /** Already translated. */
  message: string;
  /**
   * A piece of `message` that names something exactly (a kept backup's file name), drawn apart from
   * the words around it; absent in most messages. A message with one lasts (`isLasting`).
   */
  verbatim?: string;
  /**
   * The lasting message this one shows over for its time: it comes back when this one goes, so a
   * copy's or a save's word does not cost the person a backup's name they have not read yet.
   */
  covered?: Feedback;
  /** When it was shown, in milliseconds since the epoch: every message is a new object. */
  id: number;
}

/**
 * Whether `feedback` stays until the person closes it: a message that names a file is there to be
 * read and copied, which a few seconds do not allow for an 82-character name.
 */
export function isLasting(feedback: Feedback): boolean {
  return feedback.verbatim !== undefined;
}

export interface FeedbackState {
  feedback: Feedback | null;
  /** Shows `feedback` in the one slot; a passing message shows over a lasting one, which a newer lasting one replaces. */
  showFeedback(feedback: { tone: FeedbackTone; message: string; verbatim?: string }): void;
  /** Takes the shown message away (its time is up, or the person closed it); a lasting one it covered comes back. */
  dismissFeedback(): void;
  /** Empties the slot, a covered message too: nothing of a session outlives it. */
  clearFeedback(): void;
}

export const useFeedbackStore = create<FeedbackState>()((set) => ({
  feedback: null,
  showFeedback: ({ tone, message, verbatim }) =>
    set(({ feedback: shown }) => {
      const next: Feedback = verbatim === undefined ? { tone, message, id: Date.now() } : { tone, message, verbatim, id: Date.now() };
      const covered = shown === null ? undefined : isLasting(shown) ? shown : shown.covered;
      return { feedback: isLasting(next) || covered === undefined ? next : { ...next, covered } };
    }),
  dismissFeedback: () => set(({ feedback: shown }) => ({ feedback: shown?.covered ?? null })),
  clearFeedback: () => set({ feedback: null }),
}));
