import { type FormEvent, useEffect, useState } from 'react';

import type { CredentialSummary, ExportCredentialsRequest, FolderSummary } from '../gateways';
import { readErrorCode } from '../gateways';
import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';
import { DirectionMarkedText } from '../shell';
import { DialogActions, DialogFrame, DialogHeader, ErrorLine, TextField } from '../vault';

export const MIN_EXPORT_PASSWORD_LENGTH = 12;

export interface ExportDialogProps {
  open: boolean;
  onClose: () => void;
  /** The workspace's full list. */
  credentials: readonly CredentialSummary[];
  folders: readonly FolderSummary[];
  isExporting: boolean;
  onExport: (request: ExportCredentialsRequest) => Promise<unknown>;
}

const EXPORT_ERRORS: Readonly<Record<string, CatalogueKey>> = {
  EXPORT_PASSWORD_TOO_WEAK: 'data.exportPasswordMin',
  EXPORT_PASSWORD_MATCHES_MASTER: 'data.exportPasswordHelp',
  EXPORT_PASSWORD_CONFIRMATION_MISMATCH: 'data.exportPasswordMismatch',
  DATA_EXPORT_FAILED: 'data.exportFileFailed',
};

/** A bank card belongs to no folder here, whatever it holds. */
function folderOf(credential: CredentialSummary): string | null {
  return credential.type === 'bankCard' ? null : credential.folderId;
}

function secondLabel(credential: CredentialSummary): string {
  if (credential.type === 'web') return credential.username;
  if (credential.type === 'bankCard') return credential.cardholderName;
  return translate('data.secureNoteType');
}

interface Group {
  key: string;
  folder: FolderSummary | null;
  members: CredentialSummary[];
}

/** The folders that hold credentials, in the folders' order, then the credentials without one. */
function groupByFolder(credentials: readonly CredentialSummary[], folders: readonly FolderSummary[]): Group[] {
  const groups: Group[] = folders
    .map((folder) => ({ key: folder.id, folder, members: credentials.filter((credential) => folderOf(credential) === folder.id) }))
    .filter((group) => group.members.length > 0);
  const loose = credentials.filter((credential) => folderOf(credential) === null);
  if (loose.length > 0) groups.push({ key: 'no-folder', folder: null, members: loose });
  return groups;
}

const CHECKBOX = 'h-4 w-4 shrink-0 accent-accent';

export function ExportDialog({ open, onClose, credentials, folders, isExporting, onExport }: ExportDialogProps) {
  // In the order the user picked them, which is the order they are sent in.
  const [selected, setSelected] = useState<readonly string[]>([]);
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (open) return;
    setSelected([]);
    setPassword('');
    setConfirmation('');
    setError(null);
  }, [open]);

  if (!open) return null;

  const chosen = new Set(selected);
  const add = (ids: readonly string[]) => setSelected((current) => [...current, ...ids.filter((id) => !current.includes(id))]);
  const remove = (ids: readonly string[]) => setSelected((current) => current.filter((id) => !ids.includes(id)));
  const everything = selected.length === credentials.length;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (selected.length === 0) return setError(translate('data.selectAtLeastOne'));
    if (password.length < MIN_EXPORT_PASSWORD_LENGTH) return setError(translate('data.exportPasswordMin'));
    if (password !== confirmation) return setError(translate('data.exportPasswordMismatch'));
    try {
      await onExport({ exportPassword: password, exportPasswordConfirmation: confirmation, credentialIds: [...selected] });
    } catch (failure) {
      setError(translate(EXPORT_ERRORS[readErrorCode(failure) ?? ''] ?? 'errors.export'));
      return undefined;
    }
    setPassword('');
    setConfirmation('');
    onClose();
    return undefined;
  };

  return (
    <DialogFrame layer="credential" labelledBy="export-title" wide className="max-h-[90vh]">
      <DialogHeader
        eyebrow={translate('data.title')}
        title={translate('data.exportTitle')}
        titleId="export-title"
        onClose={onClose}
        closeDisabled={isExporting}
      />
      <p className="mt-2 text-sm text-text-secondary">{translate('data.exportHelp')}</p>
      <form noValidate onSubmit={(event) => void submit(event)}>
        <section className="mt-5 rounded-xl border border-border bg-surface-deep p-4">
          <div className="flex items-center justify-between gap-3">
            <h3 className="text-xs font-semibold tracking-widest text-text-muted uppercase">{translate('common.selection')}</h3>
            <button
              type="button"
              className="text-xs font-semibold text-accent hover:text-accent-dim disabled:opacity-50"
              disabled={isExporting}
              onClick={() => (everything ? setSelected([]) : add(credentials.map((credential) => credential.id)))}
            >
              {translate(everything ? 'common.clear' : 'data.selectAll')}
            </button>
          </div>
          <div className="mt-3 flex max-h-64 flex-col gap-3 overflow-y-auto pr-1">
            {groupByFolder(credentials, folders).map(({ key, folder, members }) => {
              const ids = members.map((credential) => credential.id);
              const whole = ids.every((id) => chosen.has(id));
              return (
                <fieldset key={key} className="flex flex-col gap-1.5">
                  {folder === null ? (
                    <legend className="mb-1 text-sm font-semibold text-text-primary">{translate('common.noFolder')}</legend>
                  ) : (
                    <label className="mb-1 flex items-center gap-2 text-sm font-semibold text-text-primary">
                      <input
                        type="checkbox"
                        className={CHECKBOX}
                        checked={whole}
                        disabled={isExporting}
                        onChange={() => (whole ? remove(ids) : add(ids))}
                      />
                      {/* Each name isolated for direction, so no override in it reorders its neighbours. */}
                      <span className="min-w-0 wrap-anywhere">
                        <bdi>{folder.name}</bdi>
                        {` (${members.length})`}
                      </span>
                    </label>
                  )}
                  {members.map((credential) => (
                    <label key={credential.id} className="ml-6 flex min-w-0 items-center gap-2 text-sm text-text-secondary">
                      <input
                        type="checkbox"
                        className={CHECKBOX}
                        checked={chosen.has(credential.id)}
                        disabled={isExporting}
                        onChange={() => (chosen.has(credential.id) ? remove([credential.id]) : add([credential.id]))}
                      />
                      <span className="truncate">
                        <bdi className="text-text-primary">
                          <DirectionMarkedText text={credential.name} />
                        </bdi>
                        {' · '}
                        <bdi>
                          <DirectionMarkedText text={secondLabel(credential)} />
                        </bdi>
                      </span>
                    </label>
                  ))}
                </fieldset>
              );
            })}
          </div>
        </section>
        <div className="mt-4 grid gap-3 sm:grid-cols-2">
          {(
            [
              ['data.exportPassword', password, setPassword],
              ['common.confirmation', confirmation, setConfirmation],
            ] as const
          ).map(([label, value, onType]) => (
            <TextField
              key={label}
              type="password"
              autoComplete="new-password"
              label={translate(label)}
              value={value}
              disabled={isExporting}
              onType={onType}
            />
          ))}
        </div>
        <ErrorLine text={error} />
        <DialogActions
          onCancel={onClose}
          busy={isExporting}
          submitLabel={translate('data.exportCount', { count: selected.length })}
          busyLabel={translate('data.exportingCount')}
        />
      </form>
    </DialogFrame>
  );
}
