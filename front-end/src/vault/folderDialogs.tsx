import { type FormEvent, type InputHTMLAttributes, type Ref, useEffect, useRef, useState } from 'react';

import type { FolderDeletionResult, FolderSummary } from '../gateways';
import { translate } from '../i18n';
import { DANGER_BUTTON, PRIMARY_BUTTON, SECONDARY_BUTTON, TEXT_INPUT } from './buttons';
import { joinClassNames, TranslatedText } from '../shell';
import { DialogFrame, ErrorLine, useFocusLater } from './DialogFrame';
import { draftValues, useDraft } from './draft';
import { useConfirmedItem } from './useConfirmedItem';
import { folderNameOrError, useDialogAction } from './useDialogAction';

export const FOLDER_NAME_MAX_LENGTH = 80;

type FolderNameInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange' | 'maxLength' | 'value'> & {
  ref?: Ref<HTMLInputElement>;
  value: string;
  onType: (typed: string) => void;
};

/** The one text field of every folder name, with its length cap. */
export function FolderNameInput({ className, onType, ...rest }: FolderNameInputProps) {
  return (
    <input
      // A name for assistive technology where the field shows no placeholder (the rename dialog).
      aria-label={translate('folders.name')}
      {...rest}
      className={joinClassNames(TEXT_INPUT, className)}
      maxLength={FOLDER_NAME_MAX_LENGTH}
      onChange={(event) => onType(event.target.value)}
    />
  );
}

export interface CreateFolderDialogProps {
  open: boolean;
  onClose: () => void;
  onCreate: (name: string) => Promise<unknown>;
}

export function CreateFolderDialog({ open, onClose, onCreate }: CreateFolderDialogProps) {
  const [name, setName] = useState('');
  const { busy: creating, error, setError, run } = useDialogAction('errors.refusedSaveKept');
  const input = useRef<HTMLInputElement>(null);

  useFocusLater(input, open);

  if (!open) return null;

  const close = () => {
    if (creating) return;
    setName('');
    setError(null);
    onClose();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = folderNameOrError(name, setError);
    if (trimmed === null) return;
    if (await run(() => onCreate(trimmed), 'errors.folderCreate')) {
      setName('');
      onClose();
    }
  };

  return (
    <DialogFrame layer="newFolder" onBackdropPress={close} label={translate('folders.new')}>
      <form onSubmit={(event) => void submit(event)}>
        <h2 className="text-lg font-semibold">{translate('folders.new')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{translate('folders.organize')}</p>
        <FolderNameInput
          ref={input}
          className="mt-4"
          value={name}
          placeholder={translate('folders.placeholder')}
          disabled={creating}
          onType={(typed) => {
            setName(typed);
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
  /** The folder the dialog opened on: another one starts it again. */
  folder: FolderSummary | null;
  /**
   * The same folder as the vault holds it now, after any reload: an untouched name follows it, a
   * typed one stays. Null once the vault no longer holds it; left out, `folder` itself.
   */
  current?: FolderSummary | null;
  onClose: () => void;
  onRename: (folderId: string, name: string) => Promise<unknown>;
}

export function RenameFolderDialog({ folder, current, onClose, onRename }: RenameFolderDialogProps) {
  const held = current === undefined ? folder : current;
  const { draft, clear, edit, follow, reloading, reloadingNow } = useDraft<{ name: string }>();
  const { busy: saving, error, setError, run } = useDialogAction('errors.refusedSaveKept');

  useEffect(() => {
    clear();
    setError(null);
  }, [folder, clear, setError]);

  useEffect(() => {
    if (folder !== null && held !== null) follow({ name: held.name });
  }, [folder, held, follow]);

  if (folder === null) return null;

  const gone = held === null;
  const name = draft === null ? folder.name : draftValues(draft).name;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (gone || reloadingNow()) return;
    const trimmed = folderNameOrError(name, setError);
    if (trimmed === null) return;
    // An unchanged name is sent too: the back end decides, and its refusal reads as a failed rename.
    if (await run(() => onRename(folder.id, trimmed), 'errors.folderRename')) onClose();
  };

  return (
    <DialogFrame layer="folder" label={translate('folders.rename')}>
      <form onSubmit={(event) => void submit(event)}>
        <h2 className="text-lg font-semibold">{translate('folders.rename')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{translate('folders.credentialsStay')}</p>
        <FolderNameInput
          autoFocus
          className="mt-4"
          value={name}
          disabled={saving}
          onType={(typed) => {
            edit({ name: typed });
            setError(null);
          }}
        />
        <ErrorLine text={gone ? translate('folders.renamedGone') : error} />
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className={SECONDARY_BUTTON} onClick={onClose}>
            {translate('common.cancel')}
          </button>
          <button type="submit" className={PRIMARY_BUTTON} disabled={saving || gone || reloading}>
            {translate(saving ? 'folders.saving' : 'common.save')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

export interface DeleteFolderDialogProps {
  /** The folder the confirmation opened on. */
  folder: FolderSummary | null;
  /**
   * The same folder as the vault holds it now, after any reload: null once it is gone, which closes
   * the confirmation saying so. Left out, `folder` itself.
   */
  current?: FolderSummary | null;
  onClose: () => void;
  onDelete: (folderId: string) => Promise<FolderDeletionResult | unknown>;
}

export function DeleteFolderDialog({ folder, current, onClose, onDelete }: DeleteFolderDialogProps) {
  const { busy: deleting, setBusy: setDeleting, error, setError, run } = useDialogAction();
  const { shown, reloading, reloadingNow, markDeleted } = useConfirmedItem(folder, current, deleting, onClose);
  const folderId = folder?.id ?? null;

  useEffect(() => {
    setDeleting(false);
    setError(null);
  }, [folderId, setDeleting, setError]);

  if (folder === null || shown === null) return null;

  const remove = async () => {
    if (reloadingNow()) return;
    const removed = async () => {
      await onDelete(folder.id);
      markDeleted();
    };
    if (await run(removed, 'errors.folderDelete')) onClose();
  };

  return (
    <DialogFrame layer="folder" danger label={translate('folders.deleteNamed', { name: shown.name })}>
      <h2 className="text-lg font-semibold wrap-anywhere">
        <TranslatedText textKey="folders.deleteNamed" names={{ name: shown.name }} />
      </h2>
      <p className="mt-2 text-sm text-text-secondary">{translate('folders.deleteWarning')}</p>
      <ErrorLine text={error} />
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={SECONDARY_BUTTON} onClick={onClose}>
          {translate('common.cancel')}
        </button>
        <button type="button" className={DANGER_BUTTON} disabled={deleting || reloading} onClick={() => void remove()}>
          {translate(deleting ? 'common.deleting' : 'folders.delete')}
        </button>
      </div>
    </DialogFrame>
  );
}
