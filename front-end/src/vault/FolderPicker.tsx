import { useEffect, useRef, useState } from 'react';

import type { FolderSummary } from '../gateways';
import { translate } from '../i18n';
import { PlusIcon } from '../shell';
import { PRIMARY_BUTTON, SECONDARY_BUTTON, TEXT_INPUT } from './buttons';
import { FolderNameInput } from './folderDialogs';
import { folderNameOrError, useDialogAction } from './useDialogAction';

export interface FolderPickerProps {
  folderId: string | null;
  folders: readonly FolderSummary[];
  disabled?: boolean;
  onChange: (folderId: string | null) => void;
  onCreateFolder: (name: string) => Promise<FolderSummary>;
}

/** The folder choice of a credential form, with a box that creates a folder and chooses it. */
export function FolderPicker({ folderId, folders, disabled = false, onChange, onCreateFolder }: FolderPickerProps) {
  const [boxOpen, setBoxOpen] = useState(false);
  const [name, setName] = useState('');
  const { busy: creating, error, setError, run } = useDialogAction('errors.refusedSaveKept');
  // Opening and closing the box remove the control that has the focus: the focus is handed on, once
  // the control it goes to is drawn and no longer disabled by the work in flight.
  const [focusNext, setFocusNext] = useState<'name' | 'choice' | 'createNew' | null>(null);
  const choice = useRef<HTMLSelectElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const createNew = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (focusNext === null || creating) return;
    ({ name: nameField, choice, createNew })[focusNext].current?.focus();
    setFocusNext(null);
  }, [focusNext, creating]);

  const closeBox = (then: 'choice' | 'createNew') => {
    setBoxOpen(false);
    setName('');
    setError(null);
    setFocusNext(then);
  };

  const create = async () => {
    const trimmed = folderNameOrError(name, setError);
    if (trimmed === null) return;
    await run(async () => {
      const folder = await onCreateFolder(trimmed);
      // The new folder becomes the form's choice at once.
      onChange(folder.id);
      closeBox('choice');
    }, 'errors.folderCreate');
  };

  return (
    <div className="flex flex-col gap-2">
      <label className="flex flex-col gap-1 text-xs font-medium text-text-secondary">
        {translate('common.folder')}
        <select
          ref={choice}
          className={TEXT_INPUT}
          value={folderId ?? ''}
          disabled={disabled || creating}
          onChange={(event) => onChange(event.target.value === '' ? null : event.target.value)}
        >
          <option value="">{translate('common.noFolder')}</option>
          {folders.map((folder) => (
            <option key={folder.id} value={folder.id}>
              {folder.name}
            </option>
          ))}
        </select>
      </label>
      {boxOpen ? (
        <div className="flex flex-col gap-2 rounded-xl border border-border bg-surface-deep p-3">
          <FolderNameInput
            ref={nameField}
            value={name}
            placeholder={translate('folders.name')}
            disabled={creating}
            onType={(typed) => {
              setName(typed);
              setError(null);
            }}
            // Enter here makes the folder, as the button does: left to the browser it would submit
            // the credential form around the picker and save the credential instead.
            onKeyDown={(event) => {
              if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
              event.preventDefault();
              void create();
            }}
          />
          {error !== null && (
            <p role="alert" className="text-xs text-red-300">
              {error}
            </p>
          )}
          <div className="flex justify-end gap-2">
            {/* Plain buttons: the form around the picker must never be submitted from here. */}
            <button type="button" className={SECONDARY_BUTTON} disabled={creating} onClick={() => closeBox('createNew')}>
              {translate('common.cancel')}
            </button>
            <button type="button" className={PRIMARY_BUTTON} disabled={creating} onClick={() => void create()}>
              {translate(creating ? 'folders.creating' : 'common.create')}
            </button>
          </div>
        </div>
      ) : (
        <button
          ref={createNew}
          type="button"
          className="inline-flex items-center gap-1 self-start text-xs font-semibold text-accent hover:underline disabled:opacity-50"
          disabled={disabled}
          onClick={() => {
            setBoxOpen(true);
            setFocusNext('name');
          }}
        >
          <PlusIcon size={12} />
          {translate('folders.createNew')}
        </button>
      )}
    </div>
  );
}
