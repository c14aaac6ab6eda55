import type { ReactNode } from 'react';

import { joinClassNames } from '../shell';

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
  role?: 'dialog' | 'alertdialog';
  labelledBy?: string;
  describedBy?: string;
  label?: string;
  className?: string;
  children: ReactNode;
}

/** A centred panel on a dimmed, blurred backdrop over the whole window. No key closes it. */
export function DialogFrame({
  layer,
  onBackdropPress,
  danger = false,
  role = 'dialog',
  labelledBy,
  describedBy,
  label,
  className,
  children,
}: DialogFrameProps) {
  return (
    <div
      data-testid="dialog-backdrop"
      className={joinClassNames('fixed inset-0 flex items-center justify-center bg-overlay p-4 backdrop-blur-sm', DIALOG_LAYER[layer])}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onBackdropPress?.();
      }}
    >
      <div
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        aria-label={label}
        className={joinClassNames(
          'w-full max-w-md rounded-2xl border bg-surface p-6 text-text-primary shadow-2xl',
          danger ? 'border-red-500/40' : 'border-border',
          className,
        )}
      >
        {children}
      </div>
    </div>
  );
}

/** The error line of a dialog: present only while there is a text. */
export function ErrorLine({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p role="alert" className="mt-3 rounded-lg border border-red-300/20 bg-red-950/90 px-3 py-2 text-sm text-red-200">
      {text}
    </p>
  );
}
