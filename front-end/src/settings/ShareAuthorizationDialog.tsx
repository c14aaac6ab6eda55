import { type FormEvent, useEffect, useRef, useState } from 'react';

import { readErrorCode } from '../gateways';
import { translate } from '../i18n';
import { DialogActions, DialogFrame, DialogHeader, ErrorLine, TEXT_INPUT, useDialogAction, useFocusLater } from '../vault';

export interface ShareAuthorizationDialogProps {
  open: boolean;
  onAuthorize: (masterPassword: string) => Promise<unknown>;
  onClose: () => void;
}

/** Asks for the master password that opens the five-minute sharing session. */
export function ShareAuthorizationDialog({ open, onAuthorize, onClose }: ShareAuthorizationDialogProps) {
  const [password, setPassword] = useState('');
  const { busy, error, setError, run } = useDialogAction(undefined, 'check');
  const input = useRef<HTMLInputElement>(null);

  useFocusLater(input, open);

  // Whoever closes the prompt (its own buttons, or the workspace after an external change), a
  // typed and unsent master password and the last error go with it.
  useEffect(() => {
    if (open) return;
    setPassword('');
    setError(null);
  }, [open, setError]);

  if (!open) return null;

  const close = () => {
    if (!busy) onClose();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (password === '') {
      setError(translate('share.enterMaster'));
      return;
    }
    const authorized = await run(() => onAuthorize(password), (failure) =>
      readErrorCode(failure) === 'INVALID_MASTER_PASSWORD' ? 'errors.invalidMasterPassword' : 'errors.shareSession',
    );
    setPassword('');
    if (authorized) onClose();
  };

  return (
    <DialogFrame layer="stepUp" onBackdropPress={close} labelledBy="share-title" className="max-w-sm">
      <form onSubmit={(event) => void submit(event)}>
        <DialogHeader eyebrow={translate('vault.verificationRequired')} title={translate('share.title')} titleId="share-title" />
        <p className="mt-2 text-sm text-text-secondary">{translate('share.body')}</p>
        <input
          ref={input}
          type="password"
          autoComplete="current-password"
          autoCapitalize="none"
          autoCorrect="off"
          spellCheck={false}
          className={`${TEXT_INPUT} mt-4`}
          placeholder={translate('auth.masterPassword')}
          value={password}
          disabled={busy}
          onChange={(event) => {
            setPassword(event.target.value);
            setError(null);
          }}
        />
        <ErrorLine text={error} />
        <DialogActions onCancel={close} busy={busy} submitLabel={translate('share.authorize')} busyLabel={translate('share.authorizing')} />
      </form>
    </DialogFrame>
  );
}
