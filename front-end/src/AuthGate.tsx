import { useCallback, useEffect, useRef } from 'react';

import { AuthScreen, useAuth, useInactivityLock } from './auth';
import { BootSplash, useFeedbackStore } from './shell';
import { useVaultSettingsStore, useVaultStore } from './vault';
import { VaultWorkspace } from './workspace';

/** Picks the main window's screen from the sign-in status, for the whole life of the page. */
export function AuthGate() {
  const auth = useAuth();
  const { status, initialize, lock } = auth;

  // Strict mode runs effects twice on purpose: the first status query must still go out once.
  const initialized = useRef(false);
  useEffect(() => {
    if (initialized.current) return;
    initialized.current = true;
    void initialize();
  }, [initialize]);

  const lockForInactivity = useCallback(() => lock('inactivity'), [lock]);
  useInactivityLock({ enabled: status === 'unlocked', onTimeout: lockForInactivity });

  // Nothing of a session may outlive it: no credential list, vault setting or message stays
  // behind once the vault is closed.
  const sessionOpen = status === 'unlocked' || status === 'locking';
  useEffect(() => {
    if (sessionOpen) return;
    useVaultStore.getState().reset();
    useVaultSettingsStore.getState().reset();
    useFeedbackStore.getState().clearFeedback();
  }, [sessionOpen]);

  const lockManually = useCallback(() => void lock('manual'), [lock]);

  if (status === 'idle' || status === 'checking') return <BootSplash />;
  if (sessionOpen) {
    return (
      <VaultWorkspace
        onLogout={lockManually}
        onChangeMasterPassword={auth.changeMasterPassword}
        isLocking={status === 'locking'}
      />
    );
  }
  return (
    <AuthScreen
      onCreateVault={auth.createVault}
      onUnlock={auth.unlock}
      onInput={auth.clearFeedback}
      isSubmitting={status === 'creating' || status === 'unlocking'}
      needsSetup={status === 'needsSetup' || status === 'creating'}
      error={auth.error}
      notice={auth.notice}
      runtime={auth.runtime}
      onRecoveredSession={auth.acceptRecoveredSession}
      helloStatus={auth.helloStatus}
      onUnlockWithWindowsHello={auth.unlockWithWindowsHello}
    />
  );
}
