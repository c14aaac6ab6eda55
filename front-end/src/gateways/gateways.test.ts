import { afterEach, describe, expect, it, vi } from 'vitest';

import { setLanguageSilently } from '../i18n';
import { desktopAppSettingsGateway } from './appSettingsGateway';
import { desktopAuthGateway } from './authGateway';
import { holdSubscription, noteRefusalShownInPlace, type Unlisten } from './command';
import { desktopCredentialGateway } from './credentialGateway';
import { desktopDataTransferGateway } from './dataTransferGateway';
import { AuthError } from './errors';
import { desktopFolderGateway } from './folderGateway';
import { desktopPasswordGeneratorGateway } from './passwordGeneratorGateway';
import { desktopProfileGateway } from './profileGateway';
import { desktopSecurityAuditGateway } from './securityAuditGateway';
import { desktopSpotlightGateway } from './spotlightGateway';
import { desktopSyncGateway } from './syncGateway';
import { installRecordingBridge } from '../bridge/testBridge';
import { desktopVaultSettingsGateway } from './vaultSettingsGateway';

let bridge: ReturnType<typeof installRecordingBridge> | null = null;

function answerWith(value: unknown) {
  bridge = installRecordingBridge(() => Promise.resolve(value));
  return bridge;
}

function failWith(value: unknown) {
  bridge = installRecordingBridge(() => Promise.reject(value));
  return bridge;
}

afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  setLanguageSilently('es');
});

const ID = '6f1c2a52-6c1e-4a70-9f87-3d9e0c1b2a11';
// A kept backup's file name, as the lock and the reload name it.
const KEPT_IN = 'vault-backup-20261211T120000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
const HISTORY_ID = '0b7e9a60-2f55-4a3b-bb3c-5e2d7d4f9c01';
const SESSION = { session: { vaultId: ID, unlockedAt: '2026-01-02T03:04:05+00:00' }, restoredFrom: null };
const VIEW = {
  allowCredentialSharing: true,
  clipboardTtlSeconds: 45,
  allowOneDriveSync: false,
  useWindowsHello: false,
  shareSessionActive: false,
  shareSessionExpiresAt: null,
};
const SUMMARY = { type: 'secureNote', id: ID, name: 'n', folderId: null, ownerLabel: 'Solo tú', isFavorite: false, isRecent: true };
const WEB_CREATE = {
  type: 'web',
  name: 'GitHub',
  url: 'github.com',
  username: 'ana',
  password: 'x',
  favorite: false,
} as const;
const BANK_UPDATE = {
  type: 'bankCard',
  credentialId: ID,
  name: 'Tarjeta',
  cardholderName: 'ANA',
  cardNumber: null,
  expiration: '12/29',
  cvv: null,
  pin: null,
  favorite: true,
} as const;

// One row per gateway method: the call, the command and argument object the bridge receives,
// the bridge's answer and what the method resolves with (the same object when passed on as received).
const AS_RECEIVED = Symbol('as received');
type Row = [string, () => Promise<unknown>, string, Record<string, unknown>, unknown, unknown];
const rows: Row[] = [
  ['auth.getVaultStatus', () => desktopAuthGateway.getVaultStatus(), 'get_vault_status', {}, { state: 'locked' }, AS_RECEIVED],
  ['auth.createVault', () => desktopAuthGateway.createVault({ masterPassword: 'p' }), 'create_vault', { request: { masterPassword: 'p' } }, SESSION, AS_RECEIVED],
  ['auth.unlockVault', () => desktopAuthGateway.unlockVault({ masterPassword: 'p' }), 'unlock_vault', { request: { masterPassword: 'p' } }, SESSION, AS_RECEIVED],
  ['auth.getWindowsHelloStatus', () => desktopAuthGateway.getWindowsHelloStatus(), 'get_windows_hello_status', {}, { supported: false, enabled: false, masterPasswordRequired: false }, AS_RECEIVED],
  ['auth.unlockWithWindowsHello', () => desktopAuthGateway.unlockWithWindowsHello(), 'unlock_vault_with_windows_hello', {}, SESSION, AS_RECEIVED],
  [
    'auth.changeMasterPassword',
    () => desktopAuthGateway.changeMasterPassword({ currentMasterPassword: 'a', newMasterPassword: 'b', newMasterPasswordConfirmation: 'c' }),
    'change_master_password',
    { request: { currentMasterPassword: 'a', newMasterPassword: 'b', newMasterPasswordConfirmation: 'c' } },
    null,
    undefined,
  ],
  ['auth.lockVault', () => desktopAuthGateway.lockVault(), 'lock_vault', {}, { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null }, AS_RECEIVED],
  [
    'auth.lockVault, keeping a backup',
    () => desktopAuthGateway.lockVault(),
    'lock_vault',
    {},
    { backupCreated: true, rekeyedElsewhere: true, keptAt: '2026-12-11T12:00:00+00:00', keptIn: KEPT_IN },
    AS_RECEIVED,
  ],
  ['sync.probeOneDrive', () => desktopSyncGateway.probeOneDrive(), 'probe_onedrive_sync', {}, { available: true, vaultFound: false }, AS_RECEIVED],
  ['sync.recoverOneDriveVault', () => desktopSyncGateway.recoverOneDriveVault('p'), 'recover_onedrive_vault', { request: { masterPassword: 'p' } }, SESSION, AS_RECEIVED],
  [
    'sync.reloadSyncedVault',
    () => desktopSyncGateway.reloadSyncedVault(),
    'reload_synced_vault',
    {},
    { vaultId: ID, updatedAt: 'x', writtenBack: false, keptAt: '2026-12-11T12:00:00+00:00', keptIn: KEPT_IN, keptRetired: true },
    AS_RECEIVED,
  ],
  ['appSettings.getSettings', () => desktopAppSettingsGateway.getSettings(), 'get_app_settings', {}, { language: 'en', theme: 'bogus', extra: 1 }, { language: 'en', theme: 'dark' }],
  ['appSettings.setLanguage', () => desktopAppSettingsGateway.setLanguage('en'), 'set_app_language', { request: { language: 'en' } }, { language: 'en', theme: 'light' }, { language: 'en', theme: 'light' }],
  ['appSettings.setTheme', () => desktopAppSettingsGateway.setTheme('system'), 'set_app_theme', { request: { theme: 'system' } }, null, { language: 'es', theme: 'dark' }],
  [
    'dataTransfer.exportCredentials',
    () => desktopDataTransferGateway.exportCredentials({ exportPassword: 'e', exportPasswordConfirmation: 'e', credentialIds: [ID] }),
    'export_credentials',
    { request: { exportPassword: 'e', exportPasswordConfirmation: 'e', credentialIds: [ID] } },
    { cancelled: false, fileName: 'a.qz', exportedCredentials: 1 },
    AS_RECEIVED,
  ],
  ['dataTransfer.prepareImport', () => desktopDataTransferGateway.prepareImport('e'), 'prepare_import', { request: { exportPassword: 'e' } }, { cancelled: true }, AS_RECEIVED],
  ['dataTransfer.cancelImport', () => desktopDataTransferGateway.cancelImport(ID), 'cancel_import', { request: { importSessionId: ID } }, null, undefined],
  [
    'dataTransfer.commitImport',
    () => desktopDataTransferGateway.commitImport({ importSessionId: ID, detectDuplicates: true, duplicateStrategy: 'skip' }),
    'commit_import',
    { request: { importSessionId: ID, detectDuplicates: true, duplicateStrategy: 'skip' } },
    { importedCredentials: 1, overwrittenCredentials: 0, skippedCredentials: 0, createdFolders: 0 },
    AS_RECEIVED,
  ],
  [
    'passwordGenerator.generatePassword',
    () => desktopPasswordGeneratorGateway.generatePassword({ length: 20, includeUppercase: true, includeLowercase: true, includeNumbers: false, includeSymbols: true }),
    'generate_password',
    { request: { length: 20, includeUppercase: true, includeLowercase: true, includeNumbers: false, includeSymbols: true } },
    'Ab@cd',
    'Ab@cd',
  ],
  ['passwordGenerator.copyPassword', () => desktopPasswordGeneratorGateway.copyPassword('Ab@cd'), 'copy_generated_password', { request: { password: 'Ab@cd' } }, null, null],
  ['profile.getProfile', () => desktopProfileGateway.getProfile(), 'get_user_profile', {}, { name: 'Ana', email: '', avatarDataUrl: null }, AS_RECEIVED],
  [
    'profile.updateProfile',
    () => desktopProfileGateway.updateProfile({ name: 'Ana', email: 'a@b.c', avatarDataUrl: null }),
    'update_user_profile',
    { request: { name: 'Ana', email: 'a@b.c', avatarDataUrl: null } },
    { name: 'Ana', email: 'a@b.c', avatarDataUrl: null },
    AS_RECEIVED,
  ],
  ['securityAudit.run', () => desktopSecurityAuditGateway.run(), 'run_security_audit', {}, { analyzedCredentials: 0, weakCredentials: [], reusedCredentials: [] }, AS_RECEIVED],
  ['vaultSettings.getSettings', () => desktopVaultSettingsGateway.getSettings(), 'get_vault_settings', {}, { ...VIEW, extra: true }, VIEW],
  ['vaultSettings.setAllowCredentialSharing', () => desktopVaultSettingsGateway.setAllowCredentialSharing(true), 'set_allow_credential_sharing', { request: { allow: true } }, VIEW, VIEW],
  ['vaultSettings.setClipboardTtl', () => desktopVaultSettingsGateway.setClipboardTtl(30), 'set_clipboard_ttl', { request: { ttlSeconds: 30 } }, VIEW, VIEW],
  ['vaultSettings.setOneDriveSync', () => desktopVaultSettingsGateway.setOneDriveSync(false), 'set_onedrive_sync', { request: { enabled: false } }, VIEW, VIEW],
  ['vaultSettings.setWindowsHelloEnabled', () => desktopVaultSettingsGateway.setWindowsHelloEnabled(true), 'set_windows_hello_enabled', { request: { enabled: true } }, VIEW, VIEW],
  ['vaultSettings.beginShareSession', () => desktopVaultSettingsGateway.beginShareSession('p'), 'begin_share_session', { request: { masterPassword: 'p' } }, { expiresAt: 7 }, AS_RECEIVED],
  ['credential.listCredentials', () => desktopCredentialGateway.listCredentials(), 'list_credentials', {}, [SUMMARY], AS_RECEIVED],
  ['credential.revealPassword', () => desktopCredentialGateway.revealPassword(ID), 'reveal_password', { request: { credentialId: ID } }, 'secret', 'secret'],
  ['credential.listPasswordHistory', () => desktopCredentialGateway.listPasswordHistory(ID), 'list_password_history', { request: { credentialId: ID } }, [], AS_RECEIVED],
  ['credential.revealPasswordHistory', () => desktopCredentialGateway.revealPasswordHistory(ID, HISTORY_ID), 'reveal_password_history', { request: { credentialId: ID, historyId: HISTORY_ID } }, 'old', 'old'],
  ['credential.copyPasswordHistory', () => desktopCredentialGateway.copyPasswordHistory(ID, HISTORY_ID), 'copy_password_history', { request: { credentialId: ID, historyId: HISTORY_ID } }, null, null],
  ['credential.restorePasswordHistory', () => desktopCredentialGateway.restorePasswordHistory(ID, HISTORY_ID), 'restore_password_history', { request: { credentialId: ID, historyId: HISTORY_ID } }, SUMMARY, AS_RECEIVED],
  ['credential.copyCredentialUsername', () => desktopCredentialGateway.copyCredentialUsername(ID), 'copy_credential_username', { request: { credentialId: ID } }, null, null],
  ['credential.copyCredentialPassword', () => desktopCredentialGateway.copyCredentialPassword(ID), 'copy_credential_password', { request: { credentialId: ID } }, null, null],
  ['credential.copyCredentialShareText', () => desktopCredentialGateway.copyCredentialShareText(ID), 'copy_credential_share_text', { request: { credentialId: ID } }, null, null],
  ['credential.revealSecureNote', () => desktopCredentialGateway.revealSecureNote(ID), 'reveal_secure_note', { request: { credentialId: ID } }, 'note', 'note'],
  ['credential.copySecureNote', () => desktopCredentialGateway.copySecureNote(ID), 'copy_secure_note', { request: { credentialId: ID } }, null, null],
  ['credential.copyBankCardNumber', () => desktopCredentialGateway.copyBankCardNumber(ID), 'copy_bank_card_number', { request: { credentialId: ID } }, null, null],
  ['credential.copyBankCardholder', () => desktopCredentialGateway.copyBankCardholder(ID), 'copy_bank_cardholder', { request: { credentialId: ID } }, null, null],
  ['credential.copyBankExpiration', () => desktopCredentialGateway.copyBankExpiration(ID), 'copy_bank_expiration', { request: { credentialId: ID } }, null, null],
  ['credential.revealBankSecret (first attempt)', () => desktopCredentialGateway.revealBankSecret({ credentialId: ID, field: 'cvv' }), 'reveal_bank_secret', { request: { credentialId: ID, field: 'cvv' } }, { value: '123' }, AS_RECEIVED],
  [
    'credential.revealBankSecret (with password)',
    () => desktopCredentialGateway.revealBankSecret({ credentialId: ID, field: 'pin', masterPassword: 'p' }),
    'reveal_bank_secret',
    { request: { credentialId: ID, field: 'pin', masterPassword: 'p' } },
    { value: '1234' },
    AS_RECEIVED,
  ],
  ['credential.copyBankSecret', () => desktopCredentialGateway.copyBankSecret({ credentialId: ID, field: 'pin' }), 'copy_bank_secret', { request: { credentialId: ID, field: 'pin' } }, null, null],
  ['credential.setWindowContentProtection', () => desktopCredentialGateway.setWindowContentProtection(true), 'set_window_content_protection', { request: { enabled: true } }, null, null],
  ['credential.createCredential', () => desktopCredentialGateway.createCredential(WEB_CREATE), 'create_credential', { request: WEB_CREATE }, SUMMARY, AS_RECEIVED],
  ['credential.updateCredential', () => desktopCredentialGateway.updateCredential(BANK_UPDATE), 'update_credential', { request: BANK_UPDATE }, SUMMARY, AS_RECEIVED],
  ['credential.setCredentialFavorite', () => desktopCredentialGateway.setCredentialFavorite(ID, true), 'set_credential_favorite', { request: { credentialId: ID, favorite: true } }, SUMMARY, AS_RECEIVED],
  ['credential.cloneCredential', () => desktopCredentialGateway.cloneCredential(ID), 'clone_credential', { request: { credentialId: ID } }, SUMMARY, AS_RECEIVED],
  ['credential.deleteCredential', () => desktopCredentialGateway.deleteCredential(ID), 'delete_credential', { request: { credentialId: ID } }, ID, ID],
  ['folder.listFolders', () => desktopFolderGateway.listFolders(), 'list_folders', {}, [{ id: ID, name: 'Work' }], AS_RECEIVED],
  ['folder.createFolder', () => desktopFolderGateway.createFolder('Work'), 'create_folder', { request: { name: 'Work' } }, { id: ID, name: 'Work' }, AS_RECEIVED],
  ['folder.renameFolder', () => desktopFolderGateway.renameFolder(ID, 'Home'), 'rename_folder', { request: { folderId: ID, name: 'Home' } }, { id: ID, name: 'Home' }, AS_RECEIVED],
  ['folder.deleteFolder', () => desktopFolderGateway.deleteFolder(ID), 'delete_folder', { request: { folderId: ID } }, { folderId: ID, unassignedCredentials: 2 }, AS_RECEIVED],
  [
    'spotlight.listItems',
    () => desktopSpotlightGateway.listItems(),
    'list_spotlight_items',
    {},
    [
      { credentialId: 'a', credentialType: 'web', name: 'GitHub', subtitle: 'ana' },
      { credentialId: 'b', credentialType: 'bankCard', name: 'Card', subtitle: 'ANA · **** 1' },
    ],
    [
      { id: 'a', type: 'web', name: 'GitHub', subtitle: 'ana' },
      { id: 'b', type: 'bankCard', name: 'Card', subtitle: 'ANA · **** 1' },
    ],
  ],
  ['spotlight.listItems (empty)', () => desktopSpotlightGateway.listItems(), 'list_spotlight_items', {}, [], []],
  ['spotlight.copyPrimarySecret', () => desktopSpotlightGateway.copyPrimarySecret(ID), 'copy_spotlight_secret', { request: { credentialId: ID } }, null, null],
  ['spotlight.hide', () => desktopSpotlightGateway.hide(), 'hide_spotlight_window', {}, null, null],
];

describe('desktop gateways on a recording bridge', () => {
  it.each(rows)('%s sends %s', async (_name, call, command, args, answer, expected) => {
    const { calls } = answerWith(answer);
    const result = await call();
    expect(calls).toEqual([{ command, args }]);
    if (expected === AS_RECEIVED) expect(result).toBe(answer);
    else expect(result).toEqual(expected);
  });

  it('pass every failure on unchanged outside the sign-in and settings checks', async () => {
    const failure = { code: 'VAULT_LOCKED', message: 'La bóveda está bloqueada.' };
    failWith(failure);
    await expect(desktopCredentialGateway.listCredentials()).rejects.toBe(failure);
    await expect(desktopAppSettingsGateway.setTheme('light')).rejects.toBe(failure);
    await expect(desktopVaultSettingsGateway.getSettings()).rejects.toBe(failure);
    failWith('invalid args `request` for command `create_folder`');
    await expect(desktopFolderGateway.createFolder('x')).rejects.toBe('invalid args `request` for command `create_folder`');
  });

  it('tell the one listener of refused saves after the caller has seen the failure, whichever save it was, and whether the caller told it in place', async () => {
    const order: string[] = [];
    const stop = desktopSyncGateway.listenForRefusedSaves((shownInPlace) => order.push(shownInPlace ? 'followed, told' : 'followed'));
    const refused = { code: 'VAULT_CHANGED_EXTERNALLY', message: 'x' };
    failWith(refused);
    await expect(
      desktopCredentialGateway.createCredential({ type: 'web', name: 'x' } as never).catch((failure: unknown) => {
        order.push('caller');
        noteRefusalShownInPlace(failure);
        throw failure;
      }),
    ).rejects.toBe(refused);
    await vi.waitFor(() => expect(order).toEqual(['caller', 'followed, told']));
    await expect(desktopFolderGateway.renameFolder(ID, 'x')).rejects.toBe(refused);
    await vi.waitFor(() => expect(order).toEqual(['caller', 'followed, told', 'followed']));
    // The sign-in's own error stands for the refusal: told in place, it tells the refusal told.
    failWith({ ...refused });
    await expect(
      desktopAuthGateway.changeMasterPassword({ currentMasterPassword: 'a', newMasterPassword: 'b', newMasterPasswordConfirmation: 'b' }).catch((failure: unknown) => {
        noteRefusalShownInPlace(failure);
        throw failure;
      }),
    ).rejects.toMatchObject({ name: 'AuthError', code: 'VAULT_CHANGED_EXTERNALLY' });
    await vi.waitFor(() => expect(order).toEqual(['caller', 'followed, told', 'followed', 'followed, told']));

    failWith({ code: 'STORAGE_FAILURE', message: 'x' });
    await expect(desktopFolderGateway.createFolder('x')).rejects.toMatchObject({ code: 'STORAGE_FAILURE' });
    // A reload or a read that meets the changed file has nothing to save again: following the file
    // after it would only meet the same answer, over and over.
    failWith(refused);
    await expect(desktopSyncGateway.reloadSyncedVault()).rejects.toBe(refused);
    await expect(desktopCredentialGateway.listCredentials()).rejects.toBe(refused);
    await new Promise((settled) => setTimeout(settled, 0));
    expect(order).toEqual(['caller', 'followed, told', 'followed', 'followed, told']);
    stop();
    failWith(refused);
    await expect(desktopFolderGateway.createFolder('x')).rejects.toBe(refused);
    await new Promise((settled) => setTimeout(settled, 0));
    expect(order).toEqual(['caller', 'followed, told', 'followed', 'followed, told']);
  });

  it('throw the contract error for a malformed vault-settings answer', async () => {
    answerWith({ ...VIEW, clipboardTtlSeconds: '45' });
    await expect(desktopVaultSettingsGateway.setClipboardTtl(45)).rejects.toThrow('Invalid VaultSettings IPC contract');
  });
});

describe('the sign-in gateway', () => {
  it.each([
    [{ code: 'VAULT_CORRUPTED', message: 'El archivo de la bóveda está dañado.' }, 'VAULT_CORRUPTED', 'La bóveda no pudo validarse. El archivo puede estar dañado o haber sido modificado.'],
    [{ code: 'FOLDER_NOT_FOUND' }, 'UNEXPECTED_AUTH_ERROR', 'Ocurrió un error inesperado al procesar la bóveda.'],
    [null, 'UNEXPECTED_AUTH_ERROR', 'Ocurrió un error inesperado al procesar la bóveda.'],
    ['  vault_not_found ', 'VAULT_NOT_FOUND', 'No se encontró una bóveda local para desbloquear.'],
  ])('turns the failure %o into an AuthError %s', async (failure, code, message) => {
    failWith(failure);
    const error = await desktopAuthGateway.unlockVault({ masterPassword: 'p' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AuthError);
    expect(error).toMatchObject({ name: 'AuthError', code, message });
  });

  it('writes the text in the language current when the failure arrives', async () => {
    setLanguageSilently('en');
    failWith({ code: 'MASTER_PASSWORD_TOO_WEAK', message: 'x' });
    await expect(desktopAuthGateway.createVault({ masterPassword: 'short' })).rejects.toMatchObject({
      code: 'MASTER_PASSWORD_TOO_WEAK',
      message: 'Use a master password with at least 12 characters.',
    });
  });
});

describe('event subscriptions', () => {
  function eventBridge() {
    return (bridge = installRecordingBridge(({ command }) => Promise.resolve(command === 'plugin:event|listen' ? 41 : null)));
  }

  it('external changes deliver the payload; spotlight opening delivers the record', async () => {
    const fake = eventBridge();
    const payloads: unknown[] = [];
    const records: unknown[] = [];
    const stopChanges = await desktopSyncGateway.listenForExternalChanges((payload) => payloads.push(payload));
    const stopOpen = await desktopSpotlightGateway.onOpen((record) => records.push(record));
    expect(fake.calls.map((call) => call.args)).toEqual([
      { event: 'quillora://vault-external-change', target: { kind: 'Any' }, handler: 1 },
      { event: 'quillora://spotlight-open', target: { kind: 'Any' }, handler: 2 },
    ]);
    fake.callbacks.get(1)?.({ event: 'quillora://vault-external-change', id: 41, payload: 'oneDrive' });
    fake.callbacks.get(2)?.({ event: 'quillora://spotlight-open', id: 41, payload: null });
    expect(payloads).toEqual(['oneDrive']);
    expect(records).toEqual([{ event: 'quillora://spotlight-open', id: 41, payload: null }]);

    stopChanges();
    stopOpen();
    expect(fake.callbacks.size).toBe(0);
    expect(fake.calls.slice(2)).toEqual([
      { command: 'plugin:event|unlisten', args: { event: 'quillora://vault-external-change', eventId: 41 } },
      { command: 'plugin:event|unlisten', args: { event: 'quillora://spotlight-open', eventId: 41 } },
    ]);
  });

  it('holdSubscription ends a subscription that resolves after the end was asked for', async () => {
    let resolve: (stop: Unlisten) => void = () => undefined;
    const stop = vi.fn();
    const end = holdSubscription(() => new Promise<Unlisten>((r) => (resolve = r)));
    end();
    expect(stop).not.toHaveBeenCalled();
    resolve(stop);
    await Promise.resolve();
    expect(stop).toHaveBeenCalledOnce();
  });

  it('holdSubscription ends a live subscription once and ignores one that failed to start', async () => {
    const stop = vi.fn();
    const end = holdSubscription(() => Promise.resolve(stop));
    await Promise.resolve();
    end();
    end();
    expect(stop).toHaveBeenCalledOnce();
    const endFailed = holdSubscription(() => Promise.reject(new Error('refused')));
    await Promise.resolve();
    expect(() => endFailed()).not.toThrow();
  });
});
