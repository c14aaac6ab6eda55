import { useEffect, useRef, useState } from 'react';

import type { PasswordHistoryItem } from '../gateways';
import { currentLanguage, translate } from '../i18n';
import { CopyIcon, EyeIcon, EyeOffIcon, RefreshIcon, joinClassNames } from '../shell';
import { IconButton } from './IconButton';
import { describeFailure } from './useDialogAction';

export const HISTORY_SHOWN_MAX = 5;
const MASKED = '••••••••••••';

export interface PasswordHistoryPanelProps {
  credentialId: string;
  historyCount: number;
  onList: (credentialId: string) => Promise<PasswordHistoryItem[]>;
  onReveal: (credentialId: string, historyId: string) => Promise<string>;
  onCopy: (credentialId: string, historyId: string) => Promise<unknown>;
  onRestore: (credentialId: string, historyId: string) => Promise<unknown>;
}

function changedAtText(changedAt: string): string {
  return new Date(changedAt).toLocaleString(currentLanguage() === 'en' ? 'en-US' : 'es-MX');
}

/** A web credential's earlier passwords: revealed on demand, copied, restored in two presses. */
export function PasswordHistoryPanel({ credentialId, historyCount, onList, onReveal, onCopy, onRestore }: PasswordHistoryPanelProps) {
  const [open, setOpen] = useState(false);
  const [items, setItems] = useState<PasswordHistoryItem[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [revealed, setRevealed] = useState<Readonly<Record<string, string>>>({});
  const [armedId, setArmedId] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [loads, setLoads] = useState(0);
  const confirm = useRef<HTMLButtonElement>(null);

  // Arming replaces the restore button that had the focus with the confirmation, which takes it.
  useEffect(() => {
    if (armedId !== null) confirm.current?.focus();
  }, [armedId]);

  useEffect(() => {
    setRevealed({});
    setArmedId(null);
    if (!open) return undefined;
    let current = true;
    setLoading(true);
    setError(null);
    onList(credentialId)
      .then((answer) => {
        if (current) setItems(answer);
      })
      .catch(() => {
        if (current) setError(translate('history.loadError'));
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
    // `onList` is left out on purpose: a new function from the workspace is no reason to reload.
  }, [credentialId, historyCount, open, loads]);

  const reveal = async (historyId: string) => {
    if (revealed[historyId] !== undefined) {
      setRevealed(({ [historyId]: _hidden, ...rest }) => rest);
      return;
    }
    setBusyId(historyId);
    try {
      const password = await onReveal(credentialId, historyId);
      setRevealed((current) => ({ ...current, [historyId]: password }));
    } catch {
      setError(translate('errors.revealHistory'));
    } finally {
      setBusyId(null);
    }
  };

  const restore = async (historyId: string) => {
    setBusyId(historyId);
    setError(null);
    try {
      await onRestore(credentialId, historyId);
      setRevealed({});
      setArmedId(null);
      setLoads((count) => count + 1);
    } catch (failure) {
      setError(describeFailure(failure, 'errors.restoreHistory').text);
    } finally {
      setBusyId(null);
    }
  };

  return (
    <div className="rounded-xl border border-border">
      <button
        type="button"
        aria-expanded={open}
        className="flex w-full items-center justify-between gap-3 px-4 py-3 text-left"
        onClick={() => setOpen((current) => !current)}
      >
        <span>
          <span className="block text-sm font-semibold text-text-primary">{translate('history.title')}</span>
          <span className="block text-xs text-text-secondary">
            {translate('history.lastVersions', { count: Math.min(historyCount, HISTORY_SHOWN_MAX) })}
          </span>
        </span>
        <span className="text-xs font-semibold tracking-widest text-accent">
          {translate(open ? 'history.hideAction' : 'history.viewAction')}
        </span>
      </button>
      {open && (
        <div className="flex flex-col gap-2 border-t border-border px-4 py-3">
          {loading && <p className="text-xs text-text-secondary">{translate('history.loading')}</p>}
          {!loading && items.length === 0 && <p className="text-xs text-text-secondary">{translate('history.empty')}</p>}
          {items.map((item) => {
            const password = revealed[item.id];
            const busy = busyId === item.id;
            const armed = armedId === item.id;
            return (
              <div key={item.id} data-testid="history-row" className="rounded-lg bg-surface-deep px-3 py-2">
                <div className="flex items-center gap-2">
                  <div className="min-w-0 flex-1">
                    <p className="text-xs text-text-muted">{changedAtText(item.changedAt)}</p>
                    {/* A revealed password is read whole, wrapping anywhere; the mask fits one line. */}
                    <p className={joinClassNames('text-sm', password === undefined ? 'truncate' : 'font-mono break-all whitespace-break-spaces')}>
                      {password ?? MASKED}
                    </p>
                  </div>
                  <IconButton
                    size="sm"
                    label={translate(password === undefined ? 'history.show' : 'history.hide')}
                    disabled={busy}
                    onClick={() => void reveal(item.id)}
                  >
                    {password === undefined ? <EyeIcon size={14} /> : <EyeOffIcon size={14} />}
                  </IconButton>
                  <IconButton size="sm" label={translate('history.copy')} disabled={busy} onClick={() => void onCopy(credentialId, item.id).catch(() => undefined)}>
                    <CopyIcon size={14} />
                  </IconButton>
                  {armed ? (
                    <button
                      ref={confirm}
                      type="button"
                      className="rounded-lg bg-amber-500 px-2 py-1 text-xs font-semibold text-black hover:bg-amber-400 disabled:opacity-50"
                      disabled={busy}
                      onClick={() => void restore(item.id)}
                    >
                      {translate('common.confirm')}
                    </button>
                  ) : (
                    <IconButton size="sm" label={translate('history.restore')} onClick={() => setArmedId(item.id)}>
                      <RefreshIcon size={14} />
                    </IconButton>
                  )}
                </div>
                {armed && <p className="mt-1 text-xs text-amber-300">{translate('history.restoreConfirm')}</p>}
              </div>
            );
          })}
          {error !== null && (
            <p role="alert" className="text-xs text-red-300">
              {error}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
