import { type FormEvent, type ReactNode, useEffect, useState } from 'react';

import type { CommitImportRequest, ImportPreview, ImportPreviewItem } from '../gateways';
import { isRefusedSave, noteRefusalShownInPlace, readErrorCode } from '../gateways';
import { translate } from '../i18n';
import { DirectionMarkedText, joinClassNames } from '../shell';
import { DialogFrame, DialogHeader, ErrorLine, PRIMARY_BUTTON, SECONDARY_BUTTON, TextField } from '../vault';

type DuplicateStrategy = CommitImportRequest['duplicateStrategy'];

export interface ImportDialogProps {
  open: boolean;
  onClose: () => void;
  isImporting: boolean;
  /** Asks the back end to open the native picker and read the chosen file with this password. */
  onPrepare: (exportPassword: string) => Promise<ImportPreview>;
  onCancel: (importSessionId: string) => Promise<unknown>;
  onCommit: (request: CommitImportRequest) => Promise<unknown>;
}

const STRATEGIES: ReadonlyArray<{ value: DuplicateStrategy; label: 'data.skipDuplicates' | 'data.overwriteDuplicates' }> = [
  { value: 'skip', label: 'data.skipDuplicates' },
  { value: 'overwrite', label: 'data.overwriteDuplicates' },
];

// The address and user name on one line, each isolated for direction so that an override in one
// cannot reorder the other.
function rowDetail(item: ImportPreviewItem): ReactNode {
  if (item.credentialType === 'bankCard') return translate('data.bankCardType');
  if (item.credentialType === 'secureNote') return translate('data.secureNoteType');
  return (
    <>
      <bdi>
        <DirectionMarkedText text={item.url} />
      </bdi>
      {' · '}
      <bdi>
        <DirectionMarkedText text={item.username} />
      </bdi>
    </>
  );
}

function Tile({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="min-w-0 rounded-xl border border-border bg-surface-deep p-3">
      <p className="text-xs font-semibold tracking-widest text-text-muted uppercase">{label}</p>
      <p className="mt-1 truncate text-sm font-semibold text-text-primary">{children}</p>
    </div>
  );
}

export function ImportDialog({ open, onClose, isImporting, onPrepare, onCancel, onCommit }: ImportDialogProps) {
  const [password, setPassword] = useState('');
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [detectDuplicates, setDetectDuplicates] = useState(true);
  const [strategy, setStrategy] = useState<DuplicateStrategy>('skip');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (open) return;
    setPassword('');
    setPreview(null);
    setDetectDuplicates(true);
    setStrategy('skip');
    setError(null);
  }, [open]);

  if (!open) return null;

  const sessionId = preview?.importSessionId ?? null;

  const prepare = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (password === '') return setError(translate('data.previewPassword'));
    // The password lives in the field only until the back end has it.
    const typed = password;
    setPassword('');
    let answer: ImportPreview;
    try {
      answer = await onPrepare(typed);
    } catch (failure) {
      setError(translate(readErrorCode(failure) === 'INVALID_IMPORT_EXTENSION' ? 'data.invalidExtension' : 'data.openFailed'));
      return undefined;
    }
    if (answer.cancelled) onClose();
    else setPreview(answer);
    return undefined;
  };

  // A session the back end could not drop ends by itself; going back or closing goes on regardless.
  const dropSession = async () => {
    if (sessionId !== null) await onCancel(sessionId).catch(() => undefined);
  };

  const back = async () => {
    await dropSession();
    setPreview(null);
  };

  const commit = async () => {
    if (sessionId === null) return;
    setError(null);
    try {
      await onCommit({ importSessionId: sessionId, detectDuplicates, duplicateStrategy: strategy });
    } catch (failure) {
      if (isRefusedSave(failure)) {
        noteRefusalShownInPlace(failure);
        // The reload that follows the refusal ends the preview with the vault it was read against:
        // the file is chosen again, with the duplicate choices kept.
        await back();
        setError(translate('errors.refusedImport'));
        return;
      }
      setError(translate(readErrorCode(failure) === 'IMPORT_SESSION_EXPIRED' ? 'data.previewExpired' : 'errors.import'));
      return;
    }
    onClose();
  };

  const close = async () => {
    await dropSession();
    onClose();
  };

  return (
    <DialogFrame layer="credential" labelledBy="import-title" wide className="max-h-[90vh]">
      <DialogHeader
        eyebrow={translate('data.title')}
        title={translate('data.importTitle')}
        titleId="import-title"
        onClose={() => void close()}
        closeDisabled={isImporting}
      />
      {preview === null ? (
        <form noValidate className="mt-5 flex flex-col gap-3" onSubmit={(event) => void prepare(event)}>
          <TextField
            type="password"
            autoComplete="off"
            label={translate('data.exportPassword')}
            value={password}
            disabled={isImporting}
            onType={setPassword}
          />
          <p className="text-xs text-text-secondary">{translate('data.nativePickerHint')}</p>
          <ErrorLine text={error} />
          <div className="mt-2 flex justify-end">
            <button type="submit" className={PRIMARY_BUTTON} disabled={isImporting}>
              {translate(isImporting ? 'data.decryptingAction' : 'data.chooseFile')}
            </button>
          </div>
        </form>
      ) : (
        <div className="mt-5">
          <div className="grid grid-cols-3 gap-2">
            <Tile label={translate('common.file')}>{preview.fileName}</Tile>
            <Tile label={translate('common.records')}>{preview.totalCredentials}</Tile>
            <Tile label={translate('data.duplicateCount')}>{preview.duplicateCredentials}</Tile>
          </div>
          <ul className="mt-4 flex max-h-60 flex-col gap-2 overflow-y-auto pr-1">
            {preview.credentials.map((item) => (
              <li key={item.index} className="flex items-center justify-between gap-3 rounded-xl border border-border bg-surface-deep px-3 py-2">
                <div className="min-w-0">
                  <p dir="auto" className="truncate text-sm font-semibold text-text-primary">
                    <DirectionMarkedText text={item.name} />
                  </p>
                  <p className="truncate text-xs text-text-secondary">{rowDetail(item)}</p>
                </div>
                <span
                  className={joinClassNames(
                    'shrink-0 rounded-full border px-2 py-0.5 text-xs font-semibold',
                    item.duplicate ? 'border-amber-400/30 bg-amber-400/10 text-amber-200' : 'border-emerald-400/30 bg-emerald-400/10 text-emerald-200',
                  )}
                >
                  {translate(item.duplicate ? 'data.possibleDuplicate' : 'vault.newCredential')}
                </span>
              </li>
            ))}
          </ul>
          <div className="mt-4 rounded-xl border border-border bg-surface-deep p-4">
            <label className="flex items-start gap-2 text-sm text-text-primary">
              <input
                type="checkbox"
                className="mt-0.5 h-4 w-4 shrink-0 accent-accent"
                checked={detectDuplicates}
                disabled={isImporting}
                onChange={(event) => setDetectDuplicates(event.target.checked)}
              />
              <span>
                <span className="font-semibold">{translate('data.detectDuplicates')}</span>
                <span className="block text-xs text-text-secondary">{translate('data.duplicateComparison')}</span>
              </span>
            </label>
            {detectDuplicates && (
              <div role="radiogroup" className="mt-3 grid gap-2 sm:grid-cols-2">
                {STRATEGIES.map(({ value, label }) => (
                  <label
                    key={value}
                    className={joinClassNames(
                      'flex items-center gap-2 rounded-lg border px-3 py-2 text-sm transition-colors',
                      strategy === value ? 'border-accent bg-accent/15 text-text-primary' : 'border-border text-text-secondary',
                    )}
                  >
                    <input
                      type="radio"
                      name="duplicate-strategy"
                      value={value}
                      className="accent-accent"
                      checked={strategy === value}
                      disabled={isImporting}
                      onChange={() => setStrategy(value)}
                    />
                    {translate(label)}
                  </label>
                ))}
              </div>
            )}
          </div>
          <ErrorLine text={error} />
          <div className="mt-5 flex justify-end gap-2">
            <button type="button" className={SECONDARY_BUTTON} disabled={isImporting} onClick={() => void back()}>
              {translate('common.back')}
            </button>
            <button type="button" className={PRIMARY_BUTTON} disabled={isImporting} onClick={() => void commit()}>
              {translate(isImporting ? 'data.importingAction' : 'common.import')}
            </button>
          </div>
        </div>
      )}
    </DialogFrame>
  );
}
