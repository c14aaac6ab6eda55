import { type FormEvent, useEffect, useRef, useState } from 'react';

import { type CredentialSummary, type FolderSummary, type PasswordHistoryItem, readErrorCode, type UpdateCredentialRequest } from '../gateways';
import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';
import { DirectionMarkedText, TranslatedText } from '../shell';
import { BankCardFields, SecureNoteFields, WebCredentialFields } from './CredentialFields';
import {
  bankChanged,
  bankValuesOf,
  type KindValues,
  noteChanged,
  noteValuesOf,
  updateRequest,
  webChanged,
  webValuesOf,
  withoutSecrets,
} from './credentialForms';
import { DialogActions, DialogFrame, DialogHeader, ErrorLine, useFocusLater } from './DialogFrame';
import { PasswordHistoryPanel } from './PasswordHistoryPanel';
import { useDialogAction } from './useDialogAction';
import { type SetWindowProtection, holdWindowProtection } from './windowProtection';

export interface EditCredentialDialogProps {
  credential: CredentialSummary | null;
  onClose: () => void;
  onUpdate: (request: UpdateCredentialRequest) => Promise<unknown>;
  folders: readonly FolderSummary[];
  onCreateFolder: (name: string) => Promise<FolderSummary>;
  onListPasswordHistory: (credentialId: string) => Promise<PasswordHistoryItem[]>;
  onRevealPasswordHistory: (credentialId: string, historyId: string) => Promise<string>;
  onCopyPasswordHistory: (credentialId: string, historyId: string) => Promise<unknown>;
  onRestorePasswordHistory: (credentialId: string, historyId: string) => Promise<unknown>;
  onRevealSecureNote: (credentialId: string) => Promise<string>;
  onSetWindowProtection: SetWindowProtection;
}

const EYEBROW: Record<CredentialSummary['type'], CatalogueKey> = {
  web: 'vault.webCredential',
  bankCard: 'vault.bankCard',
  secureNote: 'vault.secureNote',
};

const updateFailureKey = (failure: unknown): CatalogueKey =>
  readErrorCode(failure) === 'NO_CHANGES_DETECTED' ? 'vault.noChanges' : 'errors.credentialUpdate';

export function EditCredentialDialog(props: EditCredentialDialogProps) {
  const { credential, onClose, onUpdate, folders, onCreateFolder, onRevealSecureNote, onSetWindowProtection } = props;
  const [edit, setEdit] = useState<KindValues | null>(null);
  const [loadedContent, setLoadedContent] = useState<string | null>(null);
  const [loadingNote, setLoadingNote] = useState(false);
  const { busy: saving, error, setError, settle } = useDialogAction('errors.refusedSaveKept');
  const nameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setError(null);
    setEdit(null);
    setLoadedContent(null);
    setLoadingNote(false);
    if (credential === null) return undefined;
    let current = true;
    if (credential.type === 'web') setEdit({ kind: 'web', values: webValuesOf(credential) });
    else if (credential.type === 'bankCard') setEdit({ kind: 'bankCard', values: bankValuesOf(credential) });
    else {
      setLoadingNote(true);
      onRevealSecureNote(credential.id)
        .then((content) => {
          if (!current) return;
          setLoadedContent(content);
          setEdit({ kind: 'secureNote', values: noteValuesOf(credential, content) });
        })
        .catch(() => {
          if (current) setError(translate('errors.secureNote'));
        })
        .finally(() => {
          if (current) setLoadingNote(false);
        });
    }
    return () => {
      current = false;
    };
    // Only a new credential starts the form again; new callbacks from the workspace do not.
  }, [credential, setError]);

  // The name input exists only once the form has its values, a render after the credential
  // arrived (for a note, once its content is in): a timer set with the values could run first.
  useFocusLater(nameInput, edit !== null, credential);

  const isBankCard = credential?.type === 'bankCard';
  useEffect(() => (isBankCard ? holdWindowProtection(onSetWindowProtection) : undefined), [credential, isBankCard, onSetWindowProtection]);

  if (credential === null) return null;

  const close = () => {
    if (saving) return;
    setError(null);
    onClose();
  };

  const changed = (): boolean => {
    if (edit === null) return false;
    if (edit.kind === 'web' && credential.type === 'web') return webChanged(edit.values, credential);
    if (edit.kind === 'bankCard' && credential.type === 'bankCard') return bankChanged(edit.values, credential);
    if (edit.kind === 'secureNote' && credential.type === 'secureNote') return noteChanged(edit.values, credential, loadedContent ?? '');
    return false;
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (edit === null) return;
    if (!changed()) {
      setError(translate('vault.noChanges'));
      return;
    }
    const request = updateRequest(credential.id, edit);
    const outcome = await settle(() => onUpdate(request), updateFailureKey);
    // A note's content is the whole secret being edited: it stays for another try. So does every
    // field after a save refused over an outside change, for the second save.
    if (edit.kind !== 'secureNote' && outcome !== 'refused') setEdit((current) => (current === null ? current : withoutSecrets(current)));
    if (outcome === 'done') onClose();
  };

  const change = (next: KindValues) => {
    setEdit(next);
    setError(null);
  };

  return (
    <DialogFrame
      layer="credential"
      onBackdropPress={close}
      labelledBy="edit-card-title"
      wide={credential.type === 'bankCard' ? 'extra' : true}
      className="max-h-[92vh]"
    >
      <DialogHeader
        eyebrow={translate(EYEBROW[credential.type])}
        title={<TranslatedText textKey="vault.editTitle" names={{ name: <DirectionMarkedText text={credential.name} /> }} />}
        titleId="edit-card-title"
        onClose={close}
      />
      <form className="mt-4 flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
        {loadingNote && <p className="text-sm text-text-secondary">{translate('data.decrypting')}</p>}
        {edit?.kind === 'web' && (
          <>
            <WebCredentialFields
              values={edit.values}
              onChange={(values) => change({ kind: 'web', values })}
              passwordMode="optional"
              nameInputRef={nameInput}
              folders={folders}
              onCreateFolder={onCreateFolder}
              disabled={saving}
            />
            <PasswordHistoryPanel
              credentialId={credential.id}
              historyCount={credential.type === 'web' ? credential.passwordHistoryCount : 0}
              onList={props.onListPasswordHistory}
              onReveal={props.onRevealPasswordHistory}
              onCopy={props.onCopyPasswordHistory}
              onRestore={props.onRestorePasswordHistory}
            />
          </>
        )}
        {edit?.kind === 'bankCard' && (
          <>
            <p className="rounded-lg border border-border bg-surface-deep px-3 py-2 text-xs text-text-secondary">
              {translate('vault.bankSecretsNotPreloaded')}
            </p>
            <BankCardFields values={edit.values} onChange={(values) => change({ kind: 'bankCard', values })} mode="edit" nameInputRef={nameInput} disabled={saving} />
          </>
        )}
        {edit?.kind === 'secureNote' && (
          <SecureNoteFields
            values={edit.values}
            onChange={(values) => change({ kind: 'secureNote', values })}
            nameInputRef={nameInput}
            folders={folders}
            onCreateFolder={onCreateFolder}
            disabled={saving}
          />
        )}
        {/* In sight with the buttons under it: a refused save keeps a long form, scrolled to its end. */}
        <ErrorLine keepInView text={error} className="scroll-mb-20" />
        <DialogActions
          onCancel={close}
          cancelLocked={false}
          busy={saving}
          submitLabel={translate('vault.saveChanges')}
          busyLabel={translate('vault.saving')}
        />
      </form>
    </DialogFrame>
  );
}
