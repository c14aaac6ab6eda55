import { type FormEvent, useRef, useState } from 'react';

import { translate } from '../i18n';
import { useFocusContainment } from '../shell';
import { NoticeBox } from './NoticeBox';
import { sendPassword } from './passwordRules';
import { PasswordInput } from './PasswordInput';
import { Spinner } from './Spinner';
import { useFieldFocus } from './useFieldFocus';

export interface OneDriveRecoveryDialogProps {
  open: boolean;
  isSubmitting: boolean;
  error: string | null;
  onClose: () => void;
  onRecover: (masterPassword: string) => Promise<void>;
}

export function OneDriveRecoveryDialog({ open, ...rest }: OneDriveRecoveryDialogProps) {
  // Mounted only while open, so its field starts empty and focused every time.
  return open ? <RecoveryForm {...rest} /> : null;
}

function RecoveryForm({ isSubmitting, error, onClose, onRecover }: Omit<OneDriveRecoveryDialogProps, 'open'>) {
  const [password, setPassword] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useFieldFocus(inputRef);
  useFocusContainment(panel);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (password === '') return;
    // A refusal is shown by the recovery's own error line; the field is emptied either way.
    await sendPassword(() => onRecover(password), () => undefined, () => setPassword(''));
  };

  const cancel = () => {
    setPassword('');
    onClose();
  };

  // Neither a key nor a click beside the form closes it: only Cancel or a finished recovery. The
  // dialog's role sits on its own element, since a form may not carry it.
  return (
    <div className="fixed inset-0 z-90 flex items-center justify-center bg-overlay p-4 backdrop-blur-sm">
      <div ref={panel} role="dialog" aria-modal="true" aria-labelledby="onedrive-recovery-title" className="w-full max-w-md">
        <form noValidate onSubmit={submit} className="panel flex w-full flex-col gap-4 p-6 shadow-2xl">
          <div className="flex flex-col gap-2">
            <p className="font-mono text-xs font-semibold tracking-widest text-accent">{translate('sync.byoc')}</p>
            <h2 id="onedrive-recovery-title" className="text-xl font-semibold text-text-primary">
              {translate('sync.recover')}
            </h2>
            <p className="text-sm leading-relaxed text-text-secondary">{translate('sync.recoveryHelp')}</p>
          </div>
          <PasswordInput
            id="onedrive-recovery-password"
            label={translate('auth.masterPassword')}
            value={password}
            onChange={setPassword}
            placeholder={translate('auth.masterPasswordPlaceholder')}
            autoComplete="current-password"
            visible={false}
            disabled={isSubmitting}
            inputRef={inputRef}
          />
          {error !== null && <NoticeBox tone="error">{error}</NoticeBox>}
          <div className="flex justify-end gap-3">
            <button
              type="button"
              onClick={cancel}
              disabled={isSubmitting}
              className="rounded-xl border border-border px-4 py-2.5 text-sm font-medium text-text-secondary transition hover:text-text-primary disabled:opacity-50"
            >
              {translate('common.cancel')}
            </button>
            <button
              type="submit"
              disabled={isSubmitting || password === ''}
              className="flex items-center gap-2 rounded-xl bg-accent px-4 py-2.5 text-sm font-semibold text-on-accent transition hover:bg-accent-dim disabled:opacity-60"
            >
              {isSubmitting && <Spinner />}
              {translate(isSubmitting ? 'sync.syncing' : 'sync.syncAction')}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
