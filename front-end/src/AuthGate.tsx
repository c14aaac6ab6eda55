import { type ComponentType, useCallback, useEffect, useRef, useState } from 'react';

import { AuthScreen, type AuthStatus, type LockReason, useAuth, useInactivityLock } from './auth';
import { BootSplash, useFeedbackStore } from './shell';
import { type LostChangeCause, useVaultSettingsStore, useVaultStore } from './vault';
import type { VaultWorkspaceProps } from './workspace';

type WorkspaceScreen = ComponentType<VaultWorkspaceProps>;

const LOST_CHANGE_LOCKS: Readonly<Record<LostChangeCause, LockReason>> = {
  rekeyed: 'unsavedRekeyed',
  otherVault: 'unsavedOtherVault',
  unfollowed: 'unsavedUnfollowed',
};

// The workspace, with its dialogs and tools, is a fifth of the page's script, and the first screen
// never shows it: it is a script of its own, fetched and run once the sign-in status is known, long
// before an unlock can finish, so the window's first paint does not wait for it.
let workspaceScreen: WorkspaceScreen | null = null;
let workspaceLoad: Promise<WorkspaceScreen> | null = null;

export function loadWorkspaceScreen(): Promise<WorkspaceScreen> {
  workspaceLoad ??= import('./workspace').then(
    (module) => (workspaceScreen = module.VaultWorkspace),
    (error: unknown) => {
      // The next change of status asks again.
      workspaceLoad = null;
      throw error;
    },
  );
  return workspaceLoad;
}

function useWorkspaceScreen(status: AuthStatus): WorkspaceScreen | null {
  const [screen, setScreen] = useState<WorkspaceScreen | null>(() => workspaceScreen);
  useEffect(() => {
    if (screen !== null || status === 'idle' || status === 'checking') return;
    let current = true;
    loadWorkspaceScreen().then(
      (loaded) => {
        if (current) setScreen(() => loaded);
      },
      (error: unknown) => console.error('Quillora could not load the vault workspace.', error),
    );
    return () => {
      current = false;
    };
  }, [screen, status]);
  return screen;
}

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
  const lockForReauthentication = useCallback(() => void lock('reauthentication'), [lock]);
  const lockForLostChange = useCallback((cause: LostChangeCause) => void lock(LOST_CHANGE_LOCKS[cause]), [lock]);
  const VaultWorkspace = useWorkspaceScreen(status);

  if (status === 'idle' || status === 'checking') return <BootSplash />;
  if (sessionOpen) {
    if (VaultWorkspace === null) return <BootSplash />;
    return (
      <VaultWorkspace
        onLogout={lockManually}
        onReauthenticationRequired={lockForReauthentication}
        onChangeLost={lockForLostChange}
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
      lockWarning={auth.lockWarning}
      kept={auth.kept}
      runtime={auth.runtime}
      onRecoveredSession={auth.acceptRecoveredSession}
      helloStatus={auth.helloStatus}
      onUnlockWithWindowsHello={auth.unlockWithWindowsHello}
    />
  );
}
