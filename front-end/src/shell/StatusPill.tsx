import { translate } from '../i18n';
import { joinClassNames } from './joinClassNames';

export interface StatusPillProps {
  compact?: boolean;
  label?: string;
}

/** A live green dot and a short line on the connection's state. */
export function StatusPill({ compact = false, label = translate('status.online') }: StatusPillProps) {
  return (
    <div className="inline-flex items-center gap-2">
      <span aria-hidden="true" className="relative flex size-2">
        <span className="status-pill-ring absolute inset-0 rounded-full" />
        <span className="relative size-2 rounded-full bg-emerald-400" />
      </span>
      <span className={joinClassNames('font-mono', compact ? 'text-[0.65rem] text-text-muted' : 'text-xs text-text-secondary')}>
        {label}
      </span>
    </div>
  );
}
