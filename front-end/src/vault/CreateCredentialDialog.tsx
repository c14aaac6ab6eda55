import { type FormEvent, useEffect, useRef, useState } from 'react';

import type { CreateCredentialRequest, FolderSummary } from '../gateways';
import { translate } from '../i18n';
import { BankCardFields, SecureNoteFields, WebCredentialFields } from './CredentialFields';
import {
  createRequest,
  type CredentialFormValues,
  type CredentialKind,
  EMPTY_FORM_VALUES,
  valuesOfKind,
  withoutSecrets,
} from './credentialForms';
import { CredentialTypeChooser } from './CredentialTypeChooser';
import { DialogActions, DialogFrame, DialogHeader, ErrorLine, useFocusLater } from './DialogFrame';
import { useDialogAction } from './useDialogAction';
import { type SetWindowProtection, holdWindowProtection } from './windowProtection';

export interface CreateCredentialDialogProps {
  open: boolean;
  onClose: () => void;
  onCreate: (request: CreateCredentialRequest) => Promise<unknown>;
  folders: readonly FolderSummary[];
  onCreateFolder: (name: string) => Promise<FolderSummary>;
  onSetWindowProtection: SetWindowProtection;
}

export function CreateCredentialDialog({ open, onClose, onCreate, folders, onCreateFolder, onSetWindowProtection }: CreateCredentialDialogProps) {
  const [kind, setKind] = useState<CredentialKind | null>(null);
  const [values, setValues] = useState<CredentialFormValues>(EMPTY_FORM_VALUES);
  const { busy: saving, error, setError, settle } = useDialogAction('errors.refusedSaveKept');
  const nameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setKind(null);
    setValues(EMPTY_FORM_VALUES);
    setError(null);
  }, [open, setError]);

  useFocusLater(nameInput, open && kind !== null, kind);

  // A card's number, CVV and PIN may be typed in clear: keep the window out of screen captures.
  const cardFormShown = open && kind === 'bankCard';
  useEffect(() => (cardFormShown ? holdWindowProtection(onSetWindowProtection) : undefined), [cardFormShown, onSetWindowProtection]);

  if (!open) return null;

  const close = () => {
    if (saving) return;
    setKind(null);
    setError(null);
    onClose();
  };

  const change = <K extends CredentialKind>(changed: K) => (next: CredentialFormValues[K]) => {
    setValues((current) => ({ ...current, [changed]: next }));
    setError(null);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (kind === null) return;
    const form = valuesOfKind(kind, values);
    if (form.values.name.trim() === '') {
      setError(translate('vault.enterName'));
      nameInput.current?.focus();
      return;
    }
    const request = createRequest(form);
    const outcome = await settle(() => onCreate(request), 'vault.saveCardError');
    // A save the vault file's state held back keeps every field for the save once the file allows it.
    if (outcome !== 'held') setValues((current) => ({ ...current, [kind]: withoutSecrets(valuesOfKind(kind, current)).values }));
    if (outcome === 'done') {
      setKind(null);
      setError(null);
      onClose();
    }
  };

  return (
    <DialogFrame layer="credential" onBackdropPress={close} labelledBy="create-card-title" wide className="max-h-[92vh]">
      <DialogHeader
        eyebrow={translate('vault.title')}
        title={translate(kind === null ? 'vault.createChoice' : 'vault.newCard')}
        titleId="create-card-title"
        onClose={close}
      />
      {kind === null ? (
        <div className="mt-5">
          <CredentialTypeChooser onSelect={setKind} />
        </div>
      ) : (
        <form className="mt-4 flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
          <button
            type="button"
            className="self-start text-xs font-semibold text-accent hover:underline disabled:opacity-50"
            disabled={saving}
            onClick={() => setKind(null)}
          >
            {translate('vault.changeCardType')}
          </button>
          {kind === 'web' && (
            <WebCredentialFields
              values={values.web}
              onChange={change('web')}
              passwordMode="required"
              nameInputRef={nameInput}
              folders={folders}
              onCreateFolder={onCreateFolder}
              disabled={saving}
            />
          )}
          {kind === 'secureNote' && (
            <SecureNoteFields
              values={values.secureNote}
              onChange={change('secureNote')}
              nameInputRef={nameInput}
              folders={folders}
              onCreateFolder={onCreateFolder}
              disabled={saving}
            />
          )}
          {kind === 'bankCard' && (
            <BankCardFields values={values.bankCard} onChange={change('bankCard')} mode="create" nameInputRef={nameInput} disabled={saving} />
          )}
          {/* In sight with the buttons under it: a refused save keeps a long form, scrolled to its end. */}
          <ErrorLine keepInView text={error} className="scroll-mb-20" />
          <DialogActions onCancel={close} busy={saving} submitLabel={translate('vault.saveCard')} busyLabel={translate('vault.savingCard')} />
        </form>
      )}
    </DialogFrame>
  );
}
