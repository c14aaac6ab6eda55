import { type FormEvent, type KeyboardEvent, useRef, useState } from 'react';

import type { AuthError } from '../gateways';
import { translate } from '../i18n';
import { NoticeBox } from './NoticeBox';
import { MAX_PASSWORD_LENGTH, sendPassword } from './passwordRules';
import { PasswordInput } from './PasswordInput';
import { SubmitButton } from './SubmitButton';
import { useFieldFocus } from './useFieldFocus';

export interface UnlockFormProps {
  onUnlock: (masterPassword: string) => Promise<void>;
  onInput: () => void;
  isSubmitting: boolean;
  error: AuthError | null;
  notice: string | null;
}

const ERROR_ID = 'unlock-error';

export function UnlockForm({ onUnlock, onInput, isSubmitting, error, notice }: UnlockFormProps) {
  const [password, setPassword] = useState('');
  const [visible, setVisible] = useState(false);
  const [capsLock, setCapsLock] = useState(false);
  const [localError, setLocalError] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const requestFocus = useFieldFocus(inputRef);

  const shownError = localError ?? error?.message ?? null;

  const change = (value: string) => {
    setPassword(value);
    setLocalError(null);
    onInput();
  };

  const readCapsLock = (event: KeyboardEvent<HTMLInputElement>) => {
    setCapsLock(event.getModifierState('CapsLock'));
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (password === '') {
      setLocalError(translate('auth.enterMaster'));
      requestFocus();
      return;
    }
    if (password.length > MAX_PASSWORD_LENGTH) {
      setLocalError(translate('auth.passwordTooLong'));
      return;
    }
    setLocalError(null);
    await sendPassword(() => onUnlock(password), requestFocus, () => {
      setPassword('');
      setVisible(false);
    });
  };

  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-4">
      <div className="flex flex-col gap-1.5">
        <PasswordInput
          id="master-password"
          name="masterPassword"
          label={translate('auth.masterPassword')}
          value={password}
          onChange={change}
          placeholder={translate('auth.masterPasswordPlaceholder')}
          autoComplete="current-password"
          visible={visible}
          onToggleVisible={() => setVisible((shown) => !shown)}
          disabled={isSubmitting}
          inputRef={inputRef}
          invalid={shownError !== null}
          describedBy={ERROR_ID}
          onKeyEvent={readCapsLock}
          onFocusChange={(focused) => {
            if (!focused) setCapsLock(false);
          }}
        />
        {/* Keeps its height when empty, so the form does not jump when Caps Lock is pressed. */}
        <p className="min-h-5 text-xs text-amber-300" aria-live="polite">
          {capsLock ? translate('auth.capsLock') : ''}
        </p>
      </div>
      {shownError !== null ? (
        <NoticeBox tone="error" id={ERROR_ID}>
          {shownError}
        </NoticeBox>
      ) : (
        notice !== null && <NoticeBox tone="success">{notice}</NoticeBox>
      )}
      <SubmitButton busy={isSubmitting} label={translate('auth.unlockAction')} busyLabel={translate('auth.unlocking')} />
    </form>
  );
}
