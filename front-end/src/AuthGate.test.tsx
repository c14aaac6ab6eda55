import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type AuthStatus, useAuthStore } from './auth';
import { AuthGate } from './AuthGate';
import { installRecordingBridge } from './bridge/testBridge';
import { authGateway, credentialGateway, type LockResult, type SessionInfo, syncGateway } from './gateways';
import { callSave } from './gateways/command';
import { setLanguageSilently } from './i18n';
import { useFeedbackStore } from './shell';
import { INITIAL_VAULT_SETTINGS, useVaultSettingsStore, useVaultStore } from './vault';
import { deferred, webCredential } from './vault/testFixtures';
// The workspace the gate fetches on first need is compiled here, while the file loads: compiled on
// the gate's first fetch, under a loaded machine it took longer than a test waits for a screen.
// The gate still fetches it as it does in the program, now from the loaded modules.
import './workspace';

const SESSION: SessionInfo = { vaultId: '6f1c2a52-6c1e-4a70-9f87-3d9e0c1b2a11', unlockedAt: '2026-12-13T18:00:00+00:00' };

function answerStatus(status: object) {
  return vi.spyOn(authGateway, 'getVaultStatus').mockResolvedValue(status as never);
}

/** Takes the page's listeners for the watcher's events and for refused saves, to call by hand. */
function holdSyncListeners() {
  const held = { externalChange: (_payload: string) => undefined as void, refusedSave: (_shownInPlace: boolean) => undefined as void };
  vi.spyOn(syncGateway, 'listenForExternalChanges').mockImplementation(async (onChange) => {
    held.externalChange = onChange;
    return () => undefined;
  });
  vi.spyOn(syncGateway, 'listenForRefusedSaves').mockImplementation((onRefused) => {
    held.refusedSave = onRefused;
    return () => undefined;
  });
  return held;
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

describe('AuthGate', () => {
  it('asks for the vault status once per mount, also under strict mode', async () => {
    const query = answerStatus({ state: 'notInitialized' });
    render(
      <StrictMode>
        <AuthGate />
      </StrictMode>,
    );
    expect(screen.getByText('Verificando el estado seguro de la bóveda…')).toBeTruthy();
    expect(await screen.findByText('Crea tu bóveda local')).toBeTruthy();
    expect(query).toHaveBeenCalledOnce();
  });

  it.each<[AuthStatus, string]>([
    ['checking', 'Verificando el estado seguro de la bóveda…'],
    ['needsSetup', 'CREAR BÓVEDA LOCAL'],
    ['creating', 'CREANDO BÓVEDA…'],
    ['locked', 'DESBLOQUEAR BÓVEDA'],
    ['unlocking', 'DESBLOQUEANDO…'],
    ['unlocked', 'Bloquear bóveda'],
    ['locking', 'Bloqueando…'],
  ])('shows the screen of the status %s', async (status, text) => {
    // The first status query never answers, so the status set here stays.
    vi.spyOn(authGateway, 'getVaultStatus').mockReturnValue(new Promise(() => undefined));
    render(<AuthGate />);
    act(() => useAuthStore.setState({ status, session: status === 'unlocked' || status === 'locking' ? SESSION : null }));
    // An open session's screen comes with the workspace's own script, fetched on first need.
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('clears the message slot and the vault state as soon as the vault is closed, not while it locks', async () => {
    answerStatus({ state: 'unlocked', session: SESSION });
    let finishLock: () => void = () => undefined;
    vi.spyOn(authGateway, 'lockVault').mockImplementation(
      () => new Promise((resolve) => (finishLock = () => resolve({ backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null }))),
    );
    render(<AuthGate />);
    await screen.findByText('Bloquear bóveda');
    act(() => useFeedbackStore.getState().showFeedback({ tone: 'success', message: 'Folder “Bancos” creado.' }));
    expect(screen.getByText('Folder “Bancos” creado.')).toBeTruthy();
    act(() => {
      useVaultStore.setState({ search: 'git', selectedFolderId: 'f0000000-0000-4000-8000-000000000001' });
      useVaultSettingsStore.setState({ settings: { ...INITIAL_VAULT_SETTINGS, allowCredentialSharing: true } });
    });

    act(() => screen.getByText('Bloquear bóveda').click());
    expect(screen.getByText('Bloqueando…')).toBeTruthy();
    expect(useFeedbackStore.getState().feedback).not.toBeNull();

    await act(async () => finishLock());
    expect(useFeedbackStore.getState().feedback).toBeNull();
    expect(useVaultStore.getState()).toMatchObject({ search: '', selectedFolderId: null });
    expect(useVaultSettingsStore.getState().settings).toEqual(INITIAL_VAULT_SETTINGS);
    expect(screen.getByText('La bóveda se bloqueó correctamente.')).toBeTruthy();
  });

  it('locks after five minutes of mere pointer movement, with the inactivity notice', async () => {
    vi.useFakeTimers();
    answerStatus({ state: 'unlocked', session: SESSION });
    const lock = vi.spyOn(authGateway, 'lockVault').mockResolvedValue({ backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null });
    render(<AuthGate />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('Bloquear bóveda')).toBeTruthy();

    for (let second = 0; second < 300; second += 1) {
      window.dispatchEvent(new Event('pointermove'));
      await act(() => vi.advanceTimersByTimeAsync(1_000));
    }
    expect(lock).toHaveBeenCalledOnce();
    expect(useAuthStore.getState()).toMatchObject({ status: 'locked', notice: 'La bóveda se bloqueó automáticamente por inactividad.' });
    expect(screen.getByText('La bóveda se bloqueó automáticamente por inactividad.')).toBeTruthy();
  });

  it('a key press at 299,000 ms postpones the inactivity lock', async () => {
    vi.useFakeTimers();
    answerStatus({ state: 'unlocked', session: SESSION });
    const lock = vi.spyOn(authGateway, 'lockVault').mockResolvedValue({ backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null });
    render(<AuthGate />);
    await act(() => vi.advanceTimersByTimeAsync(299_000));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    await act(() => vi.advanceTimersByTimeAsync(299_000));
    expect(lock).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(lock).toHaveBeenCalledOnce();
  });

  // The ends of a session that its file forced: the sign-in screen says why until the next unlock,
  // and, where a save was refused first, that the change was not saved; no success notice beside it.
  it.each([
    {
      cause: 'a vault re-keyed elsewhere',
      reloadAnswer: { code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' },
      trigger: 'event',
      reason:
        'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo. Inicia sesión con la contraseña maestra vigente.',
    },
    {
      cause: 'a vault re-keyed elsewhere, found by a refused save',
      reloadAnswer: { code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' },
      trigger: 'refused save',
      reason:
        'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo, así que tu último cambio no se guardó. Inicia sesión con la contraseña maestra vigente para abrir la bóveda como quedó.',
    },
    {
      cause: 'a vault file that now holds another vault, found by a refused save',
      reloadAnswer: { code: 'SYNC_VAULT_MISMATCH', message: 'x' },
      trigger: 'refused save',
      reason:
        'El archivo de la bóveda fue reemplazado fuera de Quillora por el de otra bóveda, así que tu último cambio no se guardó y la sesión se cerró para no sobrescribirlo. Inicia sesión para abrir la bóveda que ahora guarda el archivo.',
    },
    {
      cause: 'a local vault whose file changed outside, found by a refused save, with a back end that does not follow it',
      reloadAnswer: { code: 'ONEDRIVE_NOT_FOUND', message: 'x' },
      trigger: 'refused save',
      reason:
        'El archivo de la bóveda cambió fuera de Quillora, así que tu último cambio no se guardó y la sesión se cerró para no sobrescribirlo. Inicia sesión para abrir la bóveda como quedó.',
    },
  ])('$cause is locked, and the sign-in screen says why until the next unlock', async ({ reloadAnswer, trigger, reason }) => {
    answerStatus({ state: 'unlocked', session: SESSION });
    const listeners = holdSyncListeners();
    vi.spyOn(syncGateway, 'reloadSyncedVault').mockRejectedValue(reloadAnswer);
    const lock = vi.spyOn(authGateway, 'lockVault').mockResolvedValue({ backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null });
    vi.spyOn(authGateway, 'unlockVault')
      .mockRejectedValueOnce({ code: 'INVALID_MASTER_PASSWORD', message: 'x' })
      .mockResolvedValue({ session: SESSION, restoredFrom: null });
    const user = userEvent.setup();
    render(<AuthGate />);
    await screen.findByText('Bloquear bóveda');

    await act(async () => (trigger === 'event' ? listeners.externalChange('oneDrive') : listeners.refusedSave(false)));
    const unlockButton = await screen.findByRole('button', { name: 'DESBLOQUEAR BÓVEDA' });
    expect(lock).toHaveBeenCalledOnce();
    expect(screen.getByText(reason)).toBeTruthy();
    expect(screen.queryByText('La bóveda se bloqueó correctamente.')).toBeNull();
    // Typing, and a password refused, leave it there.
    await user.type(screen.getByLabelText('Contraseña Maestra'), 'old master password');
    await user.click(unlockButton);
    expect(await screen.findByText('La contraseña maestra no es correcta.')).toBeTruthy();
    expect(screen.getByText(reason)).toBeTruthy();

    await user.type(screen.getByLabelText('Contraseña Maestra'), 'new master password');
    await user.click(unlockButton);
    await user.click(await screen.findByText('Bloquear bóveda'));
    expect(await screen.findByText('La bóveda se bloqueó correctamente.')).toBeTruthy();
    expect(screen.queryByText(reason)).toBeNull();
  });

  const REKEYED =
    'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo. Inicia sesión con la contraseña maestra vigente.';
  const REKEYED_UNSAVED =
    'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo, así que tu último cambio no se guardó. Inicia sesión con la contraseña maestra vigente para abrir la bóveda como quedó.';

  // The watcher's reload finds the master password changed elsewhere while the credential editor is
  // open: the session ends and the editor with it, so what the person changed there is lost, and
  // the sign-in says so; with nothing changed it says only that the key changed.
  it.each([
    ['a changed field', 'Otra descripción', REKEYED_UNSAVED],
    ['nothing changed', null, REKEYED],
  ])('a re-key the watcher finds while the editor is open with %s', async (_case, typed, reason) => {
    answerStatus({ state: 'unlocked', session: SESSION });
    const listeners = holdSyncListeners();
    vi.spyOn(credentialGateway, 'listCredentials').mockResolvedValue([webCredential()]);
    // jsdom lays nothing out; the list draws the rows that fit its scrolling area's height.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(800);
    vi.spyOn(syncGateway, 'reloadSyncedVault').mockRejectedValue({ code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' });
    const lock = vi.spyOn(authGateway, 'lockVault').mockResolvedValue({ backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null });
    const user = userEvent.setup();
    render(<AuthGate />);
    const card = await screen.findByRole('article', { name: 'GitHub' });
    await user.click(within(card).getByRole('button', { name: 'Más opciones' }));
    await user.click(screen.getByRole('menuitem', { name: 'Editar' }));
    const description = await screen.findByLabelText('Descripción');
    if (typed !== null) {
      await user.clear(description);
      await user.type(description, typed);
    }

    await act(async () => listeners.externalChange('oneDrive'));
    await screen.findByRole('button', { name: 'DESBLOQUEAR BÓVEDA' });
    expect(screen.getByText(reason)).toBeTruthy();
    expect(lock).toHaveBeenCalledOnce();
  });

  // A lock whose answer the test gives when it chooses.
  function holdLockOpen() {
    const locked = deferred<LockResult>();
    const lock = vi.spyOn(authGateway, 'lockVault').mockReturnValue(locked.promise);
    return { locked, lock };
  }

  // The watcher's reload finds the new master password while a save is refused over the same file:
  // whether the refusal comes while that reload runs or once its lock is on its way, the change is
  // lost, the sign-in says so, and one lock is sent.
  it.each(['while the reload runs', 'while the lock is on its way'])('a save refused %s over a file re-keyed elsewhere', async (when) => {
    answerStatus({ state: 'unlocked', session: SESSION });
    const listeners = holdSyncListeners();
    const reload = deferred<never>();
    // A reload after the lock has begun would find the session gone.
    const reloads = vi
      .spyOn(syncGateway, 'reloadSyncedVault')
      .mockReturnValueOnce(reload.promise)
      .mockRejectedValue({ code: 'VAULT_LOCKED', message: 'x' });
    const { locked, lock } = holdLockOpen();
    render(<AuthGate />);
    await screen.findByText('Bloquear bóveda');

    await act(async () => listeners.externalChange('oneDrive'));
    if (when === 'while the reload runs') await act(async () => listeners.refusedSave(false));
    await act(async () => reload.reject({ code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' }));
    if (when === 'while the lock is on its way') await act(async () => listeners.refusedSave(false));
    await act(async () => locked.resolve({ backupCreated: false, rekeyedElsewhere: false, keptAt: null, keptIn: null }));

    await screen.findByRole('button', { name: 'DESBLOQUEAR BÓVEDA' });
    expect(screen.getByText(REKEYED_UNSAVED)).toBeTruthy();
    expect(lock).toHaveBeenCalledOnce();
    expect(reloads).toHaveBeenCalledOnce();
  });

  // A save lost over a re-keyed file, then the watcher's reload meeting the same re-key: whether that
  // reload reports while the lock is on its way or once the sign-in shows, the sign-in still says the
  // change was lost, and one lock is sent.
  it.each(['while the lock is on its way', 'once the lock has been answered'])('a re-key a later reload reports %s leaves the lost change said', async (when) => {
    answerStatus({ state: 'unlocked', session: SESSION });
    const listeners = holdSyncListeners();
    const watcherReload = deferred<never>();
    const reloads = vi
      .spyOn(syncGateway, 'reloadSyncedVault')
      .mockRejectedValueOnce({ code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' })
      .mockReturnValueOnce(watcherReload.promise);
    const { locked, lock } = holdLockOpen();
    render(<AuthGate />);
    await screen.findByText('Bloquear bóveda');

    await act(async () => listeners.refusedSave(false));
    await vi.waitFor(() => expect(lock).toHaveBeenCalledOnce());
    await act(async () => listeners.externalChange('oneDrive'));
    await vi.waitFor(() => expect(reloads).toHaveBeenCalledTimes(2));
    if (when === 'once the lock has been answered') {
      await act(async () => locked.resolve({ backupCreated: false, rekeyedElsewhere: true, keptAt: null, keptIn: null }));
      await screen.findByRole('button', { name: 'DESBLOQUEAR BÓVEDA' });
    }
    await act(async () => watcherReload.reject({ code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' }));
    await act(async () => locked.resolve({ backupCreated: false, rekeyedElsewhere: true, keptAt: null, keptIn: null }));

    await screen.findByRole('button', { name: 'DESBLOQUEAR BÓVEDA' });
    expect(screen.getByText(REKEYED_UNSAVED)).toBeTruthy();
    expect(screen.queryByText(REKEYED)).toBeNull();
    expect(lock).toHaveBeenCalledOnce();
  });

  // The watcher's reload found the new master password and the session ended; a save sent before
  // that is refused only once the sign-in shows. Its change is lost, and the sign-in says so.
  it('a save refused once the lock for a re-key was answered leaves the lost change said', async () => {
    answerStatus({ state: 'unlocked', session: SESSION });
    const listeners = holdSyncListeners();
    vi.spyOn(syncGateway, 'reloadSyncedVault').mockRejectedValue({ code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' });
    const lock = vi.spyOn(authGateway, 'lockVault').mockResolvedValue({ backupCreated: false, rekeyedElsewhere: true, keptAt: null, keptIn: null });
    render(<AuthGate />);
    await screen.findByText('Bloquear bóveda');
    await act(async () => listeners.externalChange('oneDrive'));
    await screen.findByText(REKEYED);

    const bridge = installRecordingBridge(() => Promise.reject({ code: 'VAULT_CHANGED_EXTERNALLY', message: 'x' }));
    await callSave('update_credential').catch(() => undefined);
    bridge.uninstall();

    expect(await screen.findByText(REKEYED_UNSAVED)).toBeTruthy();
    expect(screen.queryByText(REKEYED)).toBeNull();
    expect(lock).toHaveBeenCalledOnce();
  });

  // The watcher's reload found the new master password, and a save sent before its lock is refused
  // while the dialog still shows, just before the lock is answered: the sign-in says the change was
  // lost from its first moment, never that only the key changed.
  it('a save refused just before the lock for a re-key is answered is said at once', async () => {
    answerStatus({ state: 'unlocked', session: SESSION });
    const listeners = holdSyncListeners();
    vi.spyOn(syncGateway, 'reloadSyncedVault').mockRejectedValue({ code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' });
    const { locked, lock } = holdLockOpen();
    render(<AuthGate />);
    await screen.findByText('Bloquear bóveda');
    await act(async () => listeners.externalChange('oneDrive'));
    await vi.waitFor(() => expect(lock).toHaveBeenCalledOnce());
    const warnings: (string | null)[] = [];
    const stop = useAuthStore.subscribe((state) => warnings.push(state.lockWarning));

    await act(async () => {
      const bridge = installRecordingBridge(() => Promise.reject({ code: 'VAULT_CHANGED_EXTERNALLY', message: 'x' }));
      await callSave('create_folder').catch(() => undefined);
      bridge.uninstall();
      locked.resolve({ backupCreated: false, rekeyedElsewhere: true, keptAt: null, keptIn: null });
    });

    expect(await screen.findByText(REKEYED_UNSAVED)).toBeTruthy();
    stop();
    expect(warnings).not.toContain('auth.lockedRekeyed');
    expect(lock).toHaveBeenCalledOnce();
  });

  // The warning that the backup failed shows only where a write failed, the re-key's beside it.
  it.each([
    [true, false],
    [false, true],
  ])('a lock whose folder shows the master password changed elsewhere says so at the sign-in (backup in a copy: %s)', async (backupCreated, warned) => {
    answerStatus({ state: 'unlocked', session: SESSION });
    vi.spyOn(authGateway, 'lockVault').mockResolvedValue({ backupCreated, rekeyedElsewhere: true, keptAt: null, keptIn: null });
    const user = userEvent.setup();
    render(<AuthGate />);
    await user.click(await screen.findByText('Bloquear bóveda'));

    expect(await screen.findByText(REKEYED)).toBeTruthy();
    expect(screen.getByText(/La bóveda se bloqueó correctamente\./)).toBeTruthy();
    expect(screen.queryByText(/No fue posible crear el backup automático/) !== null).toBe(warned);
  });

  // The lock found another copy's file at the vault's name: the sign-in names the backup that keeps
  // what the session had, and when it was written, beside the lock's notice and, where the master
  // password changed elsewhere, the re-key's own warning, which the backup's line does not repeat: it
  // adds that the backup opens with the master password the session had. Typing takes only the notice
  // away; the next unlock, and a lock that kept nothing, leave it unsaid.
  const KEPT_IN = 'vault-backup-20261211T120000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
  const FILE = KEPT_IN.replaceAll('.', '\\.');
  const KEPT_LOCK_TEXTS = {
    es: {
      kept: new RegExp(
        `^La bóveda quedó como la dejó otra copia\\. El backup ${FILE} de la carpeta backups, escrito el 11 de diciembre de 2026 .*\\d:\\d\\d.*, guarda lo que tenías abierto\\.$`,
      ),
      keptRekeyed: new RegExp(
        `^El backup ${FILE} de la carpeta backups, escrito el 11 de diciembre de 2026 .*\\d:\\d\\d.*, guarda lo que tenías abierto, cifrado con la contraseña maestra con la que habías iniciado sesión, no con la nueva\\.$`,
      ),
      rekeyed: REKEYED,
      locked: 'La bóveda se bloqueó correctamente.',
      wrong: 'La contraseña maestra no es correcta.',
      lock: 'Bloquear bóveda',
      masterPassword: 'Contraseña Maestra',
      unlock: 'DESBLOQUEAR BÓVEDA',
    },
    en: {
      kept: new RegExp(
        `^The vault is as another copy left it\\. The backup ${FILE} in the backups folder, written on December 11, 2026 .*\\d:\\d\\d.*, keeps what you had open\\.$`,
      ),
      keptRekeyed: new RegExp(
        `^The backup ${FILE} in the backups folder, written on December 11, 2026 .*\\d:\\d\\d.*, keeps what you had open, encrypted with the master password you had signed in with, not with the new one\\.$`,
      ),
      rekeyed:
        'The vault file changed outside Quillora and now opens with another master password, perhaps changed on another computer. Sign in with the current master password.',
      locked: 'The vault was locked successfully.',
      wrong: 'The Master Password is incorrect.',
      lock: 'Lock vault',
      masterPassword: 'Master Password',
      unlock: 'UNLOCK VAULT',
    },
  } as const;
  it.each([
    ['es', false],
    ['es', true],
    ['en', false],
    ['en', true],
  ] as const)('a lock over another copy\'s file names, in %s, the backup that keeps what the session had (re-keyed elsewhere: %s), until the next unlock', async (language, rekeyedElsewhere) => {
    setLanguageSilently(language);
    const text = KEPT_LOCK_TEXTS[language];
    answerStatus({ state: 'unlocked', session: SESSION });
    vi.spyOn(authGateway, 'lockVault')
      .mockResolvedValueOnce({ backupCreated: true, rekeyedElsewhere, keptAt: '2026-12-11T12:00:00Z', keptIn: KEPT_IN })
      .mockResolvedValue({ backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null });
    vi.spyOn(authGateway, 'unlockVault')
      .mockRejectedValueOnce({ code: 'INVALID_MASTER_PASSWORD', message: 'x' })
      .mockResolvedValue({ session: SESSION, restoredFrom: null });
    const user = userEvent.setup();
    render(<AuthGate />);
    await user.click(await screen.findByText(text.lock));

    const unlockButton = await screen.findByRole('button', { name: text.unlock });
    // The file's name is an element of its own inside the sentence: the whole line is read from its box.
    const statusSays = (said: string | RegExp) =>
      screen.queryAllByRole('status').some((box) => (typeof said === 'string' ? box.textContent === said : said.test(box.textContent ?? '')));
    const said = () => [text.rekeyed, text.kept, text.keptRekeyed, text.locked].map(statusSays);
    expect(said()).toEqual([rekeyedElsewhere, !rekeyedElsewhere, rekeyedElsewhere, true]);
    // The name stands apart from the words around it, and breaks inside the box rather than running out.
    expect(screen.getByText(KEPT_IN).className.split(' ')).toEqual(expect.arrayContaining(['font-mono', 'wrap-anywhere']));
    await user.type(screen.getByLabelText(text.masterPassword), 'old master password');
    await user.click(unlockButton);
    expect(await screen.findByText(text.wrong)).toBeTruthy();
    expect(said()).toEqual([rekeyedElsewhere, !rekeyedElsewhere, rekeyedElsewhere, false]);

    await user.type(screen.getByLabelText(text.masterPassword), 'new master password');
    await user.click(unlockButton);
    await user.click(await screen.findByText(text.lock));
    await screen.findByText(text.locked);
    expect(said()).toEqual([false, false, false, true]);
  });

  // The unlock opened the newest readable copy in place of the vault file: the workspace says which,
  // from when, and why, in the person's language. A file under an older master password is still
  // there, and is never said to be missing; where the sign-in kept it in a backup, that backup is
  // named, drawn apart, and the notice stays until closed.
  const SAVED_AT = '2026-12-10T12:00:00Z';
  const OLDER_KEY_ES = 'porque el archivo de la bóveda está cifrado con una contraseña maestra anterior\\. Ese archivo se guarda como backup antes de que algo lo reemplace\\.$';
  const OLDER_KEY_EN = 'because the vault file is encrypted with an earlier master password\\. That file is kept as a backup before anything replaces it\\.$';
  const RESTORED_KEPT_IN = 'vault-backup-20261216T090000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
  const RESTORED_FILE = RESTORED_KEPT_IN.replaceAll('.', '\\.');
  const KEPT_ES = `porque el archivo de la bóveda está cifrado con una contraseña maestra anterior\\. Ese archivo quedó en el backup ${RESTORED_FILE} de la carpeta backups\\.$`;
  const KEPT_EN = `because the vault file is encrypted with an earlier master password\\. That file is kept in the backup ${RESTORED_FILE} in the backups folder\\.$`;
  it.each([
    ['es', { copy: 'previousVersion', savedAt: SAVED_AT, vaultFile: 'missing', keptIn: null }, /^Se abrió la versión anterior de la bóveda, guardada el 10 de diciembre de 2026 .*\d\d:\d\d:\d\d.*, porque su archivo no estaba\.$/],
    ['es', { copy: 'backup', savedAt: SAVED_AT, vaultFile: 'missing', keptIn: null }, /^Se abrió el backup guardado el 10 de diciembre de 2026 .*\d\d:\d\d:\d\d.*, porque el archivo de la bóveda no estaba\.$/],
    ['en', { copy: 'backup', savedAt: SAVED_AT, vaultFile: 'missing', keptIn: null }, /^The backup saved on December 10, 2026 .*\d:\d\d:\d\d.* was opened, because the vault file was missing\.$/],
    ['es', { copy: 'backup', savedAt: SAVED_AT, vaultFile: 'olderKey', keptIn: null }, new RegExp(`^Se abrió el backup guardado el 10 de diciembre de 2026 .*\\d\\d:\\d\\d:\\d\\d.*, ${OLDER_KEY_ES}`)],
    ['en', { copy: 'previousVersion', savedAt: SAVED_AT, vaultFile: 'olderKey', keptIn: null }, new RegExp(`^The vault's previous version, saved on December 10, 2026 .*\\d:\\d\\d:\\d\\d.*, was opened, ${OLDER_KEY_EN}`)],
    ['es', { copy: 'previousVersion', savedAt: SAVED_AT, vaultFile: 'olderKey', keptIn: RESTORED_KEPT_IN }, new RegExp(`^Se abrió la versión anterior de la bóveda, guardada el 10 de diciembre de 2026 .*\\d:\\d\\d:\\d\\d.*, ${KEPT_ES}`)],
    ['es', { copy: 'backup', savedAt: SAVED_AT, vaultFile: 'olderKey', keptIn: RESTORED_KEPT_IN }, new RegExp(`^Se abrió el backup guardado el 10 de diciembre de 2026 .*\\d:\\d\\d:\\d\\d.*, ${KEPT_ES}`)],
    ['en', { copy: 'previousVersion', savedAt: SAVED_AT, vaultFile: 'olderKey', keptIn: RESTORED_KEPT_IN }, new RegExp(`^The vault's previous version, saved on December 10, 2026 .*\\d:\\d\\d:\\d\\d.*, was opened, ${KEPT_EN}`)],
    ['en', { copy: 'backup', savedAt: SAVED_AT, vaultFile: 'olderKey', keptIn: RESTORED_KEPT_IN }, new RegExp(`^The backup saved on December 10, 2026 .*\\d:\\d\\d:\\d\\d.* was opened, ${KEPT_EN}`)],
    ['es', null, null],
  ] as const)('an unlock in %s that opened %o tells it', async (language, restoredFrom, notice) => {
    setLanguageSilently(language);
    answerStatus({ state: 'locked' });
    vi.spyOn(authGateway, 'unlockVault').mockResolvedValue({ session: SESSION, restoredFrom });
    const user = userEvent.setup();
    render(<AuthGate />);
    await user.type(await screen.findByLabelText(language === 'es' ? 'Contraseña Maestra' : 'Master Password'), 'master password');
    await user.click(screen.getByRole('button', { name: language === 'es' ? 'DESBLOQUEAR BÓVEDA' : 'UNLOCK VAULT' }));
    await screen.findByText(language === 'es' ? 'Bloquear bóveda' : 'Lock vault');

    if (notice === null) {
      expect(useFeedbackStore.getState().feedback).toBeNull();
      return;
    }
    // A named file is an element of its own inside the sentence: the whole line is read from its box,
    // which then has a close button.
    const status = await screen.findByRole('status');
    expect(status.textContent).toMatch(notice);
    const keptIn = restoredFrom?.keptIn ?? null;
    expect([...status.querySelectorAll('.font-mono')].map((piece) => piece.textContent)).toEqual(keptIn === null ? [] : [keptIn]);
    const close = within(status).queryByRole('button', { name: language === 'es' ? 'Cerrar mensaje' : 'Close message' });
    expect(close !== null).toBe(keptIn !== null);
  });

  // The vault file and its copy deleted while the vault was locked: the sign-in cannot open
  // anything, so the first-start screen takes over and says why.
  it.each([
    ['the master password', { supported: false, enabled: false, masterPasswordRequired: false }, 'unlockVault'],
    ['Windows Hello', { supported: true, enabled: true, masterPasswordRequired: false }, 'unlockWithWindowsHello'],
  ] as const)('an unlock with %s that finds no vault leads to creating or recovering one', async (_way, hello, command) => {
    const status = answerStatus({ state: 'locked' });
    vi.spyOn(authGateway, 'getWindowsHelloStatus').mockResolvedValue(hello);
    const unlock = vi.spyOn(authGateway, command).mockRejectedValue({ code: 'VAULT_NOT_FOUND', message: 'x' });
    const user = userEvent.setup();
    render(<AuthGate />);
    await screen.findByRole('button', { name: command === 'unlockVault' ? 'DESBLOQUEAR BÓVEDA' : 'Desbloquear con Windows Hello' });
    status.mockResolvedValue({ state: 'notInitialized' } as never);
    if (command === 'unlockVault') {
      await user.type(screen.getByLabelText('Contraseña Maestra'), 'master password');
      await user.click(screen.getByRole('button', { name: 'DESBLOQUEAR BÓVEDA' }));
    } else {
      await user.click(screen.getByRole('button', { name: 'Desbloquear con Windows Hello' }));
    }

    expect(await screen.findByRole('heading', { name: 'Crea tu bóveda local' })).toBeTruthy();
    expect(unlock).toHaveBeenCalledOnce();
    expect(
      screen.getByText(
        'El archivo de la bóveda y sus copias ya no están en este equipo, así que no hay una bóveda que desbloquear. Crea una bóveda nueva o recupera la que tengas en OneDrive.',
      ),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'CREAR BÓVEDA LOCAL' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sincronizar con OneDrive' })).toBeTruthy();
    expect(screen.queryByText('No se encontró una bóveda local para desbloquear.')).toBeNull();
  });

  it('a changed master password shows the sign-in screen with its notice and sends no lock', async () => {
    answerStatus({ state: 'unlocked', session: SESSION });
    vi.spyOn(credentialGateway, 'listCredentials').mockResolvedValue([]);
    const change = vi.spyOn(authGateway, 'changeMasterPassword').mockResolvedValue();
    const lock = vi.spyOn(authGateway, 'lockVault');
    const user = userEvent.setup();
    render(<AuthGate />);
    await user.click(await screen.findByRole('button', { name: 'Ajustes' }));
    const settings = screen.getByRole('dialog');
    await user.click(within(settings).getByRole('button', { name: 'Actualizar' }));
    await user.type(within(settings).getByLabelText('Contraseña actual'), 'old master password');
    await user.type(within(settings).getByLabelText('Nueva contraseña'), 'new master password');
    await user.type(within(settings).getByLabelText('Confirmación de la nueva contraseña'), 'new master password');
    await user.click(within(settings).getByRole('button', { name: 'Aceptar' }));

    expect(await screen.findByText('Contraseña maestra actualizada. Inicia sesión nuevamente.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'DESBLOQUEAR BÓVEDA' })).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(change).toHaveBeenCalledExactlyOnceWith({
      currentMasterPassword: 'old master password',
      newMasterPassword: 'new master password',
      newMasterPasswordConfirmation: 'new master password',
    });
    expect(lock).not.toHaveBeenCalled();
  });
});
