import type { CredentialSummary } from '../gateways';
import { translate } from '../i18n';
import { DirectionMarkedText, TranslatedText, TrashIcon } from '../shell';
import { DANGER_BUTTON, SECONDARY_BUTTON } from './buttons';
import { DialogFrame, ErrorLine } from './DialogFrame';
import { useConfirmedItem } from './useConfirmedItem';
import { useDialogAction } from './useDialogAction';

export interface DeleteCredentialDialogProps {
  /** The credential the confirmation opened on. */
  credential: CredentialSummary | null;
  /**
   * The same credential as the vault holds it now, after any reload: null once it is gone, which
   * closes the confirmation saying so. Left out, `credential` itself.
   */
  current?: CredentialSummary | null;
  onClose: () => void;
  onDelete: (credentialId: string) => Promise<unknown>;
}

export function DeleteCredentialDialog({ credential, current, onClose, onDelete }: DeleteCredentialDialogProps) {
  const { busy: deleting, error, setError, run } = useDialogAction();
  const { shown, reloading, reloadingNow, markDeleted } = useConfirmedItem(credential, current, deleting, () => {
    setError(null);
    onClose();
  });

  if (credential === null || shown === null) return null;

  const close = () => {
    if (deleting) return;
    setError(null);
    onClose();
  };

  // A failure shows here as well as in the message slot, where the vault hook already put it.
  const remove = async () => {
    if (reloadingNow()) return;
    const removed = async () => {
      await onDelete(credential.id);
      markDeleted();
    };
    if (await run(removed, 'errors.credentialDelete')) onClose();
  };

  return (
    <DialogFrame
      layer="credential"
      role="alertdialog"
      danger
      labelledBy="delete-credential-title"
      describedBy="delete-credential-description"
      onBackdropPress={close}
    >
      <div className="flex items-start gap-4">
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-red-500/15 text-red-400">
          <TrashIcon size={20} />
        </span>
        {/* min-w-0 and wrap-anywhere: a name without spaces breaks inside the panel. */}
        <div className="min-w-0 wrap-anywhere">
          <h2 id="delete-credential-title" className="text-lg font-semibold">
            {translate('vault.deleteCredentialTitle')}
          </h2>
          <p id="delete-credential-description" className="mt-1 text-sm text-text-secondary">
            <TranslatedText textKey="vault.deleteCredentialBody" names={{ name: <DirectionMarkedText text={shown.name} /> }} />
          </p>
        </div>
      </div>
      <ErrorLine text={error} />
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={SECONDARY_BUTTON} disabled={deleting} onClick={close}>
          {translate('common.cancel')}
        </button>
        <button type="button" className={DANGER_BUTTON} disabled={deleting || reloading} onClick={() => void remove()}>
          <TrashIcon size={16} />
          {translate(deleting ? 'common.deleting' : 'common.delete')}
        </button>
      </div>
    </DialogFrame>
  );
}
