import { type FormEvent, useEffect, useRef, useState } from 'react';

import type { FolderDeletionResult, FolderSummary } from '../gateways';
import { translate } from '../i18n';
import { DANGER_BUTTON, PRIMARY_BUTTON, SECONDARY_BUTTON, TEXT_INPUT } from './buttons';
import { DialogFrame, ErrorLine } from './DialogFrame';

export const FOLDER_NAME_MAX_LENGTH = 80;

export interface CreateFolderDialogProps {
  open: boolean;
  onClose: () => void;
  onCreate: (name: string) => Promise<unknown>;
}

export function CreateFolderDialog({ open, onClose, onCreate }: CreateFolderDialogProps) {
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    const timer = window.setTimeout(() => input.current?.focus(), 0);
    return () => window.clearTimeout(timer);
  }, [open]);

  if (!open) return null;

  const close = () => {
    if (creating) return;
    setName('');
    setError(null);
    onClose();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (trimmed === '') {
      setError(translate('folders.enterName'));
      return;
    }
    setCreating(true);
    setError(null);
    let created = false;
    try {
      await onCreate(trimmed);
      created = true;
    } catch {
      setError(translate('errors.folderCreate'));
    } finally {
      setCreating(false);
    }
    if (created) {
      setName('');
      onClose();
    }
  };

  return (
    <DialogFrame layer="newFolder" onBackdropPress={close} label={translate('folders.new')}>
      <form onSubmit={(event) => void submit(event)}>
        <h2 className="text-lg font-semibold">{translate('folders.new')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{translate('folders.organize')}</p>
        <input
          ref={input}
          className={`${TEXT_INPUT} mt-4`}
          value={name}
          maxLength={FOLDER_NAME_MAX_LENGTH}
          placeholder={translate('folders.placeholder')}
          disabled={creating}
          onChange={(event) => {
            setName(event.target.value);
            setError(null);
          }}
        />
        <ErrorLine text={error} />
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className={SECONDARY_BUTTON} disabled={creating} onClick={close}>
            {translate('common.cancel')}
          </button>
          <button type="submit" className={PRIMARY_BUTTON} disabled={creating}>
            {translate(creating ? 'folders.creating' : 'folders.create')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

export interface RenameFolderDialogProps {
  folder: FolderSummary | null;
  onClose: () => void;
  onRename: (folderId: string, name: string) => Promise<unknown>;
}

export function RenameFolderDialog({ folder, onClose, onRename }: RenameFolderDialogProps) {
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setName(folder?.name ?? '');
    setError(null);
  }, [folder]);

  if (folder === null) return null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (trimmed === '') {
      setError(translate('folders.enterName'));
      return;
    }
    setSaving(true);
    setError(null);
    // An unchanged name is sent too: the back end decides, and its refusal reads as a failed rename.
    let renamed = false;
    try {
      await onRename(folder.id, trimmed);
      renamed = true;
    } catch {
      setError(translate('errors.folderRename'));
    } finally {
      setSaving(false);
    }
    if (renamed) onClose();
  };

  return (
    <DialogFrame layer="folder" label={translate('folders.rename')}>
      <form onSubmit={(event) => void submit(event)}>
        <h2 className="text-lg font-semibold">{translate('folders.rename')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{translate('folders.credentialsStay')}</p>
        <input
          autoFocus
          className={`${TEXT_INPUT} mt-4`}
          value={name}
          maxLength={FOLDER_NAME_MAX_LENGTH}
          disabled={saving}
          onChange={(event) => {
            setName(event.target.value);
            setError(null);
          }}
        />
        <ErrorLine text={error} />
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className={SECONDARY_BUTTON} onClick={onClose}>
            {translate('common.cancel')}
          </button>
          <button type="submit" className={PRIMARY_BUTTON} disabled={saving}>
            {translate(saving ? 'folders.saving' : 'common.save')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

export interface DeleteFolderDialogProps {
  folder: FolderSummary | null;
  onClose: () => void;
  onDelete: (folderId: string) => Promise<FolderDeletionResult | unknown>;
}

export function DeleteFolderDialog({ folder, onClose, onDelete }: DeleteFolderDialogProps) {
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const folderId = folder?.id ?? null;

  useEffect(() => {
    setDeleting(false);
    setError(null);
  }, [folderId]);

  if (folder === null) return null;

  const remove = async () => {
    setDeleting(true);
    setError(null);
    let deleted = false;
    try {
      await onDelete(folder.id);
      deleted = true;
    } catch {
      setError(translate('errors.folderDelete'));
    } finally {
      setDeleting(false);
    }
    if (deleted) onClose();
  };

  return (
    <DialogFrame layer="folder" danger label={translate('folders.deleteNamed', { name: folder.name })}>
      <h2 className="text-lg font-semibold">{translate('folders.deleteNamed', { name: folder.name })}</h2>
      <p className="mt-2 text-sm text-text-secondary">{translate('folders.deleteWarning')}</p>
      <ErrorLine text={error} />
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={SECONDARY_BUTTON} onClick={onClose}>
          {translate('common.cancel')}
        </button>
        <button type="button" className={DANGER_BUTTON} disabled={deleting} onClick={() => void remove()}>
          {translate(deleting ? 'common.deleting' : 'folders.delete')}
        </button>
      </div>
    </DialogFrame>
  );
}
