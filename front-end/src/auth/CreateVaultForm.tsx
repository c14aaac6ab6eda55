import { type FormEvent, useRef, useState } from 'react';

import type { AuthError } from '../gateways';
import { translate } from '../i18n';
import { NoticeBox } from './NoticeBox';
import { MAX_PASSWORD_LENGTH, MIN_MASTER_PASSWORD_LENGTH, sendPassword } from './passwordRules';
import { PasswordInput } from './PasswordInput';
import { SubmitButton } from './SubmitButton';
import { useFieldFocus } from './useFieldFocus';

export interface CreateVaultFormProps {
  onCreateVault: (masterPassword: string) => Promise<void>;
  onInput: () => void;
  isSubmitting: boolean;
  error: AuthError | null;
}

const ERROR_ID = 'create-vault-error';

export function CreateVaultForm({ onCreateVault, onInput, isSubmitting, error }: CreateVaultFormProps) {
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [visible, setVisible] = useState(false);
  const [localError, setLocalError] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const requestFocus = useFieldFocus(inputRef);

  const shownError = localError ?? error?.message ?? null;

  const changeWith = (store: (value: string) => void) => (value: string) => {
    store(value);
    setLocalError(null);
    onInput();
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (password.length < MIN_MASTER_PASSWORD_LENGTH) {
      setLocalError(translate('auth.setupPasswordHint'));
      requestFocus();
      return;
    }
    if (password.length > MAX_PASSWORD_LENGTH) {
      setLocalError(translate('auth.passwordTooLong'));
      return;
    }
    if (password !== confirmation) {
      setLocalError(translate('auth.passwordMismatch'));
      return;
    }
    setLocalError(null);
    // The confirmation never leaves the form.
    await sendPassword(() => onCreateVault(password), requestFocus, () => {
      setPassword('');
      setConfirmation('');
      setVisible(false);
    });
  };

  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-4">
      <NoticeBox tone="info">{translate('auth.setupConfidentiality')}</NoticeBox>
      <PasswordInput
        id="new-master-password"
        label={translate('auth.newMasterPassword')}
        value={password}
        onChange={changeWith(setPassword)}
        placeholder={translate('auth.min12')}
        autoComplete="new-password"
        visible={visible}
        onToggleVisible={() => setVisible((shown) => !shown)}
        disabled={isSubmitting}
        inputRef={inputRef}
        invalid={shownError !== null}
        describedBy={ERROR_ID}
      />
      <PasswordInput
        id="confirm-master-password"
        label={translate('auth.confirmPassword')}
        value={confirmation}
        onChange={changeWith(setConfirmation)}
        placeholder={translate('auth.confirmMasterPassword')}
        autoComplete="new-password"
        visible={visible}
        disabled={isSubmitting}
      />
      {shownError !== null && (
        <NoticeBox tone="error" id={ERROR_ID}>
          {shownError}
        </NoticeBox>
      )}
      <SubmitButton busy={isSubmitting} label={translate('auth.createAction')} busyLabel={translate('auth.creating')} />
    </form>
  );
}
