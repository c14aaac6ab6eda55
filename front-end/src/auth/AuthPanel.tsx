import { type ReactNode, useState } from 'react';

import { translate } from '../i18n';
import { BrandMark, ChevronDownIcon, joinClassNames, LogoImage } from '../shell';
import type { AuthScreenProps } from './AuthScreen';
import { BrowserPreviewNotice } from './BrowserPreviewNotice';
import { CreateVaultForm } from './CreateVaultForm';
import { KeptBackupNotice } from './KeptBackupNotice';
import { NoticeBox } from './NoticeBox';
import { Spinner } from './Spinner';
import { UnlockForm } from './UnlockForm';

export type AuthPanelProps = Omit<AuthScreenProps, 'onRecoveredSession'> & {
  onSyncWithOneDrive: () => void;
  isSyncProbing: boolean;
  syncError: string | null;
};

/** The left half of the sign-in screen: the first-run form, or the ways to unlock. */
export function AuthPanel(props: AuthPanelProps) {
  const { needsSetup, runtime, isSubmitting } = props;
  return (
    <section className="panel relative flex flex-col gap-5 p-7">
      <BrandMark icon={<LogoImage size={22} />} />
      <div className="flex flex-col gap-2">
        <p className="font-mono text-xs font-semibold tracking-widest text-accent uppercase">
          {translate('auth.localSecureAccess')}
        </p>
        <h1 className="text-2xl font-semibold tracking-tight text-text-primary">
          {translate(needsSetup ? 'auth.createTitle' : 'auth.unlockTitle')}
        </h1>
        <p className="text-sm leading-relaxed text-text-secondary">
          {translate(needsSetup ? 'auth.createHelp' : 'auth.coreDerivation')}
        </p>
      </div>
      <BrowserPreviewNotice runtime={runtime} needsSetup={needsSetup} />
      <AuthPanelBody {...props} />
      {needsSetup && (
        <div className="flex flex-col gap-2 border-t border-border pt-4">
          <button
            type="button"
            onClick={props.onSyncWithOneDrive}
            disabled={props.isSyncProbing || isSubmitting}
            className="flex items-center justify-center gap-2 rounded-xl border border-accent/40 px-4 py-2.5 text-sm font-semibold text-accent transition hover:bg-accent/10 disabled:opacity-60"
          >
            {props.isSyncProbing && <Spinner />}
            {translate(props.isSyncProbing ? 'sync.searching' : 'auth.recoverySync')}
          </button>
          <p className="text-xs leading-relaxed text-text-muted">{translate('auth.oneDriveRecoveryHelp')}</p>
          {props.syncError !== null && (
            <p role="alert" className="text-xs text-red-300">
              {props.syncError}
            </p>
          )}
        </div>
      )}
    </section>
  );
}

function AuthPanelBody({
  needsSetup,
  helloStatus,
  isSubmitting,
  error,
  notice,
  lockWarning,
  kept,
  onCreateVault,
  onUnlock,
  onInput,
  onUnlockWithWindowsHello,
}: AuthPanelProps) {
  // Above the form: what happened to the vault file, which the person's typing does not clear. A
  // lock that found another copy's file names the backup that keeps what the session had, beside its
  // reason.
  const fileWarning = (
    <>
      {lockWarning !== null && <NoticeBox tone="warning">{translate(lockWarning)}</NoticeBox>}
      {kept !== null && <KeptBackupNotice kept={kept} />}
    </>
  );
  if (needsSetup) {
    return (
      <div className="flex flex-col gap-4">
        {fileWarning}
        <CreateVaultForm onCreateVault={onCreateVault} onInput={onInput} isSubmitting={isSubmitting} error={error} />
      </div>
    );
  }
  const unlockForm = (
    <UnlockForm onUnlock={onUnlock} onInput={onInput} isSubmitting={isSubmitting} error={error} notice={notice} />
  );
  if (helloStatus?.enabled === true && !helloStatus.masterPasswordRequired) {
    return (
      <div className="flex flex-col gap-4">
        {fileWarning}
        <WindowsHelloLayout isSubmitting={isSubmitting} onUnlockWithWindowsHello={onUnlockWithWindowsHello}>
          {unlockForm}
        </WindowsHelloLayout>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-4">
      {fileWarning}
      {helloStatus?.enabled === true && helloStatus.masterPasswordRequired && (
        <div className="rounded-xl border border-amber-400/30 bg-amber-500/10 px-4 py-3 text-sm leading-relaxed text-amber-200">
          {translate('auth.masterReminder')}
        </div>
      )}
      {unlockForm}
    </div>
  );
}

interface WindowsHelloLayoutProps {
  isSubmitting: boolean;
  onUnlockWithWindowsHello: () => Promise<void>;
  children: ReactNode;
}

function WindowsHelloLayout({ isSubmitting, onUnlockWithWindowsHello, children }: WindowsHelloLayoutProps) {
  // Closed when the layout first shows; the store's error and notice wait inside it.
  const [open, setOpen] = useState(false);
  const unlock = () => {
    // The store already holds a failure, and the disclosure shows it.
    onUnlockWithWindowsHello().catch(() => undefined);
  };
  return (
    <div className="flex flex-col gap-4">
      <button
        type="button"
        onClick={unlock}
        disabled={isSubmitting}
        className="flex w-full items-center justify-center gap-2 rounded-xl bg-accent px-4 py-3 text-sm font-semibold text-on-accent transition hover:bg-accent-dim disabled:opacity-70"
      >
        {isSubmitting && <Spinner />}
        {translate(isSubmitting ? 'auth.validatingIdentity' : 'auth.useWindowsHello')}
      </button>
      <p className="text-center text-xs leading-relaxed text-text-muted">{translate('auth.windowsHelloPrimary')}</p>
      <div className="rounded-xl border border-border">
        <button
          type="button"
          aria-expanded={open}
          aria-controls="master-password-disclosure"
          onClick={() => setOpen((shown) => !shown)}
          className="flex w-full items-center justify-between px-4 py-3 text-sm font-medium text-text-secondary transition hover:text-text-primary"
        >
          {translate('auth.useMasterInstead')}
          <ChevronDownIcon className={joinClassNames('transition-transform', open && 'rotate-180')} />
        </button>
        {open && (
          <div id="master-password-disclosure" className="border-t border-border px-4 pt-4 pb-2">
            {children}
          </div>
        )}
      </div>
    </div>
  );
}
