import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { authGateway, type AuthGateway, type LockResult, type SessionInfo, type WindowsHelloStatus } from '../gateways';
import { type CatalogueKey, setLanguageSilently } from '../i18n';
import { useFeedbackStore } from '../shell';
import { type AuthStatus, useAuthStore } from './authStore';
import { type LockReason, useAuth } from './useAuth';

const SESSION: SessionInfo = { vaultId: '6f1c2a52-6c1e-4a70-9f87-3d9e0c1b2a11', unlockedAt: '2026-12-13T18:00:00+00:00' };
const HELLO_ON: WindowsHelloStatus = { supported: true, enabled: true, masterPasswordRequired: false };
const STORAGE_FAILURE = { code: 'STORAGE_FAILURE', message: 'back end text, never shown' };

type Answers = Partial<Record<keyof AuthGateway, { value: unknown } | { error: unknown }>>;

/** Scripts the sign-in gateway: every method answers from `answers`, and the calls are counted. */
function script(answers: Answers) {
  const methods = Object.keys(authGateway) as (keyof AuthGateway)[];
  return Object.fromEntries(
    methods.map((method) => {
      const answer = answers[method];
      const spy = vi.spyOn(authGateway, method).mockImplementation((() =>
        answer === undefined
          ? Promise.reject(new Error(`unexpected call of ${method}`))
          : 'error' in answer
            ? Promise.reject(answer.error)
            : Promise.resolve(answer.value)) as never);
      return [method, spy];
    }),
  ) as Record<keyof AuthGateway, ReturnType<typeof vi.spyOn>>;
}

function startIn(status: AuthStatus, { session = null, notice = null }: { session?: SessionInfo | null; notice?: string | null } = {}) {
  useAuthStore.setState({ status, session, error: null, notice });
}

beforeEach(() => {
  setLanguageSilently('es');
  useAuthStore.setState({ status: 'idle', session: null, error: null, notice: null, lockWarning: null, kept: null });
  useFeedbackStore.setState({ feedback: null });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

type Operation = (auth: ReturnType<typeof useAuth>) => Promise<unknown>;
interface Row {
  start: [AuthStatus, SessionInfo | null];
  answers: Answers;
  run: Operation;
  status: AuthStatus;
  session: SessionInfo | null;
  error: string | null;
  notice: string | null;
  rejects?: boolean;
  helloReads?: number;
}

const rows: Record<string, Row> = {
  'a first start without a vault': {
    start: ['idle', null],
    answers: { getVaultStatus: { value: { state: 'notInitialized' } } },
    run: (auth) => auth.initialize(),
    status: 'needsSetup', session: null, error: null, notice: null, helloReads: 0,
  },
  'a start with a locked vault': {
    start: ['idle', null],
    answers: { getVaultStatus: { value: { state: 'locked' } }, getWindowsHelloStatus: { value: HELLO_ON } },
    run: (auth) => auth.initialize(),
    status: 'locked', session: null, error: null, notice: null, helloReads: 1,
  },
  'a start while the back end holds the session': {
    start: ['idle', null],
    answers: { getVaultStatus: { value: { state: 'unlocked', session: SESSION } } },
    run: (auth) => auth.initialize(),
    status: 'unlocked', session: SESSION, error: null, notice: null, helloReads: 0,
  },
  'a start whose status query fails': {
    start: ['idle', null],
    answers: { getVaultStatus: { error: STORAGE_FAILURE } },
    run: (auth) => auth.initialize(),
    status: 'locked', session: null, error: 'No fue posible acceder al archivo cifrado de la bóveda.', notice: null, helloReads: 0,
  },
  'a creation': {
    start: ['needsSetup', null],
    answers: { createVault: { value: { session: SESSION, restoredFrom: null } }, getWindowsHelloStatus: { value: HELLO_ON } },
    run: (auth) => auth.createVault('a long enough password'),
    status: 'unlocked', session: SESSION, error: null, notice: null, helloReads: 1,
  },
  'a failed creation': {
    start: ['needsSetup', null],
    answers: { createVault: { error: { code: 'MASTER_PASSWORD_TOO_WEAK', message: 'x' } } },
    run: (auth) => auth.createVault('short'),
    status: 'needsSetup', session: null, error: 'Usa una contraseña maestra de al menos 12 caracteres.', notice: null, rejects: true, helloReads: 0,
  },
  'a failed unlock': {
    start: ['locked', null],
    answers: { unlockVault: { error: { code: 'INVALID_MASTER_PASSWORD', message: 'x' } } },
    run: (auth) => auth.unlock('wrong'),
    status: 'locked', session: null, error: 'La contraseña maestra no es correcta.', notice: null, rejects: true, helloReads: 0,
  },
  'an unlock with a password the vault was changed from': {
    start: ['locked', null],
    answers: { unlockVault: { error: { code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' } } },
    run: (auth) => auth.unlock('the retired one'),
    status: 'locked', session: null, notice: null, rejects: true, helloReads: 0,
    error: 'La bóveda ya no se abre con esta contraseña maestra: se cambió después, quizá en otro equipo. Inicia sesión con la contraseña maestra vigente.',
  },
  'a failed Windows Hello unlock': {
    start: ['locked', null],
    answers: { unlockWithWindowsHello: { error: { code: 'WINDOWS_HELLO_FAILED', message: 'x' } } },
    run: (auth) => auth.unlockWithWindowsHello(),
    status: 'locked', session: null, error: 'Windows Hello no pudo validar tu identidad.', notice: null, rejects: true, helloReads: 0,
  },
  'a manual lock': {
    start: ['unlocked', SESSION],
    answers: { lockVault: { value: { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null } } },
    run: (auth) => auth.lock(),
    status: 'locked', session: null, error: null, notice: 'La bóveda se bloqueó correctamente.', helloReads: 0,
  },
  'a lock without a backup': {
    start: ['unlocked', SESSION],
    answers: { lockVault: { value: { backupCreated: false, rekeyedElsewhere: false, keptAt: null, keptIn: null } } },
    run: (auth) => auth.lock('manual'),
    status: 'locked', session: null, error: null, notice: 'La bóveda se bloqueó correctamente. No fue posible crear el backup automático.',
  },
  'a lock for inactivity': {
    start: ['unlocked', SESSION],
    answers: { lockVault: { value: { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null } } },
    run: (auth) => auth.lock('inactivity'),
    status: 'locked', session: null, error: null, notice: 'La bóveda se bloqueó automáticamente por inactividad.',
  },
  'a failed lock the back end confirms as locked': {
    start: ['unlocked', SESSION],
    answers: { lockVault: { error: { code: 'SESSION_UNAVAILABLE', message: 'x' } }, getVaultStatus: { value: { state: 'locked' } } },
    run: (auth) => auth.lock(),
    status: 'locked', session: null, error: 'El estado seguro de la sesión no está disponible.', notice: null,
  },
  'a failed lock whose status cannot be read': {
    start: ['unlocked', SESSION],
    answers: { lockVault: { error: 'BACKEND_TASK_FAILED' }, getVaultStatus: { error: STORAGE_FAILURE } },
    run: (auth) => auth.lock(),
    status: 'locked', session: null, error: 'El núcleo seguro no pudo completar la operación.', notice: null,
  },
  'a failed lock while the back end still holds the vault open': {
    start: ['unlocked', SESSION],
    answers: { lockVault: { error: STORAGE_FAILURE }, getVaultStatus: { value: { state: 'unlocked', session: SESSION } } },
    run: (auth) => auth.lock(),
    status: 'unlocked', session: SESSION, error: null, notice: null,
  },
  'a change of the master password': {
    start: ['unlocked', SESSION],
    answers: { changeMasterPassword: { value: undefined } },
    run: (auth) => auth.changeMasterPassword('old password 12', 'new password 12', 'new password 12'),
    status: 'locked', session: null, error: null, notice: 'Contraseña maestra actualizada. Inicia sesión nuevamente.',
  },
  'a refused change of the master password': {
    start: ['unlocked', SESSION],
    answers: { changeMasterPassword: { error: { code: 'INVALID_MASTER_PASSWORD', message: 'x' } } },
    run: (auth) => auth.changeMasterPassword('wrong', 'new password 12', 'new password 12'),
    status: 'unlocked', session: SESSION, error: null, notice: null, rejects: true,
  },
  'a recovered OneDrive session': {
    start: ['needsSetup', null],
    answers: {},
    run: async (auth) => auth.acceptRecoveredSession({ session: SESSION, restoredFrom: null }),
    status: 'unlocked', session: SESSION, error: null, notice: null, helloReads: 0,
  },
};

describe('useAuth', () => {
  it.each(Object.entries(rows))('%s', async (_name, row) => {
    const calls = script(row.answers);
    startIn(row.start[0], { session: row.start[1] });
    const { result } = renderHook(() => useAuth());
    const outcome = act(() => row.run(result.current));
    if (row.rejects) await expect(outcome).rejects.toMatchObject({ name: 'AuthError' });
    else await outcome;
    const { status, session, error, notice } = useAuthStore.getState();
    expect({ status, session, error: error?.message ?? null, notice }).toEqual({
      status: row.status,
      session: row.session,
      error: row.error,
      notice: row.notice,
    });
    if (row.helloReads !== undefined) expect(calls.getWindowsHelloStatus).toHaveBeenCalledTimes(row.helloReads);
    // The page never locks by itself on a re-key: the back end already ended the session.
    if (row.answers.changeMasterPassword) expect(calls.lockVault).not.toHaveBeenCalled();
  });

  // A lock that found another copy's file at the vault's name names the backup that keeps what the
  // session had, and when it was written, whatever the reason, beside the reason's own notice or
  // warning, and whether the master password changed elsewhere (the backup opens with the one the
  // session had); a more telling reason that comes once the sign-in shows leaves it said.
  const KEPT_AT = '2026-12-11T09:30:00Z';
  const KEPT_IN = 'vault-backup-20261211T093000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
  const keptLock = (rekeyedElsewhere = false): LockResult => ({ backupCreated: true, rekeyedElsewhere, keptAt: KEPT_AT, keptIn: KEPT_IN });
  it.each<{ reasons: LockReason[]; answer: LockResult; notice: string | null; lockWarning: CatalogueKey | null }>([
    { reasons: ['manual'], answer: keptLock(), notice: 'La bóveda se bloqueó correctamente.', lockWarning: null },
    { reasons: ['manual'], answer: { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null }, notice: 'La bóveda se bloqueó correctamente.', lockWarning: null },
    { reasons: ['inactivity'], answer: keptLock(), notice: 'La bóveda se bloqueó automáticamente por inactividad.', lockWarning: null },
    { reasons: ['manual'], answer: keptLock(true), notice: 'La bóveda se bloqueó correctamente.', lockWarning: 'auth.lockedRekeyed' },
    { reasons: ['reauthentication'], answer: keptLock(), notice: null, lockWarning: 'auth.lockedRekeyed' },
    { reasons: ['unsavedRekeyed'], answer: keptLock(true), notice: null, lockWarning: 'auth.lockedRekeyedUnsaved' },
    { reasons: ['unsavedOtherVault'], answer: keptLock(), notice: null, lockWarning: 'auth.lockedOtherVault' },
    { reasons: ['unsavedUnfollowed'], answer: keptLock(), notice: null, lockWarning: 'auth.lockedExternalChange' },
    { reasons: ['reauthentication', 'unsavedRekeyed'], answer: keptLock(true), notice: null, lockWarning: 'auth.lockedRekeyedUnsaved' },
  ])('a lock for $reasons answered $answer', async ({ reasons, answer, notice, lockWarning }) => {
    const calls = script({ lockVault: { value: answer } });
    startIn('unlocked', { session: SESSION });
    const { result } = renderHook(() => useAuth());
    for (const reason of reasons) await act(() => result.current.lock(reason));
    const state = useAuthStore.getState();
    expect({ status: state.status, notice: state.notice, lockWarning: state.lockWarning, kept: state.kept }).toEqual({
      status: 'locked',
      notice,
      lockWarning,
      kept: answer.keptAt === null ? null : { savedAt: KEPT_AT, fileName: KEPT_IN, rekeyedElsewhere: answer.rekeyedElsewhere },
    });
    expect(calls.lockVault).toHaveBeenCalledOnce();
  });

  it('shows a lock the back end refused as an error message and keeps the workspace', async () => {
    script({ lockVault: { error: STORAGE_FAILURE }, getVaultStatus: { value: { state: 'unlocked', session: SESSION } } });
    startIn('unlocked', { session: SESSION });
    const { result } = renderHook(() => useAuth());
    const seen: AuthStatus[] = [];
    const stop = useAuthStore.subscribe((state) => seen.push(state.status));
    await act(() => result.current.lock());
    stop();
    expect(seen).toEqual(['locking', 'unlocked']);
    expect(useFeedbackStore.getState().feedback).toMatchObject({
      tone: 'error',
      message: 'No fue posible acceder al archivo cifrado de la bóveda.',
    });
  });

  it('clearFeedback right after a lock keeps the status and drops the notice', async () => {
    script({ lockVault: { value: { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null } } });
    startIn('unlocked', { session: SESSION });
    const { result } = renderHook(() => useAuth());
    await act(() => result.current.lock());
    act(() => result.current.clearFeedback());
    expect(useAuthStore.getState()).toMatchObject({ status: 'locked', notice: null, error: null });
  });

  it('sends only the master password and keeps no copy of it', async () => {
    const calls = script({ createVault: { value: { session: SESSION, restoredFrom: null } }, getWindowsHelloStatus: { value: HELLO_ON } });
    const { result } = renderHook(() => useAuth());
    await act(() => result.current.createVault('correct horse battery'));
    expect(calls.createVault).toHaveBeenCalledExactlyOnceWith({ masterPassword: 'correct horse battery' });
    expect(JSON.stringify(useAuthStore.getState())).not.toContain('correct horse battery');
  });

  it.each([
    ['a held status turns to the master-password layout', HELLO_ON, { ...HELLO_ON, masterPasswordRequired: true }],
    ['no held status stays unread', null, null],
  ])('a Windows Hello reminder: %s', async (_case, held, expected) => {
    script({
      getVaultStatus: { value: { state: 'locked' } },
      getWindowsHelloStatus: { value: held },
      unlockWithWindowsHello: { error: { code: 'MASTER_PASSWORD_REMINDER_REQUIRED', message: 'x' } },
    });
    const { result } = renderHook(() => useAuth());
    if (held !== null) await act(() => result.current.initialize());
    await act(() => expect(result.current.unlockWithWindowsHello()).rejects.toMatchObject({ code: 'MASTER_PASSWORD_REMINDER_REQUIRED' }));
    expect(result.current.helloStatus).toEqual(expected);
    expect(result.current.error?.message).toBe('Por seguridad, introduce tu contraseña maestra en este acceso.');
  });

  it('holds an unreadable Windows Hello status as all false', async () => {
    script({ getWindowsHelloStatus: { error: STORAGE_FAILURE } });
    const { result } = renderHook(() => useAuth());
    await act(async () => {
      await expect(result.current.refreshWindowsHelloStatus()).resolves.toEqual({ supported: false, enabled: false, masterPasswordRequired: false });
    });
    expect(result.current.helloStatus).toEqual({ supported: false, enabled: false, masterPasswordRequired: false });
  });

  it('keeps its operations from render to render', () => {
    const { result, rerender } = renderHook(() => useAuth());
    const first = result.current;
    act(() => useAuthStore.getState().setNeedsSetup());
    rerender();
    for (const name of ['initialize', 'createVault', 'unlock', 'unlockWithWindowsHello', 'refreshWindowsHelloStatus', 'lock', 'changeMasterPassword', 'acceptRecoveredSession', 'clearFeedback'] as const) {
      expect(result.current[name]).toBe(first[name]);
    }
  });
});
