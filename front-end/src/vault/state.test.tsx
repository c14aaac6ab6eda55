import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CredentialSummary } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useFeedbackStore } from '../shell';
import { filterCredentials, prepareSearchTexts } from './filterCredentials';
import {
  bankCard,
  deferred,
  fakeCredentialGateway,
  fakeSyncGateway,
  secureNote,
  webCredential,
  WORK_FOLDER,
} from './testFixtures';
import { useExternalChangeReload, useReloadRunning } from './useExternalChangeReload';
import { createVaultActions, useVault } from './useVault';
import { useVaultSettings } from './useVaultSettings';
import { useVaultSettingsStore, useVaultStore } from './vaultStore';

const feedback = () => {
  const shown = useFeedbackStore.getState().feedback;
  return shown === null ? null : { tone: shown.tone, message: shown.message };
};

beforeEach(() => {
  setLanguageSilently('es');
  useVaultStore.getState().reset();
  useVaultSettingsStore.getState().reset();
  useFeedbackStore.setState({ feedback: null });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('filterCredentials', () => {
  const github = webCredential();
  const card = bankCard();
  const note = secureNote({ folderId: WORK_FOLDER });
  const all: CredentialSummary[] = [github, card, note];
  const names = (list: CredentialSummary[]) => list.map((credential) => credential.name);

  it.each([
    ['a blank search passes everything', 'es', '   ', 'all', null, ['GitHub', 'Tarjeta principal', 'Códigos de respaldo']],
    ['upper case finds lower case', 'es', 'GITHUB', 'all', null, ['GitHub']],
    ['the end of the name, one space, the start of the URL', 'es', 'hub github.c', 'all', null, ['GitHub']],
    ['two spaces do not join fields', 'es', 'hub  github', 'all', null, []],
    ['the description is searched', 'es', 'trabajo', 'all', null, ['GitHub']],
    ['the last four digits through the mask', 'es', '4242', 'all', null, ['Tarjeta principal']],
    ['the cardholder with its accent', 'es', 'pérez', 'all', null, ['Tarjeta principal']],
    ['the cardholder in capitals with their accent', 'es', 'PÉREZ', 'all', null, ['Tarjeta principal']],
    ['"nota" finds secure notes in Spanish', 'es', 'nota', 'all', null, ['Códigos de respaldo']],
    ['"nota" finds nothing in English', 'en', 'nota', 'all', null, []],
    ['"secure" finds secure notes in English', 'en', 'secure', 'all', null, ['Códigos de respaldo']],
    ['recent keeps the recent ones', 'es', '', 'recent', null, ['GitHub']],
    ['favourites keep the favourites', 'es', '', 'favorites', null, ['Tarjeta principal']],
    ['a selected folder never shows a bank card', 'es', '', 'all', WORK_FOLDER, ['GitHub', 'Códigos de respaldo']],
    ['a card matching the search is still hidden under a folder', 'es', '4242', 'all', WORK_FOLDER, []],
  ] as const)('%s', (_case, language, search, filter, folder, expected) => {
    setLanguageSilently(language);
    expect(names(filterCredentials(all, search, filter, folder))).toEqual(expected);
  });

  it('keeps the given order', () => {
    expect(filterCredentials([note, github], '', 'all', null)).toEqual([note, github]);
  });
});

describe('prepareSearchTexts', () => {
  // Slices run only when the test says so, as the page's idle time would.
  function manualScheduler() {
    const queued: (() => void)[] = [];
    return {
      schedule: (work: () => void) => {
        queued.push(work);
        return () => {
          const at = queued.indexOf(work);
          if (at >= 0) queued.splice(at, 1);
        };
      },
      runAll: () => {
        while (queued.length > 0) queued.shift()?.();
      },
    };
  }
  // Fresh summaries for each case: prepared texts are kept per summary for the page's life.
  const freshVault = () => [webCredential(), bankCard(), secureNote({ folderId: WORK_FOLDER })];
  const lowerCasings = () => vi.spyOn(String.prototype, 'toLowerCase');

  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('leaves a later search only its own text to lower-case, with the same results', () => {
    const vault = freshVault();
    const idle = manualScheduler();
    prepareSearchTexts(vault, idle.schedule);
    idle.runAll();
    const calls = lowerCasings();
    expect(filterCredentials(vault, 'Tarjeta', 'all', null).map((credential) => credential.name)).toEqual(['Tarjeta principal']);
    expect(calls).toHaveBeenCalledTimes(1);
  });

  it('prepares nothing once stopped', () => {
    const vault = freshVault();
    const idle = manualScheduler();
    prepareSearchTexts(vault, idle.schedule)();
    idle.runAll();
    const calls = lowerCasings();
    filterCredentials(vault, 'x', 'all', null);
    expect(calls).toHaveBeenCalledTimes(1 + vault.length);
  });

  it('texts prepared in one language are not searched in the other', () => {
    const vault = freshVault();
    const idle = manualScheduler();
    setLanguageSilently('en');
    prepareSearchTexts(vault, idle.schedule);
    idle.runAll();
    setLanguageSilently('es');
    expect(filterCredentials(vault, 'nota', 'all', null).map((credential) => credential.name)).toEqual(['Códigos de respaldo']);
  });
});

describe('the vault store', () => {
  it('never holds a folder and a filter other than all together', () => {
    const store = useVaultStore.getState();
    store.setFilter('favorites');
    store.selectFolder(WORK_FOLDER);
    expect(useVaultStore.getState()).toMatchObject({ filter: 'all', selectedFolderId: WORK_FOLDER });
    useVaultStore.getState().setFilter('recent');
    expect(useVaultStore.getState()).toMatchObject({ filter: 'recent', selectedFolderId: null });
  });

  it('places added and renamed folders by the Spanish collation, and keeps a loaded list as given', () => {
    const store = useVaultStore.getState();
    store.setFolders([
      { id: '1', name: 'zeta' },
      { id: '2', name: 'Árbol' },
    ]);
    expect(useVaultStore.getState().folders.map((folder) => folder.name)).toEqual(['zeta', 'Árbol']);
    store.addFolder({ id: '3', name: 'bancos' });
    expect(useVaultStore.getState().folders.map((folder) => folder.name)).toEqual(['Árbol', 'bancos', 'zeta']);
    store.replaceFolder({ id: '3', name: 'Ñandú' });
    expect(useVaultStore.getState().folders.map((folder) => folder.name)).toEqual(['Árbol', 'Ñandú', 'zeta']);
  });

  it('deleting a folder leaves its credentials without one and clears its selection', () => {
    const store = useVaultStore.getState();
    store.setCredentials([webCredential(), secureNote({ folderId: WORK_FOLDER }), bankCard()]);
    store.setFolders([{ id: WORK_FOLDER, name: 'Trabajo' }]);
    store.selectFolder(WORK_FOLDER);
    useVaultStore.getState().removeFolder(WORK_FOLDER);
    const state = useVaultStore.getState();
    expect(state.folders).toEqual([]);
    expect(state.selectedFolderId).toBeNull();
    expect(state.credentials.map((credential) => ('folderId' in credential ? credential.folderId : 'none'))).toEqual([
      null,
      null,
      'none',
    ]);
  });
});

describe('useVault', () => {
  it('loads the list once on mount and filters it from the store', async () => {
    const gateway = fakeCredentialGateway();
    gateway.listCredentials.mockResolvedValue([webCredential(), bankCard()]);
    const { result } = renderHook(() => useVault(gateway));
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    act(() => result.current.setSearch('4242'));
    expect(result.current.filteredCredentials.map((credential) => credential.type)).toEqual(['bankCard']);
    expect(gateway.listCredentials).toHaveBeenCalledTimes(1);
  });

  // The back end runs a list and a save side by side and answers each as it ends, so the answers can
  // come back in either order whichever ran first: the saved card shows once, and stays.
  it.each([
    ['the list, read after the save, answers before it', 'list'],
    ['the save answers before the list read before it', 'save'],
  ])('a card saved beside a refresh of the list shows once: %s', async (_case, first) => {
    const gateway = fakeCredentialGateway();
    const held = webCredential();
    const added = secureNote({ id: 'added' });
    useVaultStore.getState().setCredentials([held]);
    let answerList: (list: CredentialSummary[]) => void = () => {};
    let answerSave: (summary: CredentialSummary) => void = () => {};
    gateway.listCredentials
      .mockReturnValueOnce(new Promise((resolve) => (answerList = resolve)))
      .mockResolvedValue([added, held]);
    gateway.createCredential.mockReturnValueOnce(new Promise((resolve) => (answerSave = resolve)));
    const actions = createVaultActions(gateway);
    const refreshed = actions.refresh();
    const created = actions.createCredential({ type: 'secureNote', name: 'N', content: 'c', folderId: null, favorite: false });
    await act(async () => {
      if (first === 'list') {
        answerList([added, held]);
        await refreshed;
        answerSave(added);
        await created;
      } else {
        answerSave(added);
        await created;
        answerList([held]);
        await refreshed;
      }
    });
    expect(useVaultStore.getState().credentials.map((credential) => credential.id)).toEqual([added.id, held.id]);
  });

  it('a failed load keeps the previous list and reads the error in the language of that moment', async () => {
    const gateway = fakeCredentialGateway();
    useVaultStore.getState().setCredentials([webCredential()]);
    gateway.listCredentials.mockRejectedValue({ code: 'VAULT_LOCKED', message: 'x' });
    setLanguageSilently('en');
    await createVaultActions(gateway).reload();
    expect(useVaultStore.getState()).toMatchObject({
      isLoading: false,
      loadError: 'The credentials could not be loaded.',
      credentials: [webCredential()],
    });
  });

  it.each([
    [true, 'Credencial agregada a favoritos.'],
    [false, 'Credencial eliminada de favoritos.'],
  ])('the favourite message follows the requested value %s, not the answer', async (favorite, message) => {
    const gateway = fakeCredentialGateway();
    useVaultStore.getState().setCredentials([webCredential()]);
    gateway.setCredentialFavorite.mockResolvedValue(webCredential({ isFavorite: !favorite, name: 'Answered' }));
    await createVaultActions(gateway).setCredentialFavorite(webCredential().id, favorite);
    expect(feedback()).toEqual({ tone: 'success', message });
    expect(useVaultStore.getState().credentials[0]?.name).toBe('Answered');
  });

  it.each([
    [{ code: 'NO_CHANGES_DETECTED', message: 'x' }, { tone: 'warning', message: 'No se detectaron cambios' }],
    [{ code: 'CREDENTIAL_NOT_FOUND', message: 'x' }, { tone: 'error', message: 'No fue posible actualizar la credencial.' }],
    ['invalid type: string', { tone: 'error', message: 'No fue posible actualizar la credencial.' }],
    // Told in the editor, beside what was typed, and not again over it.
    [{ code: 'VAULT_NAME_FOLDER', message: 'x' }, null],
    [{ code: 'STORAGE_FAILURE', message: 'x' }, null],
  ])('an update refused with %o shows its message, rejects and changes nothing', async (failure, message) => {
    const gateway = fakeCredentialGateway();
    useVaultStore.getState().setCredentials([webCredential()]);
    gateway.updateCredential.mockRejectedValue(failure);
    const request = { type: 'secureNote', credentialId: 'x', name: 'n', content: 'c', favorite: false } as const;
    await expect(createVaultActions(gateway).updateCredential(request)).rejects.toBe(failure);
    expect(feedback()).toEqual(message);
    expect(useVaultStore.getState().credentials).toEqual([webCredential()]);
  });

  it('copy messages show 45 seconds until the settings load, then the setting; bank secrets always 15', async () => {
    const gateway = fakeCredentialGateway();
    const actions = createVaultActions(gateway);
    await actions.copyCredentialPassword('id');
    expect(feedback()?.message).toBe(
      'Contraseña copiado. Se limpiará automáticamente en 45 segundos si el portapapeles no cambia.',
    );
    useVaultSettingsStore.getState().patchSettings({ clipboardTtlSeconds: 30 });
    await actions.copyBankCardNumber('id');
    expect(feedback()?.message).toContain('Número de tarjeta copiado. Se limpiará automáticamente en 30 segundos');
    await actions.copyBankSecret({ credentialId: 'id', field: 'cvv' });
    expect(feedback()?.message).toBe(
      'Dato bancario copiado. Quillora lo limpiará en un máximo de 15 segundos si el portapapeles no cambia.',
    );
  });

  it.each([
    ['a copied share text', null, 'shared', { tone: 'success', message: expect.stringContaining('Credencial copiado') }],
    ['sharing switched off', { code: 'SHARING_DISABLED' }, 'disabled', { tone: 'warning', message: expect.stringContaining('Primero debes habilitar') }],
    ['a session needed', { code: 'SHARING_SESSION_REQUIRED' }, 'reauth-required', null],
  ])('sharing: %s', async (_case, failure, outcome, message) => {
    const gateway = fakeCredentialGateway();
    if (failure !== null) gateway.copyCredentialShareText.mockRejectedValue(failure);
    await expect(createVaultActions(gateway).copyCredentialShareText('id')).resolves.toBe(outcome);
    expect(feedback()).toEqual(message);
  });

  it('passes other failures on without a message, and reports those its table names', async () => {
    const gateway = fakeCredentialGateway();
    const failure = { code: 'CREDENTIAL_NOT_FOUND', message: 'x' };
    gateway.revealBankSecret.mockRejectedValue(failure);
    gateway.copySecureNote.mockRejectedValue(failure);
    gateway.deleteCredential.mockRejectedValue(failure);
    const actions = createVaultActions(gateway);
    await expect(actions.revealBankSecret({ credentialId: 'id', field: 'pin' })).rejects.toBe(failure);
    await expect(actions.copySecureNote('id')).rejects.toBe(failure);
    expect(feedback()).toBeNull();
    await expect(actions.deleteCredential('id')).rejects.toBe(failure);
    expect(feedback()).toEqual({ tone: 'error', message: 'No fue posible eliminar la credencial.' });
  });

  it('puts created and cloned credentials first and removes the id the delete answers', async () => {
    const gateway = fakeCredentialGateway();
    useVaultStore.getState().setCredentials([webCredential()]);
    gateway.cloneCredential.mockResolvedValue(secureNote());
    gateway.deleteCredential.mockResolvedValue(webCredential().id);
    const actions = createVaultActions(gateway);
    await actions.cloneCredential(webCredential().id);
    expect(useVaultStore.getState().credentials.map((credential) => credential.type)).toEqual(['secureNote', 'web']);
    await actions.deleteCredential(webCredential().id);
    expect(useVaultStore.getState().credentials.map((credential) => credential.type)).toEqual(['secureNote']);
    expect(feedback()).toEqual({ tone: 'success', message: 'Credencial eliminada de la bóveda.' });
  });
});

describe('useExternalChangeReload', () => {
  function mount(onReload: (afterRefusedSave: boolean) => Promise<unknown>, onReauthenticationRequired = vi.fn(), onChangeLost = vi.fn()) {
    const sync = fakeSyncGateway();
    const hook = renderHook(
      ({ enabled }) => useExternalChangeReload({ enabled, onReload, onReauthenticationRequired, onChangeLost }, sync.gateway),
      { initialProps: { enabled: true } },
    );
    return { sync, hook, onReauthenticationRequired, onChangeLost };
  }

  const REFUSED_OWN_MESSAGE = { tone: 'error', message: 'No fue posible guardar la credencial.' };

  // A save refused because the file changed outside: the page follows the file in either mode and
  // keeps the dialog that sent it; only a file the session cannot take in ends it, saying why.
  it.each([
    ['reloaded', undefined, { tone: 'warning', message: 'La bóveda cambió fuera de Quillora, así que tu último cambio no se guardó. Se cargó la bóveda como quedó; vuelve a hacer el cambio si aún lo necesitas.' }, [[true]], []],
    ['re-keyed elsewhere', { code: 'SYNC_REAUTHENTICATION_REQUIRED' }, REFUSED_OWN_MESSAGE, [], [['rekeyed']]],
    ['holding another vault', { code: 'SYNC_VAULT_MISMATCH' }, REFUSED_OWN_MESSAGE, [], [['otherVault']]],
    ['kept locally, with a back end that follows no local file', { code: 'ONEDRIVE_NOT_FOUND' }, REFUSED_OWN_MESSAGE, [], [['unfollowed']]],
  ])('a refused save, the file %s', async (_file, reloadFailure, message, reloads, lost) => {
    const onReload = vi.fn().mockResolvedValue(undefined);
    const { sync, onReauthenticationRequired, onChangeLost } = mount(onReload);
    if (reloadFailure !== undefined) sync.gateway.reloadSyncedVault.mockRejectedValue(reloadFailure);
    await waitFor(() => expect(sync.gateway.listenForRefusedSaves).toHaveBeenCalled());
    // The refused command's own message, shown by its caller.
    useFeedbackStore.getState().showFeedback(REFUSED_OWN_MESSAGE as never);

    await act(async () => sync.refuseSave());
    await waitFor(() => expect(sync.gateway.reloadSyncedVault).toHaveBeenCalledOnce());
    await waitFor(() => expect(feedback()).toEqual(message));
    expect(onReload.mock.calls).toEqual(reloads);
    expect(onChangeLost.mock.calls).toEqual(lost);
    expect(onReauthenticationRequired).not.toHaveBeenCalled();
  });

  it('an event and a refused save folded into one run leave the dialogs open to its end', async () => {
    const first = deferred<void>();
    const onReload = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValue(undefined);
    const { sync } = mount(onReload);
    await waitFor(() => expect(sync.gateway.listenForExternalChanges).toHaveBeenCalled());
    await act(async () => sync.refuseSave());
    await act(async () => sync.fire());
    await act(async () => first.resolve());
    await waitFor(() => expect(onReload).toHaveBeenCalledTimes(2));
    expect(onReload.mock.calls).toEqual([[true], [true]]);
    await waitFor(() => expect(feedback()?.message).toMatch(/^La bóveda cambió fuera de Quillora/));

    // A later event is a run of its own, which closes them as before.
    await act(async () => sync.fire());
    await waitFor(() => expect(onReload).toHaveBeenCalledTimes(3));
    expect(onReload).toHaveBeenLastCalledWith(false);
  });

  it('a save refused while a reload runs is followed by one more, which says why', async () => {
    const first = deferred<void>();
    const onReload = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValue(undefined);
    const { sync, hook } = mount(onReload);
    await waitFor(() => expect(sync.gateway.listenForExternalChanges).toHaveBeenCalled());
    await act(async () => sync.fire());
    await act(async () => sync.refuseSave());
    await act(async () => first.resolve());
    await waitFor(() => expect(sync.gateway.reloadSyncedVault).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(feedback()?.message).toMatch(/^La bóveda cambió fuera de Quillora/));

    // Left: a refusal no longer reloads.
    hook.rerender({ enabled: false });
    await act(async () => sync.refuseSave());
    expect(sync.gateway.reloadSyncedVault).toHaveBeenCalledTimes(2);
  });

  it('two events during one reload run exactly one more reload, not two', async () => {
    const first = deferred<void>();
    const onReload = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValue(undefined);
    const { sync } = mount(onReload);
    await waitFor(() => expect(sync.gateway.listenForExternalChanges).toHaveBeenCalled());

    await act(async () => sync.fire());
    expect(feedback()).toEqual({ tone: 'warning', message: 'Actualizando bóveda...' });
    await act(async () => {
      sync.fire();
      sync.fire();
    });
    expect(onReload).toHaveBeenCalledTimes(1);

    await act(async () => first.resolve());
    await waitFor(() => expect(sync.gateway.reloadSyncedVault).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(feedback()).toEqual({ tone: 'success', message: 'Bóveda actualizada' }));
    expect(onReload).toHaveBeenCalledTimes(2);
  });

  // A saved change is only in a backup now, and the notice names that backup's file and when it was
  // written, as a warning, in place of the plain update: what the session held, where the file read
  // in came from another copy; or that file itself, saved on another machine under the master
  // password the session replaced (retired), while the vault here stays as it was.
  const KEPT_IN = 'vault-backup-20261211T120000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
  const FILE = KEPT_IN.replaceAll('.', '\\.');
  const keptReload = (keptRetired: boolean) =>
    ({ vaultId: 'v', updatedAt: '2026-12-11T12:00:01Z', writtenBack: false, keptAt: '2026-12-11T12:00:00Z', keptIn: KEPT_IN, keptRetired }) as const;
  it.each([
    [
      'es',
      false,
      `^La bóveda se actualizó con el archivo de otra copia\\. El backup ${FILE} de la carpeta backups, escrito el 11 de diciembre de 2026 .*\\d:\\d\\d.*, guarda lo que tenías\\.$`,
    ],
    [
      'en',
      false,
      `^The vault was updated with another copy's file\\. The backup ${FILE} in the backups folder, written on December 11, 2026 .*\\d:\\d\\d.*, keeps what you had\\.$`,
    ],
    [
      'es',
      true,
      `^Un cambio guardado en otro equipo, cifrado con la contraseña maestra anterior, quedó en el backup ${FILE} de la carpeta backups, escrito el 11 de diciembre de 2026 .*\\d:\\d\\d.*; la bóveda de este equipo sigue como estaba\\.$`,
    ],
    [
      'en',
      true,
      `^A change saved on another computer, encrypted with the previous master password, is kept in the backup ${FILE} in the backups folder, written on December 11, 2026 .*\\d:\\d\\d.*; the vault here stays as it is\\.$`,
    ],
  ] as const)('a reload that kept a saved change names, in %s, the backup that keeps it (retired: %s)', async (language, keptRetired, text) => {
    setLanguageSilently(language);
    const { sync } = mount(vi.fn().mockResolvedValue(undefined));
    sync.gateway.reloadSyncedVault.mockResolvedValue(keptReload(keptRetired));
    await waitFor(() => expect(sync.gateway.listenForExternalChanges).toHaveBeenCalled());
    await act(async () => sync.fire());
    await waitFor(() => expect(feedback()).toEqual({ tone: 'warning', message: expect.stringMatching(new RegExp(text)) }));
    // The toast draws the file's name apart from the words around it, and keeps it until closed.
    expect(useFeedbackStore.getState().feedback?.verbatim).toBe(KEPT_IN);
  });

  // The same after a refused save: where the saved change went is told over the refusal's own word,
  // which the dialog that sent the save still shows beside what was typed.
  it.each([
    [false, /^La bóveda se actualizó con el archivo de otra copia\. El backup vault-backup-/],
    [true, /^Un cambio guardado en otro equipo, cifrado con la contraseña maestra anterior, quedó en el backup vault-backup-/],
  ])('a reload after a refused save that kept a saved change (retired: %s) says where', async (keptRetired, text) => {
    const { sync } = mount(vi.fn().mockResolvedValue(undefined));
    sync.gateway.reloadSyncedVault.mockResolvedValue(keptReload(keptRetired));
    await waitFor(() => expect(sync.gateway.listenForRefusedSaves).toHaveBeenCalled());
    await act(async () => sync.refuseSave());
    await waitFor(() => expect(feedback()).toEqual({ tone: 'warning', message: expect.stringMatching(text) }));
  });

  it.each([
    [{ code: 'SYNC_REAUTHENTICATION_REQUIRED' }, { tone: 'warning', message: 'La bóveda sincronizada requiere iniciar sesión nuevamente.' }, 1],
    [{ code: 'STORAGE_FAILURE' }, { tone: 'error', message: 'No fue posible recargar la bóveda sincronizada.' }, 0],
  ])('a reload refused with %o reports it', async (failure, message, reauthCalls) => {
    const { sync, onReauthenticationRequired } = mount(vi.fn());
    sync.gateway.reloadSyncedVault.mockRejectedValue(failure);
    await waitFor(() => expect(sync.gateway.listenForExternalChanges).toHaveBeenCalled());
    await act(async () => sync.fire());
    await waitFor(() => expect(feedback()).toEqual(message));
    expect(onReauthenticationRequired).toHaveBeenCalledTimes(reauthCalls);
  });

  it('stops listening when disabled, and no success message follows a reload that outlives it', async () => {
    const running = deferred<void>();
    const { sync, hook } = mount(vi.fn().mockReturnValue(running.promise));
    await waitFor(() => expect(sync.gateway.listenForExternalChanges).toHaveBeenCalled());
    await act(async () => sync.fire());
    hook.rerender({ enabled: false });
    expect(sync.unlisten).toHaveBeenCalledTimes(1);
    await act(async () => running.resolve());
    expect(feedback()).toEqual({ tone: 'warning', message: 'Actualizando bóveda...' });
  });

  // Save stays held off in the dialogs for as long as a reload of theirs runs, and no longer: a
  // reload that outlived the workspace it ran for (a lock while it ran) neither holds it nor ends
  // the hold of the next workspace's reload.
  it('marks a reload running from its start to its end, for the workspace listening now', async () => {
    const running = () => useReloadRunning.getState().running;
    const outlived = deferred<void>();
    const first = mount(vi.fn().mockReturnValue(outlived.promise));
    await waitFor(() => expect(first.sync.gateway.listenForExternalChanges).toHaveBeenCalled());
    await act(async () => first.sync.fire());
    expect(running()).toBe(true);
    first.hook.unmount();
    expect(running()).toBe(false);

    const current = deferred<void>();
    const next = mount(vi.fn().mockReturnValue(current.promise));
    await waitFor(() => expect(next.sync.gateway.listenForExternalChanges).toHaveBeenCalled());
    await act(async () => next.sync.fire());
    await act(async () => outlived.resolve());
    expect(running()).toBe(true);
    await act(async () => current.resolve());
    await waitFor(() => expect(running()).toBe(false));
  });
});

describe('useVaultSettings', () => {
  const VIEW = {
    allowCredentialSharing: true,
    clipboardTtlSeconds: 60,
    allowOneDriveSync: false,
    useWindowsHello: false,
    shareSessionActive: false,
    shareSessionExpiresAt: null,
  };

  function fakeGateway() {
    return {
      getSettings: vi.fn().mockResolvedValue(VIEW),
      setAllowCredentialSharing: vi.fn(),
      setClipboardTtl: vi.fn().mockResolvedValue({ ...VIEW, clipboardTtlSeconds: 90 }),
      setOneDriveSync: vi.fn(),
      setWindowsHelloEnabled: vi.fn(),
      beginShareSession: vi.fn(),
    };
  }

  it('loads once, then a setter replaces the settings with the answer and names its seconds', async () => {
    const gateway = fakeGateway();
    const { result } = renderHook(() => useVaultSettings(gateway));
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.settings).toEqual(VIEW);
    await act(() => result.current.setClipboardTtl(91));
    expect(useVaultSettingsStore.getState().settings.clipboardTtlSeconds).toBe(90);
    expect(feedback()).toEqual({ tone: 'success', message: 'El portapapeles sensible se limpiará después de 90 segundos.' });
  });

  it('ends the sharing session on the page when its time is up', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-03-01T10:00:00Z') });
    const gateway = fakeGateway();
    gateway.beginShareSession.mockResolvedValue({ expiresAt: '2026-03-01T10:05:00+00:00' });
    const { result } = renderHook(() => useVaultSettings(gateway));
    await act(async () => {
      await result.current.beginShareSession('master password');
    });
    expect(useVaultSettingsStore.getState().settings.shareSessionActive).toBe(true);
    act(() => vi.advanceTimersByTime(299_999));
    expect(useVaultSettingsStore.getState().settings.shareSessionActive).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(useVaultSettingsStore.getState().settings).toMatchObject({ shareSessionActive: false, shareSessionExpiresAt: null });
  });
});
