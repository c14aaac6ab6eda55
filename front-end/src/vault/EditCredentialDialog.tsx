import { type FormEvent, useEffect, useRef, useState } from 'react';

import { type CredentialSummary, type FolderSummary, type PasswordHistoryItem, readErrorCode, type UpdateCredentialRequest } from '../gateways';
import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';
import { DirectionMarkedText, TranslatedText } from '../shell';
import { BankCardFields, SecureNoteFields, WebCredentialFields } from './CredentialFields';
import {
  editValuesOf,
  formChanged,
  type FormValues,
  kindValues,
  type KindValues,
  noteContentOf,
  updateRequest,
  withoutSecrets,
} from './credentialForms';
import { DialogActions, DialogFrame, DialogHeader, ErrorLine, useFocusLater } from './DialogFrame';
import { draftValues, isEdited, useDraft } from './draft';
import { PasswordHistoryPanel } from './PasswordHistoryPanel';
import { useDialogAction } from './useDialogAction';
import { type SetWindowProtection, holdWindowProtection } from './windowProtection';

export interface EditCredentialDialogProps {
  /** The credential the editor opened on: another one (or a new answer for it) starts the form again. */
  credential: CredentialSummary | null;
  /**
   * The same credential as the vault holds it now, after any reload: the form follows it, keeping
   * what the person changed. Null once the vault no longer holds it; left out, `credential` itself.
   */
  current?: CredentialSummary | null;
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
  const held = props.current === undefined ? credential : props.current;
  const { draft, latest, clear, edit, follow, reloading, reloadingNow } = useDraft<FormValues>();
  // The summary the draft's base was last taken from: until it is the one held now, the base is
  // behind the vault (a note's content still being revealed) and a save could undo another's edit.
  const [followed, setFollowed] = useState<CredentialSummary | null>(null);
  const [revealing, setRevealing] = useState(false);
  const { busy: saving, error, setError, settle } = useDialogAction('errors.refusedSaveKept');
  const nameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setError(null);
    clear();
    setFollowed(null);
    setRevealing(false);
    // Only a new credential starts the form again; new callbacks from the workspace do not.
  }, [credential, setError, clear]);

  useEffect(() => {
    // While a save is on its way its own answer replaces the item: the dialog closes on it, or
    // follows what is held once the save has failed.
    if (credential === null || held === null || held === followed || saving) return undefined;
    const taken = latest.current;
    // A note's content is a secret revealed on opening: revealed again for the note as it is now,
    // unless the person changed it, when theirs is what a save sends.
    if (held.type !== 'secureNote' || (taken !== null && isEdited(taken, 'content'))) {
      follow(editValuesOf(held, taken === null ? '' : noteContentOf(taken.base)));
      setFollowed(held);
      return undefined;
    }
    let live = true;
    setRevealing(true);
    onRevealSecureNote(held.id)
      .then((content) => {
        if (!live) return;
        follow(editValuesOf(held, content));
        setFollowed(held);
      })
      .catch(() => {
        if (live) setError(translate('errors.secureNote'));
      })
      .finally(() => {
        if (live) setRevealing(false);
      });
    return () => {
      live = false;
    };
  }, [credential, held, followed, saving, latest, follow, onRevealSecureNote, setError]);

  // The name input exists only once the form has its values, a render after the credential
  // arrived (for a note, once its content is in): a timer set with the values could run first.
  useFocusLater(nameInput, draft !== null, credential);

  const isBankCard = credential?.type === 'bankCard';
  useEffect(() => (isBankCard ? holdWindowProtection(onSetWindowProtection) : undefined), [credential, isBankCard, onSetWindowProtection]);

  if (credential === null) return null;

  const shown = held ?? credential;
  // Gone from the vault: what was typed stays readable until the dialog closes, with nothing to save it over.
  const gone = held === null;
  const edited = draft === null ? null : kindValues(credential.type, draftValues(draft));

  const close = () => {
    if (saving) return;
    setError(null);
    onClose();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (draft === null || edited === null || gone || held !== followed || reloadingNow()) return;
    if (!formChanged(edited.values, draft.base)) {
      setError(translate('vault.noChanges'));
      return;
    }
    // The base as the vault holds it now, with only what the person changed over it.
    const request = updateRequest(credential.id, edited);
    const outcome = await settle(() => onUpdate(request), updateFailureKey);
    // A note's content is the whole secret being edited: it stays for another try. So does every
    // field after a save the vault file's state held back, for the save once the file allows it.
    if (edited.kind !== 'secureNote' && outcome !== 'held') {
      const now = latest.current;
      if (now !== null) edit(withoutSecrets(kindValues(credential.type, draftValues(now))).values);
    }
    if (outcome === 'done') onClose();
  };

  const change = (next: KindValues) => {
    edit(next.values);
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
        title={<TranslatedText textKey="vault.editTitle" names={{ name: <DirectionMarkedText text={shown.name} /> }} />}
        titleId="edit-card-title"
        onClose={close}
      />
      <form className="mt-4 flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
        {revealing && draft === null && <p className="text-sm text-text-secondary">{translate('data.decrypting')}</p>}
        {edited?.kind === 'web' && (
          <>
            <WebCredentialFields
              values={edited.values}
              onChange={(values) => change({ kind: 'web', values })}
              passwordMode="optional"
              nameInputRef={nameInput}
              folders={folders}
              onCreateFolder={onCreateFolder}
              disabled={saving}
            />
            <PasswordHistoryPanel
              credentialId={credential.id}
              historyCount={shown.type === 'web' ? shown.passwordHistoryCount : 0}
              onList={props.onListPasswordHistory}
              onReveal={props.onRevealPasswordHistory}
              onCopy={props.onCopyPasswordHistory}
              onRestore={props.onRestorePasswordHistory}
            />
          </>
        )}
        {edited?.kind === 'bankCard' && (
          <>
            <p className="rounded-lg border border-border bg-surface-deep px-3 py-2 text-xs text-text-secondary">
              {translate('vault.bankSecretsNotPreloaded')}
            </p>
            <BankCardFields values={edited.values} onChange={(values) => change({ kind: 'bankCard', values })} mode="edit" nameInputRef={nameInput} disabled={saving} />
          </>
        )}
        {edited?.kind === 'secureNote' && (
          <SecureNoteFields
            values={edited.values}
            onChange={(values) => change({ kind: 'secureNote', values })}
            nameInputRef={nameInput}
            folders={folders}
            onCreateFolder={onCreateFolder}
            disabled={saving}
          />
        )}
        {/* In sight with the buttons under it: a refused save keeps a long form, scrolled to its end. */}
        <ErrorLine keepInView text={gone ? translate('vault.editedGone') : error} className="scroll-mb-20" />
        <DialogActions
          onCancel={close}
          cancelLocked={false}
          busy={saving}
          submitDisabled={gone || held !== followed || reloading}
          submitLabel={translate('vault.saveChanges')}
          busyLabel={translate('vault.saving')}
        />
      </form>
    </DialogFrame>
  );
}
