import { type FormEvent, useEffect, useRef, useState } from 'react';

import { translate } from '../i18n';
import { PRIMARY_BUTTON, SECONDARY_BUTTON, TEXT_INPUT } from './buttons';
import { DialogFrame, ErrorLine } from './DialogFrame';
import { useDialogAction } from './useDialogAction';

export interface StepUpDialogProps {
  open: boolean;
  title: string;
  onClose: () => void;
  onConfirm: (masterPassword: string) => Promise<unknown>;
  /**
   * The button that asked for the prompt. It was disabled while its request ran, which took the
   * focus from it before the prompt opened: the focus goes back to it on closing.
   */
  opener?: HTMLElement | null | undefined;
}

/** Asks for the master password before a bank card's security code or PIN is revealed or copied. */
export function StepUpDialog({ open, title, onClose, onConfirm, opener }: StepUpDialogProps) {
  const [password, setPassword] = useState('');
  const { busy: validating, error, setError, run } = useDialogAction(undefined, 'check');
  const input = useRef<HTMLInputElement>(null);

  // Opening starts from an empty field, and closing (its cancel, or the card leaving the list)
  // forgets what was typed and not sent.
  useEffect(() => {
    setPassword('');
    setError(null);
    if (!open) return undefined;
    const timer = window.setTimeout(() => input.current?.focus(), 0);
    return () => window.clearTimeout(timer);
  }, [open, setError]);

  if (!open) return null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (password === '') return;
    const confirmed = await run(() => onConfirm(password), 'errors.bankAuth');
    // A retry starts from an empty field: the typed password is never kept.
    setPassword('');
    if (confirmed) onClose();
  };

  return (
    <DialogFrame layer="stepUp" label={title} returnFocusTo={opener} className="max-w-sm">
      <form onSubmit={(event) => void submit(event)}>
        <p className="text-xs font-semibold tracking-widest text-accent uppercase">{translate('vault.stepUp')}</p>
        <h2 className="mt-1 text-lg font-semibold">{title}</h2>
        <p className="mt-2 text-sm text-text-secondary">{translate('vault.stepUpHelp')}</p>
        <input
          ref={input}
          type="password"
          autoComplete="current-password"
          className={`${TEXT_INPUT} mt-4`}
          placeholder={translate('auth.masterPassword')}
          value={password}
          onChange={(event) => setPassword(event.target.value)}
        />
        <ErrorLine text={error} />
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className={SECONDARY_BUTTON} onClick={onClose}>
            {translate('common.cancel')}
          </button>
          <button type="submit" className={PRIMARY_BUTTON} disabled={validating || password === ''}>
            {translate(validating ? 'vault.validating' : 'vault.validate')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
