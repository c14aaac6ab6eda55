import { create } from 'zustand';

export type FeedbackTone = 'success' | 'warning' | 'error';

export interface Feedback {
  tone: FeedbackTone;
  /** Already translated. */
  message: string;
  /** When it was shown, in milliseconds since the epoch: every message is a new object. */
  id: number;
}

export interface FeedbackState {
  feedback: Feedback | null;
  showFeedback(feedback: { tone: FeedbackTone; message: string }): void;
  clearFeedback(): void;
}

export const useFeedbackStore = create<FeedbackState>()((set) => ({
  feedback: null,
  showFeedback: ({ tone, message }) => set({ feedback: { tone, message, id: Date.now() } }),
  clearFeedback: () => set({ feedback: null }),
}));
