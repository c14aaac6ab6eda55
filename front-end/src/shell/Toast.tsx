import { useEffect, useRef } from 'react';

import { translate } from '../i18n';
import { type Feedback, type FeedbackTone, isLasting } from './feedbackStore';
import { CloseIcon } from './icons';

export const TOAST_DURATION_MS = 3500;

const TONE_CLASSES: Readonly<Record<FeedbackTone, string>> = {
  success: 'border-emerald-300/20 bg-emerald-950/90 text-emerald-100',
  warning: 'border-amber-300/20 bg-amber-950/90 text-amber-100',
  error: 'border-red-300/20 bg-red-950/90 text-red-100',
};

export interface ToastProps {
  feedback: Feedback | null;
  /** Called once a passing message has been shown for its full time, or when the person closes a lasting one. */
  onDismiss: () => void;
}

/**
 * The one message slot of the unlocked state; a newer message restarts the full time. A lasting
 * message (`isLasting`) has no time: it stays until its close button is pressed.
 */
export function Toast({ feedback, onDismiss }: ToastProps) {
  // The latest callback, so a parent that passes a new function on each render does not restart the timer.
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;

  useEffect(() => {
    if (feedback === null || isLasting(feedback)) return undefined;
    const timer = window.setTimeout(() => dismiss.current(), TOAST_DURATION_MS);
    return () => window.clearTimeout(timer);
  }, [feedback]);

  if (feedback === null) return null;
  // It lies over the page's corner, where a card's menu button or a dialog's save button may sit: a
  // press there goes through it to them, a lasting one's close button and named file aside. A word
  // longer than its width (a name without blanks) breaks inside it.
  const box = `pointer-events-none fixed right-5 bottom-5 z-70 max-w-sm rounded-xl border px-4 py-3 text-sm wrap-anywhere shadow-lg backdrop-blur ${TONE_CLASSES[feedback.tone]}`;
  const text = <ToastText message={feedback.message} verbatim={feedback.verbatim} />;
  if (!isLasting(feedback)) {
    return (
      <div role="status" className={box}>
        {text}
      </div>
    );
  }
  return (
    <div role="status" className={`flex items-start gap-3 ${box}`}>
      <p className="min-w-0 flex-1">{text}</p>
      <button
        type="button"
        aria-label={translate('feedback.close')}
        title={translate('feedback.close')}
        className="pointer-events-auto -mt-0.5 -mr-1.5 shrink-0 rounded-md p-1 opacity-70 transition hover:bg-current/10 hover:opacity-100"
        onClick={() => dismiss.current()}
      >
        <CloseIcon />
      </button>
    </div>
  );
}

/**
 * The message, its verbatim piece (a file's name) in the monospace face, as the sign-in draws one. A
 * press on the piece selects all of it, ready to be copied: half a name finds no backup.
 */
function ToastText({ message, verbatim }: { message: string; verbatim: string | undefined }) {
  const at = verbatim === undefined || verbatim === '' ? -1 : message.indexOf(verbatim);
  if (verbatim === undefined || at < 0) return message;
  return (
    <>
      {message.slice(0, at)}
      <span className="pointer-events-auto font-mono select-all">{verbatim}</span>
      {message.slice(at + verbatim.length)}
    </>
  );
}
