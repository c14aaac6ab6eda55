import { type ReactNode, type RefObject, useEffect, useRef } from 'react';

import { translate } from '../i18n';
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from './buttons';
import { joinClassNames, useFocusContainment } from '../shell';

// Stacking of the dialogs: the credential dialogs lowest, the new-folder dialog above them, the
// rename and delete-folder dialogs above that, the step-up prompt above every dialog. The message
// slot (70) stays above them all.
export const DIALOG_LAYER = {
  credential: 'z-40',
  newFolder: 'z-50',
  folder: 'z-[55]',
  stepUp: 'z-60',
} as const;

export interface DialogFrameProps {
  layer: keyof typeof DIALOG_LAYER;
  /** Called for a press on the dimmed backdrop itself; without it the backdrop does nothing. */
  onBackdropPress?: (() => void) | undefined;
  /** The delete dialogs carry a red-tinted border. */
  danger?: boolean;
  /**
   * The editors and settings take a wide panel that scrolls inside once it reaches its height cap;
   * `extra` widens it further for the bank-card editor, whose row of expiration, CVV and PIN
   * needs the room for the whole of its keep-blank hints.
   */
  wide?: boolean | 'extra';
  role?: 'dialog' | 'alertdialog';
  labelledBy?: string;
  describedBy?: string;
  label?: string;
  /** The control the focus goes back to on closing, where it is not the one that had the focus. */
  returnFocusTo?: HTMLElement | null | undefined;
  className?: string;
  children: ReactNode;
}

/**
 * A centred panel on a dimmed, blurred backdrop over the whole window. No key closes it; the
 * focus moves inside when it opens, Tab stays inside while it is the topmost panel, and the focus
 * goes back to what opened it when it closes.
 */
export function DialogFrame({
  layer,
  onBackdropPress,
  danger = false,
  wide = false,
  role = 'dialog',
  labelledBy,
  describedBy,
  label,
  returnFocusTo,
  className,
  children,
}: DialogFrameProps) {
  const panel = useRef<HTMLDivElement>(null);
  useFocusContainment(panel, returnFocusTo);
  return (
    <div
      data-testid="dialog-backdrop"
      className={joinClassNames('fixed inset-0 flex items-center justify-center bg-overlay p-4 backdrop-blur-sm', DIALOG_LAYER[layer])}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onBackdropPress?.();
      }}
    >
      <div
        ref={panel}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        aria-label={label}
        className={joinClassNames(
          'w-full rounded-2xl border bg-surface p-6 text-text-primary shadow-2xl',
          wide === 'extra' ? 'max-w-3xl overflow-y-auto' : wide ? 'max-w-2xl overflow-y-auto' : 'max-w-md',
          danger ? 'border-red-500/40' : 'border-border',
          className,
        )}
      >
        {children}
      </div>
    </div>
  );
}

export interface ErrorLineProps {
  text: string | null;
  id?: string;
  /**
   * Brings each new text into sight within the panel that scrolls around it (its scroll margin,
   * given in `className`, keeps what follows it in sight as well): in a tall dialog a text written
   * under the fold, or above the row of buttons just pressed, would go unread.
   */
  keepInView?: boolean;
  className?: string;
}

/** The error line of a dialog: present only while there is a text. */
export function ErrorLine({ text, id, keepInView = false, className }: ErrorLineProps) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (keepInView && text !== null) line.current?.scrollIntoView({ block: 'nearest' });
  }, [keepInView, text]);
  if (text === null) return null;
  return (
    <p
      ref={line}
      id={id}
      role="alert"
      className={joinClassNames('mt-3 rounded-lg border border-red-300/20 bg-red-950/90 px-3 py-2 text-sm text-red-200', className)}
    >
      {text}
    </p>
  );
}

export interface DialogHeaderProps {
  eyebrow?: string;
  title: ReactNode;
  titleId?: string;
  /** The "×" button, absent without it; closing may still be refused by the dialog while it is busy. */
  onClose?: () => void;
  /** Disables the "×" while the dialog's work must not be interrupted. */
  closeDisabled?: boolean;
  /** The accessible name of the "×", where the dialog gives it one. */
  closeLabel?: string;
  /** Shown above the eyebrow, as the product name over the settings title. */
  kicker?: string;
}

/** Eyebrow, heading and close mark of a dialog's panel. */
export function DialogHeader({ eyebrow, title, titleId, onClose, closeDisabled = false, closeLabel, kicker }: DialogHeaderProps) {
  return (
    <div className="flex items-start justify-between gap-4">
      <div className="min-w-0 wrap-anywhere">
        {kicker !== undefined && <p className="text-sm font-semibold text-text-primary">{kicker}</p>}
        {eyebrow !== undefined && <p className="text-xs font-semibold tracking-widest text-accent uppercase">{eyebrow}</p>}
        <h2 id={titleId} className="mt-1 text-lg font-semibold">
          {title}
        </h2>
      </div>
      {onClose !== undefined && (
        <button
          type="button"
          // The last control a dialog opens on: it would close the dialog at the first Enter.
          data-dialog-close=""
          aria-label={closeLabel}
          disabled={closeDisabled}
          className="-mt-1 text-2xl leading-none text-text-secondary hover:text-text-primary disabled:opacity-50"
          onClick={onClose}
        >
          ×
        </button>
      )}
    </div>
  );
}

export interface DialogActionsProps {
  onCancel: () => void;
  /** Whether the cancel button is disabled while the dialog is busy; some dialogs keep it usable. */
  cancelLocked?: boolean;
  busy: boolean;
  /** Disables the submit button while there is nothing it could save. */
  submitDisabled?: boolean;
  submitLabel: string;
  busyLabel: string;
}

/** The cancel and submit buttons that end a dialog's form. */
export function DialogActions({ onCancel, cancelLocked = true, busy, submitDisabled = false, submitLabel, busyLabel }: DialogActionsProps) {
  return (
    <div className="mt-5 flex justify-end gap-2">
      <button type="button" className={SECONDARY_BUTTON} disabled={cancelLocked && busy} onClick={onCancel}>
        {translate('common.cancel')}
      </button>
      <button type="submit" className={PRIMARY_BUTTON} disabled={busy || submitDisabled}>
        {busy ? busyLabel : submitLabel}
      </button>
    </div>
  );
}

/**
 * Focuses the element on the next turn of the event loop whenever `active` turns true or `key`
 * changes while active, so that it is focused once the dialog's content has been drawn.
 */
export function useFocusLater(ref: RefObject<HTMLElement | null>, active: boolean, key?: unknown): void {
  useEffect(() => {
    if (!active) return undefined;
    const timer = window.setTimeout(() => ref.current?.focus(), 0);
    return () => window.clearTimeout(timer);
  }, [ref, active, key]);
}
