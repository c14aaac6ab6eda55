import { useEffect, useRef } from 'react';

import type { Feedback, FeedbackTone } from './feedbackStore';

export const TOAST_DURATION_MS = 3500;

const TONE_CLASSES: Readonly<Record<FeedbackTone, string>> = {
  success: 'border-emerald-300/20 bg-emerald-950/90 text-emerald-100',
  warning: 'border-amber-300/20 bg-amber-950/90 text-amber-100',
  error: 'border-red-300/20 bg-red-950/90 text-red-100',
};

export interface ToastProps {
  feedback: Feedback | null;
  /** Called once the message has been shown for its full time. */
  onDismiss: () => void;
}

/** The one message slot of the unlocked state; a newer message restarts the full time. */
export function Toast({ feedback, onDismiss }: ToastProps) {
  // The latest callback, so a parent that passes a new function on each render does not restart the timer.
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;

  useEffect(() => {
    if (feedback === null) return undefined;
    const timer = window.setTimeout(() => dismiss.current(), TOAST_DURATION_MS);
    return () => window.clearTimeout(timer);
  }, [feedback]);

  if (feedback === null) return null;
  // It has no control of its own and lies over the page's corner, where a card's menu button or a
  // dialog's save button may sit: a press there goes through it to them.
  return (
    <div
      role="status"
      className={`pointer-events-none fixed right-5 bottom-5 z-70 max-w-sm rounded-xl border px-4 py-3 text-sm shadow-lg backdrop-blur ${TONE_CLASSES[feedback.tone]}`}
    >
      {feedback.message}
    </div>
  );
}
