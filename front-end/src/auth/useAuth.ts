import { useCallback, useEffect, useRef, useState } from 'react';

import {
  type AuthError,
  type AuthRuntime,
  authRuntime,
  listenForRefusedSaves,
  refusedSavesTold,
  type RestoredFrom,
  type SessionResult,
  toAuthError,
  type VaultStatus,
  type WindowsHelloStatus,
} from '../gateways';
import { type CatalogueKey, savedAtText, translate } from '../i18n';
import { useFeedbackStore } from '../shell';
import { type AuthStatus, type KeptBackup, useAuthStore } from './authStore';

/**
 * Why the vault is locked: by hand, after five idle minutes, because its file was re-keyed
 * elsewhere, or because a save was refused over an outside change to a file that the session cannot
 * take in (re-keyed, another vault's, or one this back end does not follow), which cost that change;
 * a file re-keyed while a dialog held an unsaved change cost that change too.
 */
export type LockReason =
  | 'manual'
  | 'inactivity'
  | 'reauthentication'
  | 'unsavedRekeyed'
  | 'unsavedOtherVault'
  | 'unsavedUnfollowed';

/**
 * What the sign-in screen keeps saying after a lock the person did not ask for, in place of any
 * notice: no lock forced by the file reads as a success.
 */
const LOCK_WARNINGS: Readonly<Partial<Record<LockReason, CatalogueKey>>> = {
  reauthentication: 'auth.lockedRekeyed',
  unsavedRekeyed: 'auth.lockedRekeyedUnsaved',
  unsavedOtherVault: 'auth.lockedOtherVault',
  unsavedUnfollowed: 'auth.lockedExternalChange',
};

/**
 * How much each reason tells of why the session ended. A lock asked for while another is on its way
 * sends nothing more, and its reason replaces the first only when it tells more: a save lost over a
 * re-keyed file outranks the re-key the watcher's reload reports next, whichever comes first.
 */
const LOCK_REASON_RANK: Readonly<Record<LockReason, number>> = {
  manual: 0,
  inactivity: 0,
  reauthentication: 1,
  unsavedRekeyed: 2,
  unsavedOtherVault: 2,
  unsavedUnfollowed: 2,
};

/** The reason the sign-in shows: `later` only where it tells more than `held`. */
export function mostTellingLockReason(held: LockReason, later: LockReason): LockReason {
  return LOCK_REASON_RANK[later] > LOCK_REASON_RANK[held] ? later : held;
}

/** What an unreadable Windows Hello status counts as: not there, so the password form shows. */
const HELLO_UNREADABLE: WindowsHelloStatus = Object.freeze({
  supported: false,
  enabled: false,
  masterPasswordRequired: false,
});

const { gateway } = authRuntime;

/** The notice of a lock the person asked for, or that inactivity made; null for a forced one. */
function lockNotice(reason: LockReason, backupCreated: boolean): string | null {
  if (reason !== 'manual' && reason !== 'inactivity') return null;
  const notice = translate(reason === 'inactivity' ? 'auth.lockedInactivity' : 'auth.lockedManual');
  // The warning begins with its own blank.
  return backupCreated ? notice : notice + translate('auth.backupWarning');
}

/**
 * What an unlock that opened a copy says, by why the vault file was passed over: a file under an
 * older master password is still there, and the person is told it will be kept, not that it was
 * missing.
 */
const RESTORED_TEXTS: Readonly<Record<RestoredFrom['vaultFile'], Record<RestoredFrom['copy'], CatalogueKey>>> = {
  missing: { backup: 'auth.restoredBackup', previousVersion: 'auth.restoredPreviousVersion' },
  olderKey: { backup: 'auth.restoredBackupOlderKey', previousVersion: 'auth.restoredPreviousVersionOlderKey' },
};

/** The same, where the sign-in has already kept that file in a backup, which it names. */
const RESTORED_KEPT_TEXTS: Readonly<Record<RestoredFrom['copy'], CatalogueKey>> = {
  backup: 'auth.restoredBackupOlderKeyKept',
  previousVersion: 'auth.restoredPreviousVersionOlderKeyKept',
};

/**
 * Shows the workspace of the session an unlock opened. Where a copy was opened in place of the
 * vault file, the person is told which copy, from when, and why: changes made after it are not in
 * it. A file the sign-in kept in a backup is named, so the person finds that one among the others;
 * the notice then stays until closed, long enough to read or copy the name.
 */
function enterSession({ session, restoredFrom }: SessionResult): void {
  useAuthStore.getState().setUnlocked(session);
  if (restoredFrom === null) return;
  const { copy, savedAt, vaultFile, keptIn } = restoredFrom;
  const key = keptIn === null ? RESTORED_TEXTS[vaultFile][copy] : RESTORED_KEPT_TEXTS[copy];
  const message = translate(key, { savedAt: savedAtText(savedAt), file: keptIn });
  useFeedbackStore.getState().showFeedback(keptIn === null ? { tone: 'warning', message } : { tone: 'warning', message, verbatim: keptIn });
}

/** The back end's own word on the vault, or null when it cannot be read. */
async function readVaultStatus(): Promise<VaultStatus | null> {
  try {
    return await gateway.getVaultStatus();
  } catch {
    return null;
  }
}

/**
 * Locks the vault and shows the sign-in with the notice and warning of `pending.reason`, as it reads
 * when the answer comes; a lock that failed stays in the workspace while the back end holds the
 * vault open.
 */
interface PendingLock {
  reason: LockReason;
  answered: Promise<void>;
  /**
   * What the sign-in shows once the lock is answered: the reason its warning gives, its notice, and
   * the backup that keeps what the session had over another copy's file.
   */
  shown?: SignIn;
}

interface SignIn {
  reason: LockReason;
  notice: string | null;
  kept: KeptBackup | null;
}

/** Shows the sign-in after a lock, with its notice, the warning for `reason`, and the kept backup. */
function showSignIn({ reason, notice, kept }: SignIn): void {
  useAuthStore.getState().setLocked(notice, LOCK_WARNINGS[reason] ?? null, kept);
}

async function lockAndShowSignIn(pending: PendingLock): Promise<void> {
  const store = useAuthStore.getState();
  const heldSession = store.session;
  store.setLocking();
  try {
    const { backupCreated, rekeyedElsewhere, keptAt, keptIn } = await gateway.lockVault();
    // A save refused just before this answer may have cost a change, which its listeners tell as a
    // more telling reason: the sign-in says it from its first moment.
    await refusedSavesTold();
    // A folder that shows the master password changed elsewhere tells why the password no longer
    // opens the vault; the backup's warning shows only where its write failed.
    const reason = rekeyedElsewhere ? mostTellingLockReason(pending.reason, 'reauthentication') : pending.reason;
    // The kept backup says under which master password it opens where that changed elsewhere.
    const kept = keptAt === null ? null : { savedAt: keptAt, fileName: keptIn, rekeyedElsewhere };
    pending.shown = { reason, notice: lockNotice(pending.reason, backupCreated), kept };
    showSignIn(pending.shown);
  } catch (failure) {
    const authError = toAuthError(failure);
    // A lock screen over a vault the back end still holds open would hand the vault back to
    // whoever reloads the page: ask, and stay in the workspace while the vault is open.
    const backEnd = await readVaultStatus();
    const stillOpen = backEnd?.state === 'unlocked' ? (backEnd.session ?? heldSession) : null;
    if (stillOpen === null) {
      store.setError(authError);
      return;
    }
    store.setUnlocked(stillOpen);
    useFeedbackStore.getState().showFeedback({ tone: 'error', message: authError.message });
  }
}

/**
 * The sign-in state of the main window and its operations. A master password goes straight into
 * one gateway call; nothing here keeps a copy of it.
 */
export function useAuth() {
  const status = useAuthStore((state) => state.status);
  const session = useAuthStore((state) => state.session);
  const error = useAuthStore((state) => state.error);
  const notice = useAuthStore((state) => state.notice);
  const lockWarning = useAuthStore((state) => state.lockWarning);
  const kept = useAuthStore((state) => state.kept);
  const [helloStatus, setHelloStatus] = useState<WindowsHelloStatus | null>(null);
  // The lock on its way to the back end, and the reason its answer is shown with.
  const lockOnItsWay = useRef<PendingLock | null>(null);
  // The lock whose sign-in shows now: a reason that tells more, arriving after its answer, replaces its own.
  const lastLock = useRef<PendingLock | null>(null);

  const refreshWindowsHelloStatus = useCallback(async (): Promise<WindowsHelloStatus> => {
    let next: WindowsHelloStatus;
    try {
      next = await gateway.getWindowsHelloStatus();
    } catch {
      next = HELLO_UNREADABLE;
    }
    setHelloStatus(next);
    return next;
  }, []);

  const initialize = useCallback(async (): Promise<void> => {
    const store = useAuthStore.getState();
    store.setChecking();
    let answer: VaultStatus;
    try {
      answer = await gateway.getVaultStatus();
    } catch (failure) {
      store.setError(toAuthError(failure));
      return;
    }
    if (answer?.state === 'notInitialized') {
      store.setNeedsSetup();
      return;
    }
    // A page loaded again while the back end kept the vault open goes straight back in.
    if (answer?.state === 'unlocked' && answer.session !== undefined) {
      store.setUnlocked(answer.session);
      return;
    }
    await refreshWindowsHelloStatus();
    store.setLocked();
  }, [refreshWindowsHelloStatus]);

  /**
   * Opens the vault through `open`: the store is busy meanwhile, then unlocked with the answer's
   * session; a failure is stored with `failedStatus` and thrown, so the form can take the focus back.
   */
  const openVault = useCallback(
    async (
      open: () => Promise<SessionResult>,
      busy: 'creating' | 'unlocking',
      failedStatus: AuthStatus,
    ): Promise<AuthError | null> => {
      const store = useAuthStore.getState();
      if (busy === 'creating') store.setCreating();
      else store.setUnlocking();
      try {
        enterSession(await open());
      } catch (failure) {
        const authError = toAuthError(failure);
        // A sign-in that finds no vault asks for the status again: with none left (the file and its
        // copy deleted while locked), the first-start screen takes over, to create or recover one.
        if (authError.code === 'VAULT_NOT_FOUND' && busy === 'unlocking' && (await readVaultStatus())?.state === 'notInitialized') {
          store.setNeedsSetup('auth.vaultMissing');
        } else {
          store.setError(authError, failedStatus);
        }
        return authError;
      }
      await refreshWindowsHelloStatus();
      return null;
    },
    [refreshWindowsHelloStatus],
  );

  const createVault = useCallback(
    async (masterPassword: string): Promise<void> => {
      const failure = await openVault(() => gateway.createVault({ masterPassword }), 'creating', 'needsSetup');
      if (failure !== null) throw failure;
    },
    [openVault],
  );

  const unlock = useCallback(
    async (masterPassword: string): Promise<void> => {
      const failure = await openVault(() => gateway.unlockVault({ masterPassword }), 'unlocking', 'locked');
      if (failure !== null) throw failure;
    },
    [openVault],
  );

  const unlockWithWindowsHello = useCallback(async (): Promise<void> => {
    const failure = await openVault(() => gateway.unlockWithWindowsHello(), 'unlocking', 'locked');
    if (failure === null) return;
    // The sign-in screen turns to its master-password layout, with the reminder.
    if (failure.code === 'MASTER_PASSWORD_REMINDER_REQUIRED') {
      setHelloStatus((held) => (held === null ? null : { ...held, masterPasswordRequired: true }));
    }
    throw failure;
  }, [openVault]);

  const lock = useCallback((reason: LockReason = 'manual'): Promise<void> => {
    // A lock asked for while one is on its way sends nothing more; the sign-in shows the more telling
    // of the two reasons when the one answer comes.
    const onItsWay = lockOnItsWay.current;
    if (onItsWay !== null) {
      onItsWay.reason = mostTellingLockReason(onItsWay.reason, reason);
      return onItsWay.answered;
    }
    // With the session already closed (a reload that outlived the workspace, or a save refused on its
    // way, reports the file it met) there is nothing to lock; the sign-in it left shows the more
    // telling reason.
    if (useAuthStore.getState().status !== 'unlocked') {
      const shown = lastLock.current?.shown;
      if (useAuthStore.getState().status === 'locked' && shown !== undefined) {
        const telling = mostTellingLockReason(shown.reason, reason);
        if (telling !== shown.reason) {
          shown.reason = telling;
          showSignIn(shown);
        }
      }
      return Promise.resolve();
    }
    const pending: PendingLock = { reason, answered: Promise.resolve() };
    lockOnItsWay.current = pending;
    lastLock.current = pending;
    pending.answered = lockAndShowSignIn(pending).finally(() => {
      lockOnItsWay.current = null;
    });
    return pending.answered;
  }, []);

  // A save refused over the file while or after the session ended for a new master password found
  // elsewhere lost its change with it, even where its word comes once the workspace that sent it
  // has gone: the sign-in says so.
  useEffect(
    () =>
      listenForRefusedSaves(() => {
        const reason = lockOnItsWay.current?.reason ?? lastLock.current?.shown?.reason;
        if (reason === 'reauthentication' && useAuthStore.getState().status !== 'unlocked') void lock('unsavedRekeyed');
      }),
    [lock],
  );

  const changeMasterPassword = useCallback(
    async (currentMasterPassword: string, newMasterPassword: string, newMasterPasswordConfirmation: string) => {
      try {
        await gateway.changeMasterPassword({ currentMasterPassword, newMasterPassword, newMasterPasswordConfirmation });
      } catch (failure) {
        throw toAuthError(failure);
      }
      // The back end ended the session itself as part of the change: no lock command follows.
      useAuthStore.getState().setLocked(translate('feedback.masterUpdated'));
    },
    [],
  );

  const acceptRecoveredSession = useCallback((recovered: SessionResult) => {
    enterSession(recovered);
  }, []);

  const clearFeedback = useCallback(() => {
    useAuthStore.getState().clearFeedback();
  }, []);

  const runtime: AuthRuntime = authRuntime.runtime;
  return {
    status,
    session,
    error,
    notice,
    lockWarning,
    kept,
    runtime,
    helloStatus,
    initialize,
    createVault,
    unlock,
    unlockWithWindowsHello,
    refreshWindowsHelloStatus,
    lock,
    changeMasterPassword,
    acceptRecoveredSession,
    clearFeedback,
  };
}

export type UseAuth = ReturnType<typeof useAuth>;
