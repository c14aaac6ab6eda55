import type { ReactNode } from 'react';

import { joinClassNames } from '../shell';

export type NoticeTone = 'error' | 'info' | 'success' | 'warning';

export interface NoticeBoxProps {
  tone: NoticeTone;
  children: ReactNode;
  id?: string;
}

const TONE_CLASSES: Readonly<Record<NoticeTone, string>> = {
  error: 'border-red-400/30 bg-red-500/10 text-red-200',
  info: 'border-accent/30 bg-accent/10 text-text-secondary',
  success: 'border-emerald-400/30 bg-emerald-500/10 text-emerald-200',
  warning: 'border-amber-400/30 bg-amber-500/10 text-amber-200',
};

/** A short message in a box: an alert for an error, a status line otherwise. */
export function NoticeBox({ tone, children, id }: NoticeBoxProps) {
  return (
    <div
      id={id}
      role={tone === 'error' ? 'alert' : 'status'}
      className={joinClassNames('rounded-xl border px-4 py-3 text-sm leading-relaxed', TONE_CLASSES[tone])}
    >
      {children}
    </div>
  );
}
