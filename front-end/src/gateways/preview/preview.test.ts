import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setLanguageSilently } from '../../i18n';
import { readErrorCode } from '../errors';
import {
  DEMO_MASTER_PASSWORD,
  PASSWORD_CHARSETS,
  PREVIEW_LATENCY_MS,
  previewAppSettingsGateway,
  previewAuthGateway,
  previewCopy,
  previewCredentialGateway,
  previewDataTransferGateway,
  previewFolderGateway,
  previewGeneratePassword,
  previewPasswordGeneratorGateway,
  previewProfileGateway,
  previewSecurityAuditGateway,
  previewSpotlightGateway,
  previewState,
  previewSyncGateway,
  previewVaultSettingsGateway,
  resetPreviewData,
} from '.';
import { randomIndex } from './previewGenerator';

/** A clipboard the test can read and replace, like the user would. */
function installClipboard() {
  const clipboard = { text: '', refuseWrites: false };
  vi.stubGlobal('navigator', {
    clipboard: {
      writeText: vi.fn(async (text: string) => {
        if (clipboard.refuseWrites) throw new DOMException('denied', 'NotAllowedError');
        clipboard.text = text;
      }),
      readText: vi.fn(async () => clipboard.text),
    },
  });
  return clipboard;
}

/** Runs a sign-in twin call through its wait. */
async function signIn<T>(call: () => Promise<T>): Promise<T> {
  const pending = call();
  pending.catch(() => undefined);
  await vi.advanceTimersByTimeAsync(PREVIEW_LATENCY_MS);
  return pending;
}

async function createDemoVault(password = DEMO_MASTER_PASSWORD) {
  return signIn(() => previewAuthGateway.createVault({ masterPassword: password }));
}

beforeEach(() => {
  vi.useFakeTimers();
  resetPreviewData();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setLanguageSilently('es');
});

describe('sign-in twin', () => {
  it('answers only after its latency, and not before', async () => {
    let answered = false;
    const pending = previewAuthGateway.getVaultStatus().then((status) => {
      answered = true;
      return status;
    });
    await vi.advanceTimersByTimeAsync(PREVIEW_LATENCY_MS - 1);
    expect(answered).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(pending).resolves.toEqual({ state: 'notInitialized' });
  });

  it('follows a vault from creation through lock and unlock', async () => {
    await expect(createDemoVault()).resolves.toEqual({
      session: { vaultId: 'local-demo-vault', unlockedAt: expect.any(String) },
      restoredFrom: null,
    });
    await expect(signIn(() => previewAuthGateway.getVaultStatus())).resolves.toMatchObject({ state: 'unlocked' });
    await expect(signIn(() => previewAuthGateway.lockVault())).resolves.toEqual({ backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null });
    await expect(signIn(() => previewAuthGateway.getVaultStatus())).resolves.toEqual({ state: 'locked' });
    await expect(
      signIn(() => previewAuthGateway.unlockVault({ masterPassword: DEMO_MASTER_PASSWORD })),
    ).resolves.toHaveProperty('session.vaultId', 'local-demo-vault');
  });

  it.each([
    ['an 11-character password', false, 'a'.repeat(11), 'MASTER_PASSWORD_TOO_WEAK', 'La contraseña maestra debe contener al menos 12 caracteres.'],
    ['an existing vault, before the length', true, 'short', 'VAULT_ALREADY_EXISTS', 'Ya existe una bóveda local.'],
  ])('createVault refuses %s', async (_case, exists, password, code, message) => {
    previewState.vaultExists = exists;
    await expect(createDemoVault(password)).rejects.toMatchObject({ name: 'AuthError', code, message });
  });

  it('accepts a master password of 2,000 characters', async () => {
    await expect(createDemoVault('x'.repeat(2000))).resolves.toHaveProperty('session');
    expect(previewState.masterPassword).toHaveLength(2000);
  });

  it.each([
    ['no vault', false, DEMO_MASTER_PASSWORD, 'VAULT_NOT_FOUND', 'No existe una bóveda local.'],
    ['another password', true, 'not the password', 'INVALID_MASTER_PASSWORD', 'La contraseña maestra no es correcta.'],
  ])('unlockVault refuses %s', async (_case, exists, password, code, message) => {
    previewState.vaultExists = exists;
    await expect(signIn(() => previewAuthGateway.unlockVault({ masterPassword: password }))).rejects.toMatchObject({ code, message });
    expect(previewState.unlocked).toBe(false);
  });

  it('takes catalogue texts in the language of the moment, fixed texts in Spanish', async () => {
    setLanguageSilently('en');
    previewState.vaultExists = true;
    await expect(signIn(() => previewAuthGateway.unlockVault({ masterPassword: 'nope' }))).rejects.toMatchObject({
      message: 'The Master Password is incorrect.',
    });
    await expect(signIn(() => previewAuthGateway.unlockWithWindowsHello())).rejects.toMatchObject({
      code: 'WINDOWS_HELLO_UNAVAILABLE',
      message: 'Windows Hello no está habilitado.',
    });
  });

  it('asks for the master password after nine Windows Hello unlocks, and counts again after one', async () => {
    await createDemoVault();
    previewState.useWindowsHello = true;
    for (let use = 0; use < 9; use += 1) await signIn(() => previewAuthGateway.unlockWithWindowsHello());
    await expect(signIn(() => previewAuthGateway.getWindowsHelloStatus())).resolves.toEqual({
      supported: true,
      enabled: true,
      masterPasswordRequired: true,
    });
    await expect(signIn(() => previewAuthGateway.unlockWithWindowsHello())).rejects.toMatchObject({
      code: 'MASTER_PASSWORD_REMINDER_REQUIRED',
      message: 'Ingresa la contraseña maestra.',
    });
    await signIn(() => previewAuthGateway.unlockVault({ masterPassword: DEMO_MASTER_PASSWORD }));
    expect(previewState.windowsHelloUsesSinceMaster).toBe(0);
  });

  it.each([
    ['a wrong current password first', 'wrong', 'x', 'y', 'INVALID_MASTER_PASSWORD'],
    ['a confirmation that differs', DEMO_MASTER_PASSWORD, 'new password 1', 'new password 2', 'MASTER_PASSWORD_CONFIRMATION_MISMATCH'],
    ['a new password under 12 characters', DEMO_MASTER_PASSWORD, 'short', 'short', 'MASTER_PASSWORD_TOO_WEAK'],
    ['the same password', DEMO_MASTER_PASSWORD, DEMO_MASTER_PASSWORD, DEMO_MASTER_PASSWORD, 'SAME_MASTER_PASSWORD'],
  ])('changeMasterPassword refuses %s and keeps the vault open', async (_case, current, next, confirmation, code) => {
    await createDemoVault();
    const request = { currentMasterPassword: current, newMasterPassword: next, newMasterPasswordConfirmation: confirmation };
    await expect(signIn(() => previewAuthGateway.changeMasterPassword(request))).rejects.toMatchObject({ code });
    expect(previewState).toMatchObject({ unlocked: true, masterPassword: DEMO_MASTER_PASSWORD });
  });

  it('changeMasterPassword stores the new password, locks and ends the share session', async () => {
    await createDemoVault();
    previewState.allowCredentialSharing = true;
    await previewVaultSettingsGateway.beginShareSession(DEMO_MASTER_PASSWORD);
    const request = {
      currentMasterPassword: DEMO_MASTER_PASSWORD,
      newMasterPassword: 'a brand new one',
      newMasterPasswordConfirmation: 'a brand new one',
    };
    await expect(signIn(() => previewAuthGateway.changeMasterPassword(request))).resolves.toBeUndefined();
    expect(previewState).toMatchObject({ unlocked: false, masterPassword: 'a brand new one', shareSessionExpiresAt: null });
  });

  it('answers what another copy of the vault left, as its state says, and never for a new vault', async () => {
    const restoredFrom = {
      copy: 'previousVersion',
      savedAt: '2026-12-10T12:00:00Z',
      vaultFile: 'olderKey',
      keptIn: 'vault-backup-20261211T093500.000000Z-8d1e2f3a-4b5c-4d6e-8f70-81a2b3c4d5e6.quillora',
    } as const;
    const keptAt = '2026-12-11T09:30:00Z';
    const keptIn = 'vault-backup-20261211T093000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
    Object.assign(previewState, { restoredFrom, keptAt, keptIn, newerCopyPending: true });
    await expect(createDemoVault()).resolves.toHaveProperty('restoredFrom', null);

    const request = { currentMasterPassword: DEMO_MASTER_PASSWORD, newMasterPassword: 'a brand new one', newMasterPasswordConfirmation: 'a brand new one' };
    await expect(signIn(() => previewAuthGateway.changeMasterPassword(request))).rejects.toMatchObject({
      code: 'VAULT_NEWER_COPY_PENDING',
      message: 'Otra copia de la bóveda tiene un cambio más reciente que esta sesión aún no ha cargado. Espera a que la bóveda se actualice y vuelve a intentarlo.',
    });
    expect(previewState).toMatchObject({ unlocked: true, masterPassword: DEMO_MASTER_PASSWORD });
    await expect(previewSyncGateway.reloadSyncedVault()).resolves.toMatchObject({ writtenBack: false, keptAt, keptIn, keptRetired: false });
    await expect(signIn(() => previewAuthGateway.lockVault())).resolves.toEqual({ backupCreated: true, rekeyedElsewhere: false, keptAt, keptIn });
    await expect(signIn(() => previewAuthGateway.unlockVault({ masterPassword: DEMO_MASTER_PASSWORD }))).resolves.toHaveProperty('restoredFrom', restoredFrom);
  });

  it('answers a kept file of another machine under a replaced master password at the reload only', async () => {
    const keptAt = '2026-12-11T09:30:00Z';
    const keptIn = 'vault-backup-20261211T093000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
    Object.assign(previewState, { keptAt, keptIn, keptRetired: true });
    await createDemoVault();
    await expect(previewSyncGateway.reloadSyncedVault()).resolves.toMatchObject({ writtenBack: false, keptAt, keptIn, keptRetired: true });
    // What the session had is the vault: the lock keeps nothing of its own.
    await expect(signIn(() => previewAuthGateway.lockVault())).resolves.toEqual({ backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null });
  });
});

describe('OneDrive twin', () => {
  it('finds a waiting vault at once and recovers it with the demo password, synchronisation on', async () => {
    await expect(previewSyncGateway.probeOneDrive()).resolves.toEqual({ available: true, vaultFound: true });
    await expect(previewSyncGateway.recoverOneDriveVault('wrong')).rejects.toEqual({
      code: 'INVALID_MASTER_PASSWORD',
      message: 'Contraseña incorrecta.',
    });
    await expect(previewSyncGateway.recoverOneDriveVault(DEMO_MASTER_PASSWORD)).resolves.toHaveProperty(
      'session.vaultId',
      'local-demo-vault',
    );
    expect(previewState).toMatchObject({ vaultExists: true, unlocked: true, allowOneDriveSync: true });
  });

  it('refuses a recovery with nothing waiting in OneDrive', async () => {
    previewState.oneDriveVaultExists = false;
    await expect(previewSyncGateway.recoverOneDriveVault(DEMO_MASTER_PASSWORD)).rejects.toEqual({
      code: 'ONEDRIVE_VAULT_NOT_FOUND',
      message: 'No hay bóveda sincronizada.',
    });
  });
});

describe('vault-settings twin and sharing', () => {
  it.each([
    [14, 'INVALID_CLIPBOARD_TTL'],
    [15, null],
    [90, null],
    [91, 'INVALID_CLIPBOARD_TTL'],
  ])('a clipboard time of %i s gives %s', async (seconds, code) => {
    const result = previewVaultSettingsGateway.setClipboardTtl(seconds);
    if (code === null) await expect(result).resolves.toMatchObject({ clipboardTtlSeconds: seconds });
    else await expect(result).rejects.toEqual({ code, message: 'TTL fuera de rango.' });
  });

  it('copies a share text only while sharing is on and a session runs, for 5 minutes', async () => {
    installClipboard();
    await expect(previewCredentialGateway.copyCredentialShareText('github')).rejects.toEqual({ code: 'SHARING_DISABLED' });
    await previewVaultSettingsGateway.setAllowCredentialSharing(true);
    await expect(previewCredentialGateway.copyCredentialShareText('github')).rejects.toEqual({
      code: 'SHARING_SESSION_REQUIRED',
    });
    await expect(previewVaultSettingsGateway.beginShareSession('wrong')).rejects.toMatchObject({ code: 'INVALID_MASTER_PASSWORD' });
    await previewVaultSettingsGateway.beginShareSession(DEMO_MASTER_PASSWORD);
    await vi.advanceTimersByTimeAsync(299_000);
    await expect(previewCredentialGateway.copyCredentialShareText('github')).resolves.toBeNull();
    expect(await navigator.clipboard.readText()).toBe('Nombre: GitHub\nSitio: github.com\nUsuario: ana.dev\nPass: gH7#kP2@xQ9!m');

    await vi.advanceTimersByTimeAsync(1_000);
    await expect(previewVaultSettingsGateway.getSettings()).resolves.toMatchObject({
      shareSessionActive: false,
      shareSessionExpiresAt: null,
    });
  });

  it('refuses a share session while sharing is off, and turning sharing off ends one', async () => {
    await expect(previewVaultSettingsGateway.beginShareSession(DEMO_MASTER_PASSWORD)).rejects.toEqual({
      code: 'SHARING_DISABLED',
      message: 'Compartir está deshabilitado.',
    });
    await previewVaultSettingsGateway.setAllowCredentialSharing(true);
    await previewVaultSettingsGateway.beginShareSession(DEMO_MASTER_PASSWORD);
    await expect(previewVaultSettingsGateway.setAllowCredentialSharing(false)).resolves.toMatchObject({
      shareSessionActive: false,
      shareSessionExpiresAt: null,
    });
  });

  it('turning Windows Hello on or off restarts its count; OneDrive on follows the local vault', async () => {
    previewState.windowsHelloUsesSinceMaster = 9;
    await expect(previewVaultSettingsGateway.setWindowsHelloEnabled(true)).resolves.toMatchObject({ useWindowsHello: true });
    expect(previewState.windowsHelloUsesSinceMaster).toBe(0);
    await previewVaultSettingsGateway.setOneDriveSync(true);
    expect(previewState.oneDriveVaultExists).toBe(false);
  });
});

describe('clipboard', () => {
  it('clears the copy after the clipboard time unless the user replaced it or a newer copy came', async () => {
    const clipboard = installClipboard();
    await previewCopy('first');
    await vi.advanceTimersByTimeAsync(45_000);
    expect(clipboard.text).toBe('');

    await previewCopy('second');
    clipboard.text = 'typed by the user';
    await vi.advanceTimersByTimeAsync(45_000);
    expect(clipboard.text).toBe('typed by the user');

    await previewCopy('third');
    await vi.advanceTimersByTimeAsync(30_000);
    await previewCopy('fourth');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(clipboard.text).toBe('fourth');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(clipboard.text).toBe('');
  });

  it('keeps a bank secret for 15 s at most and leaves the setting as it was', async () => {
    const clipboard = installClipboard();
    const request = { credentialId: 'card-demo', field: 'pin', masterPassword: DEMO_MASTER_PASSWORD } as const;
    await previewCredentialGateway.copyBankSecret(request);
    expect(clipboard.text).toBe('4729');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(clipboard.text).toBe('');
    await expect(previewVaultSettingsGateway.getSettings()).resolves.toMatchObject({ clipboardTtlSeconds: 45 });
  });

  it('fails every copy without a code when the page has no clipboard', async () => {
    vi.stubGlobal('navigator', {});
    const copies = [
      previewCopy('x'),
      previewCredentialGateway.copyCredentialPassword('github'),
      previewPasswordGeneratorGateway.copyPassword('x'),
    ];
    for (const copy of copies) {
      const failure = await copy.catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toBe('CLIPBOARD_FAILURE');
      expect(readErrorCode(failure)).toBeNull();
    }
  });

  it('a refused write rejects the copy', async () => {
    const clipboard = installClipboard();
    clipboard.refuseWrites = true;
    await expect(previewCopy('x')).rejects.toThrow('denied');
  });
});

describe('credential twin', () => {
  it.each([
    ['without a master password', undefined],
    ['with a wrong one', 'wrong'],
  ])('asks for the master password before a security code, %s', async (_case, masterPassword) => {
    const request = masterPassword === undefined ? { credentialId: 'card-demo', field: 'cvv' as const } : { credentialId: 'card-demo', field: 'cvv' as const, masterPassword };
    await expect(previewCredentialGateway.revealBankSecret(request)).rejects.toEqual({ code: 'SENSITIVE_AUTHENTICATION_REQUIRED' });
  });

  it.each([
    ['cvv', /^\d{3}$/],
    ['pin', /^\d{4}$/],
  ] as const)('reveals the %s with the demo master password', async (field, shape) => {
    const { value } = await previewCredentialGateway.revealBankSecret({ credentialId: 'card-demo', field, masterPassword: DEMO_MASTER_PASSWORD });
    expect(value).toMatch(shape);
  });

  it.each([
    ['an unknown id', () => previewCredentialGateway.revealPassword('nope'), 'CREDENTIAL_NOT_FOUND'],
    ['a note read as a web login', () => previewCredentialGateway.revealPassword('note-demo'), 'CREDENTIAL_TYPE_MISMATCH'],
    ['a login read as a card', () => previewCredentialGateway.copyBankCardNumber('github'), 'CREDENTIAL_TYPE_MISMATCH'],
    ['a card read as a note', () => previewCredentialGateway.revealSecureNote('card-demo'), 'CREDENTIAL_TYPE_MISMATCH'],
    ['a history entry of an unknown credential', () => previewCredentialGateway.revealPasswordHistory('nope', 'h'), 'PASSWORD_HISTORY_NOT_FOUND'],
    ['an update of another type', () => previewCredentialGateway.updateCredential({ type: 'secureNote', credentialId: 'github', name: 'n', content: 'c', favorite: false }), 'CREDENTIAL_TYPE_MISMATCH'],
  ])('refuses %s with a bare code', async (_case, call, code) => {
    await expect(call()).rejects.toEqual({ code });
  });

  it('keeps the newest five passwords after seven changes, newest first', async () => {
    const summary = (await previewCredentialGateway.listCredentials())[0];
    if (summary?.type !== 'web') throw new Error('the demo list starts with the web login');
    let last = summary;
    for (let change = 1; change <= 7; change += 1) {
      last = (await previewCredentialGateway.updateCredential({ ...summary, credentialId: 'github', password: `password ${change}`, favorite: true })) as typeof summary;
      await vi.advanceTimersByTimeAsync(1_000);
    }
    expect(last.passwordHistoryCount).toBe(5);
    const history = await previewCredentialGateway.listPasswordHistory('github');
    expect(history).toHaveLength(5);
    const passwords = await Promise.all(history.map((item) => previewCredentialGateway.revealPasswordHistory('github', item.id)));
    expect(passwords).toEqual(['password 6', 'password 5', 'password 4', 'password 3', 'password 2']);
    expect(history.map((item) => item.changedAt)).toEqual([...history.map((item) => item.changedAt)].sort().reverse());

    // Restoring an entry makes it current and keeps the one it replaces.
    const restored = await previewCredentialGateway.restorePasswordHistory('github', history[4]?.id ?? '');
    expect(restored).toMatchObject({ passwordHistoryCount: 5, isRecent: true });
    await expect(previewCredentialGateway.revealPassword('github')).resolves.toBe('password 2');
    const after = await previewCredentialGateway.listPasswordHistory('github');
    await expect(previewCredentialGateway.revealPasswordHistory('github', after[0]?.id ?? '')).resolves.toBe('password 7');
  });

  it('an update with the same values gives the unchanged summary', async () => {
    const [web] = await previewCredentialGateway.listCredentials();
    if (web?.type !== 'web') throw new Error('the demo list starts with the web login');
    const { id, type, name, url, username, description, folderId, isFavorite } = web;
    await expect(
      previewCredentialGateway.updateCredential({ type, credentialId: id, name, url, username, description, folderId, favorite: isFavorite, password: null }),
    ).resolves.toEqual(web);
  });

  it('creates a card with blanks in its number masked by the last four digits, at the front', async () => {
    const created = await previewCredentialGateway.createCredential({
      type: 'bankCard',
      name: 'Otra',
      cardholderName: 'ANA',
      cardNumber: '4000 1234 5678 9010',
      expiration: '01/30',
      cvv: '123',
      pin: '0000',
      favorite: false,
    });
    expect(created).toMatchObject({ type: 'bankCard', maskedCardNumber: '**** **** **** 9010', ownerLabel: 'Solo tú', isRecent: true });
    expect((await previewCredentialGateway.listCredentials())[0]?.id).toBe(created.id);
  });

  it('clones a login without its history and deletes every trace of a credential', async () => {
    const summary = (await previewCredentialGateway.listCredentials())[0];
    if (summary?.type !== 'web') throw new Error('the demo list starts with the web login');
    await previewCredentialGateway.updateCredential({ ...summary, credentialId: 'github', password: 'changed once!', favorite: true });
    const clone = await previewCredentialGateway.cloneCredential('github');
    expect(clone).toMatchObject({ name: 'GitHub', passwordHistoryCount: 0, isRecent: true });
    await expect(previewCredentialGateway.revealPassword(clone.id)).resolves.toBe('changed once!');
    await expect(previewCredentialGateway.listPasswordHistory(clone.id)).resolves.toEqual([]);

    await expect(previewCredentialGateway.deleteCredential('github')).resolves.toBe('github');
    await expect(previewCredentialGateway.revealPassword('github')).rejects.toEqual({ code: 'CREDENTIAL_NOT_FOUND' });
    expect((await previewCredentialGateway.listCredentials()).map((item) => item.id)).toEqual([clone.id, 'card-demo', 'note-demo']);
  });
});

describe('folder twin', () => {
  it.each([
    ['  ', 'Ingresa un nombre.'],
    ['  trabajo ', 'Ya existe un folder con ese nombre.'],
  ])('refuses the name %j', async (name, message) => {
    await expect(previewFolderGateway.createFolder(name)).rejects.toEqual({ code: 'INVALID_FOLDER', message });
  });

  it('appends a trimmed new folder and renames one under its own name in other letters', async () => {
    const created = await previewFolderGateway.createFolder('  Bancos ');
    expect(created.name).toBe('Bancos');
    await expect(previewFolderGateway.renameFolder('work', 'TRABAJO')).resolves.toEqual({ id: 'work', name: 'TRABAJO' });
    await expect(previewFolderGateway.renameFolder('nope', 'Otro')).rejects.toEqual({ code: 'FOLDER_NOT_FOUND', message: 'Folder no encontrado.' });
    expect((await previewFolderGateway.listFolders()).map((folder) => folder.name)).toEqual(['Personal', 'TRABAJO', 'Bancos']);
  });

  it('deleting a folder takes its credentials out of it', async () => {
    await expect(previewFolderGateway.deleteFolder('work')).resolves.toEqual({ folderId: 'work', unassignedCredentials: 1 });
    const [web] = await previewCredentialGateway.listCredentials();
    expect(web).toMatchObject({ id: 'github', folderId: null });
    await expect(previewFolderGateway.deleteFolder('work')).rejects.toMatchObject({ code: 'FOLDER_NOT_FOUND' });
  });
});

describe('generator', () => {
  const ALL = { includeUppercase: true, includeLowercase: true, includeNumbers: true, includeSymbols: true };

  it.each([
    [{ ...ALL, length: 61 }, 'La longitud debe estar entre 0 y 60 caracteres.'],
    [{ ...ALL, length: -1 }, 'La longitud debe estar entre 0 y 60 caracteres.'],
    [{ length: 8, includeUppercase: false, includeLowercase: false, includeNumbers: false, includeSymbols: false }, 'Selecciona al menos un grupo de caracteres.'],
  ])('refuses %j', async (options, message) => {
    await expect(previewPasswordGeneratorGateway.generatePassword(options)).rejects.toEqual({ code: 'INVALID_PASSWORD_GENERATOR', message });
  });

  it('gives the empty text for length 0 and characters of the pool only', () => {
    expect(previewGeneratePassword({ ...ALL, length: 0 })).toBe('');
    const pool = PASSWORD_CHARSETS.join('');
    const short = previewGeneratePassword({ ...ALL, length: 3 });
    expect(short).toHaveLength(3);
    expect([...short].every((character) => pool.includes(character))).toBe(true);
  });

  it('has at least one character of every chosen group when the length allows', () => {
    for (let run = 0; run < 50; run += 1) {
      const password = previewGeneratePassword({ ...ALL, includeSymbols: false, length: 3 });
      expect(password).toMatch(/[A-Z]/);
      expect(password).toMatch(/[a-z]/);
      expect(password).toMatch(/\d/);
      expect(password).not.toMatch(/[@#*&!]/);
    }
  });

  it('draws again above the largest multiple of n, so no index is favoured', () => {
    // 2^32 mod 3 is 1: the one value 2^32 - 1 lies above the largest multiple and must be drawn again.
    const draws = [0xffff_ffff, 0xffff_fffe];
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
      (array as Uint32Array)[0] = draws.shift() ?? 0;
      return array;
    });
    expect(randomIndex(3)).toBe(0xffff_fffe % 3);
    expect(draws).toEqual([]);
  });
});

describe('the other twins', () => {
  it('answer with their fixed shapes', async () => {
    await expect(previewAuditAndTransfer()).resolves.toEqual([
      { analyzedCredentials: 3, weakCredentials: [], reusedCredentials: [] },
      { cancelled: true, fileName: null, exportedCredentials: 0 },
      { cancelled: true, importSessionId: null, fileName: null, totalCredentials: 0, duplicateCredentials: 0, credentials: [] },
      { importedCredentials: 0, overwrittenCredentials: 0, skippedCredentials: 0, createdFolders: 0 },
    ]);
  });

  it('keep app settings and profile as given', async () => {
    await expect(previewAppSettingsGateway.setLanguage('en')).resolves.toEqual({ language: 'en', theme: 'dark' });
    await expect(previewAppSettingsGateway.getSettings()).resolves.toEqual({ language: 'en', theme: 'dark' });
    const profile = { name: '', email: 'not an address', avatarDataUrl: null };
    await expect(previewProfileGateway.updateProfile(profile)).resolves.toEqual(profile);
  });

  it('quick search lists its three items in the language of the moment', async () => {
    setLanguageSilently('en');
    await expect(previewSpotlightGateway.listItems()).resolves.toEqual([
      { id: 'spot-web', type: 'web', name: 'GitHub', subtitle: 'ana.dev@example.com' },
      { id: 'spot-bank', type: 'bankCard', name: 'Bank card', subtitle: 'Ana · **** **** **** 0366' },
      { id: 'spot-note', type: 'secureNote', name: 'Recovery note', subtitle: 'Secure note' },
    ]);
  });
});

function previewAuditAndTransfer() {
  return Promise.all([
    previewSecurityAuditGateway.run(),
    previewDataTransferGateway.exportCredentials({ exportPassword: 'x', exportPasswordConfirmation: 'x', credentialIds: [] }),
    previewDataTransferGateway.prepareImport('x'),
    previewDataTransferGateway.commitImport({ importSessionId: 'x', detectDuplicates: true, duplicateStrategy: 'skip' }),
  ]);
}
