import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, type Mock, type MockInstance, vi } from 'vitest';

import {
  type CredentialSummary,
  credentialGateway,
  type FolderSummary,
  folderGateway,
  profileGateway,
  securityAuditGateway,
  syncGateway,
  type UserProfile,
  vaultSettingsGateway,
} from '../gateways';
import { installRecordingBridge } from '../bridge/testBridge';
import { callSave, listenForRefusedSaves } from '../gateways/command';
import { desktopSyncGateway } from '../gateways/syncGateway';
import { setLanguageSilently } from '../i18n';
import { useFeedbackStore } from '../shell';
import { INITIAL_VAULT_SETTINGS, useVaultSettingsStore, useVaultStore } from '../vault';
import { deferred } from '../vault/testFixtures';
import { VaultWorkspace } from './VaultWorkspace';
import { emptyMessage, sectionLabel, type SectionView } from './workspaceRules';

const WORK: FolderSummary = { id: 'a0000000-0000-4000-8000-00000000000a', name: 'Trabajo' };
const EMPTY_FOLDER: FolderSummary = { id: 'a0000000-0000-4000-8000-00000000000b', name: 'Viajes' };
const OWNER = 'Solo tú';

const GITHUB: CredentialSummary = {
  type: 'web',
  id: 'b0000000-0000-4000-8000-000000000001',
  name: 'GitHub',
  url: 'github.com',
  username: 'ana.dev',
  description: '',
  folderId: WORK.id,
  passwordHistoryCount: 0,
  ownerLabel: OWNER,
  isFavorite: true,
  isRecent: true,
};
const CARD: CredentialSummary = {
  type: 'bankCard',
  id: 'b0000000-0000-4000-8000-000000000002',
  name: 'Tarjeta principal',
  cardholderName: 'ANA',
  maskedCardNumber: '**** **** **** 0366',
  expiration: '12/29',
  ownerLabel: OWNER,
  isFavorite: false,
  isRecent: false,
};
const NOTE: CredentialSummary = {
  type: 'secureNote',
  id: 'b0000000-0000-4000-8000-000000000003',
  name: 'Códigos de recuperación',
  folderId: null,
  ownerLabel: OWNER,
  isFavorite: false,
  isRecent: true,
};
const DEMO = [GITHUB, CARD, NOTE];
const HIDDEN_PASSWORD = '\u2022'.repeat(10);

/** Answers for the workspace's first loads; the test may script more on the returned spies. */
function answerLoads({ credentials = DEMO, profile = { name: 'Ana', email: '', avatarDataUrl: null } }: { credentials?: CredentialSummary[]; profile?: UserProfile } = {}) {
  let fireExternalChange: () => void = () => undefined;
  return {
    list: vi.spyOn(credentialGateway, 'listCredentials').mockResolvedValue(credentials),
    folders: vi.spyOn(folderGateway, 'listFolders').mockResolvedValue([WORK, EMPTY_FOLDER]),
    profile: vi.spyOn(profileGateway, 'getProfile').mockResolvedValue(profile),
    settings: vi.spyOn(vaultSettingsGateway, 'getSettings').mockResolvedValue({ ...INITIAL_VAULT_SETTINGS }),
    audit: vi.spyOn(securityAuditGateway, 'run').mockResolvedValue({ analyzedCredentials: 3, weakCredentials: [], reusedCredentials: [] }),
    listen: vi.spyOn(syncGateway, 'listenForExternalChanges').mockImplementation(async (onChange) => {
      fireExternalChange = () => onChange('oneDrive');
      return () => undefined;
    }),
    reloadSynced: vi.spyOn(syncGateway, 'reloadSyncedVault').mockResolvedValue({ vaultId: 'v', updatedAt: '2026-12-13T18:00:00+00:00', writtenBack: false, keptAt: null, keptIn: null, keptRetired: false }),
    fireExternalChange: () => fireExternalChange(),
  };
}

async function renderWorkspace(props: Partial<Parameters<typeof VaultWorkspace>[0]> = {}) {
  const user = userEvent.setup();
  const onLogout = vi.fn();
  render(<VaultWorkspace onLogout={onLogout} onReauthenticationRequired={vi.fn()} onChangeLost={vi.fn()} onChangeMasterPassword={vi.fn()} {...props} />);
  await waitFor(() => expect(screen.queryByText('Cargando credenciales…')).toBeNull());
  return { user, onLogout };
}

const navigation = () => screen.getByRole('navigation', { name: 'Navegación principal' });
const entry = (name: string | RegExp) => within(navigation()).getByRole('button', { name });
const cardNames = () => screen.queryAllByRole('article').map((card) => card.getAttribute('aria-label'));
const breadcrumb = () => screen.getByTestId('workspace-breadcrumb').textContent;
const toast = () => useFeedbackStore.getState().feedback?.message ?? null;

beforeEach(() => {
  setLanguageSilently('es');
  // jsdom lays nothing out; the list draws the rows that fit its scrolling area's height.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(800);
  useVaultStore.getState().reset();
  useVaultSettingsStore.getState().reset();
  useFeedbackStore.setState({ feedback: null });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the section label', () => {
  const view = (overrides: Partial<SectionView>): SectionView => ({
    section: 'myVault',
    filter: 'all',
    selectedFolderId: null,
    folders: [WORK],
    ...overrides,
  });

  it.each<[string, Partial<SectionView>, string]>([
    ['the shared box, before anything else', { section: 'shared', selectedFolderId: WORK.id, filter: 'favorites' }, 'Caja Compartida'],
    ['the audit, before a selected folder', { section: 'securityAudit', selectedFolderId: WORK.id }, 'Auditoría de Seguridad'],
    ['a selected folder', { selectedFolderId: WORK.id }, 'Trabajo'],
    ['a selected folder no longer in the list', { selectedFolderId: EMPTY_FOLDER.id }, 'Mi Vault'],
    ['recent', { filter: 'recent' }, 'Recientes'],
    ['favourites', { filter: 'favorites' }, 'Favoritos'],
    ['all', {}, 'Mi Vault'],
  ])('%s', (_case, overrides, label) => {
    expect(sectionLabel(view(overrides))).toBe(label);
  });

  it('follows the language', () => {
    setLanguageSilently('en');
    expect(sectionLabel(view({ filter: 'favorites' }))).toBe('Favorites');
  });
});

describe('the empty grid text', () => {
  it.each<[string, Parameters<typeof emptyMessage>, string | undefined]>([
    ['the shared box', ['shared', DEMO, null], 'La caja compartida todavía no contiene credenciales.'],
    ['an empty vault, even with a folder selected', ['myVault', [], WORK.id], 'Tu bóveda está vacía. Usa “Nuevo” para guardar tu primera credencial.'],
    ['a selected folder', ['myVault', DEMO, WORK.id], 'Este folder todavía no contiene credenciales.'],
    ['a filter or search over a vault with credentials', ['myVault', DEMO, null], undefined],
  ])('%s', (_case, args, text) => {
    expect(emptyMessage(...args)).toBe(text);
  });
});

describe('VaultWorkspace', () => {
  it('loads everything once and shows the loading text until the list arrives', async () => {
    const loads = answerLoads();
    render(<VaultWorkspace onLogout={vi.fn()} onReauthenticationRequired={vi.fn()} onChangeLost={vi.fn()} onChangeMasterPassword={vi.fn()} />);
    expect(screen.getByText('Cargando credenciales…')).toBeTruthy();
    expect(await screen.findByRole('article', { name: 'GitHub' })).toBeTruthy();
    for (const spy of [loads.list, loads.folders, loads.profile, loads.settings, loads.listen]) expect(spy).toHaveBeenCalledOnce();
    expect(loads.audit).not.toHaveBeenCalled();
    expect(breadcrumb()).toBe('Vault › Mi Vault');
  });

  it.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>, string, string[]]>([
    ['Todos', async (user) => user.click(entry('Todos')), 'Vault › Mi Vault', ['GitHub', 'Tarjeta principal', 'Códigos de recuperación']],
    ['Recientes', async (user) => user.click(entry('Recientes')), 'Vault › Recientes', ['GitHub', 'Códigos de recuperación']],
    ['Favoritos', async (user) => user.click(entry('Favoritos')), 'Vault › Favoritos', ['GitHub']],
    ['the folder Trabajo', async (user) => user.click(entry('Trabajo')), 'Vault › Trabajo', ['GitHub']],
    [
      'a search',
      async (user) => user.type(screen.getByRole('searchbox', { name: 'Buscar credenciales' }), 'tarjeta'),
      'Vault › Mi Vault',
      ['Tarjeta principal'],
    ],
  ])('%s: breadcrumb, cards, and the count of the whole vault', async (_case, act, crumb, names) => {
    answerLoads();
    const { user } = await renderWorkspace();
    await act(user);
    expect(breadcrumb()).toBe(crumb);
    expect(cardNames()).toEqual(names);
    expect(within(entry(/^Mi Vault/)).getByText('3')).toBeTruthy();
  });

  it('highlights Mi Vault in its section, a filter only without a folder, and the selected folder', async () => {
    answerLoads();
    const { user } = await renderWorkspace();
    const current = () =>
      within(navigation())
        .getAllByRole('button')
        .filter((button) => button.getAttribute('aria-current') === 'page')
        .map((button) => button.textContent);
    expect(current()).toEqual(['Mi Vault3', 'Todos']);
    await user.click(entry('Trabajo'));
    expect(current()).toEqual(['Mi Vault3', 'Trabajo']);
    await user.click(entry('Auditoría de Seguridad'));
    expect(current()).toEqual(['Auditoría de Seguridad']);
  });

  describe('empty grids', () => {
    it.each(['Todos', 'Recientes', 'Favoritos'])('an empty vault says so under %s', async (filter) => {
      answerLoads({ credentials: [] });
      const { user } = await renderWorkspace();
      await user.click(entry(filter));
      expect(screen.getByText('Tu bóveda está vacía. Usa “Nuevo” para guardar tu primera credencial.')).toBeTruthy();
    });

    it('an empty folder, or a folder where the search finds nothing, says the folder is empty', async () => {
      answerLoads();
      const { user } = await renderWorkspace();
      await user.click(entry('Viajes'));
      expect(screen.getByText('Este folder todavía no contiene credenciales.')).toBeTruthy();
      await user.click(entry('Trabajo'));
      await user.type(screen.getByRole('searchbox', { name: 'Buscar credenciales' }), 'zzz');
      expect(screen.getByText('Este folder todavía no contiene credenciales.')).toBeTruthy();
    });

    it('favourites without favourites and an empty search show the search text with empty quotes', async () => {
      answerLoads({ credentials: [CARD, NOTE] });
      const { user } = await renderWorkspace();
      await user.click(entry('Favoritos'));
      expect(screen.getByText('No se encontraron resultados para “”')).toBeTruthy();
    });
  });

  it('keeps the list in view, scrolled where it was, while it reloads after an external change, and hides every revealed value', async () => {
    const loads = answerLoads();
    vi.spyOn(credentialGateway, 'revealPassword').mockResolvedValue('gH7#kP2@xQ9!m');
    const { user } = await renderWorkspace();
    const github = () => screen.getByRole('article', { name: 'GitHub' });
    await user.click(within(github()).getByRole('button', { name: 'Revelar' }));
    expect(await within(github()).findByText('gH7#kP2@xQ9!m')).toBeTruthy();
    const list = screen.getByTestId('credential-list');
    list.scrollTop = 2654;

    const answer = deferred<CredentialSummary[]>();
    loads.list.mockReturnValueOnce(answer.promise);
    await act(async () => loads.fireExternalChange());
    await waitFor(() => expect(loads.list).toHaveBeenCalledTimes(2));
    expect(screen.queryByText('Cargando credenciales…')).toBeNull();
    expect(screen.getByTestId('credential-list')).toBe(list);
    expect(list.scrollTop).toBe(2654);
    expect(within(github()).getByTestId('password-value').textContent).toBe(HIDDEN_PASSWORD);

    await act(async () => answer.resolve(DEMO));
    expect(screen.getByTestId('credential-list')).toBe(list);
    expect(within(github()).getByTestId('password-value').textContent).toBe(HIDDEN_PASSWORD);
    await waitFor(() => expect(toast()).toBe('Bóveda actualizada'));
    expect(loads.list).toHaveBeenCalledTimes(2);
    expect(loads.folders).toHaveBeenCalledTimes(2);
    expect(loads.profile).toHaveBeenCalledTimes(2);
    expect(loads.settings).toHaveBeenCalledTimes(2);
  });

  it('a failed reload shows its error in place of the grid, keeps the count, and the next reload clears it', async () => {
    const loads = answerLoads();
    await renderWorkspace();
    loads.list.mockRejectedValueOnce({ code: 'STORAGE_FAILURE', message: 'x' });
    await act(async () => loads.fireExternalChange());
    expect(await screen.findByText('No fue posible cargar las credenciales.')).toBeTruthy();
    expect(screen.queryAllByRole('article')).toEqual([]);
    expect(within(entry(/^Mi Vault/)).getByText('3')).toBeTruthy();

    await act(async () => loads.fireExternalChange());
    expect(await screen.findByRole('article', { name: 'GitHub' })).toBeTruthy();
    expect(screen.queryByText('No fue posible cargar las credenciales.')).toBeNull();
  });

  it('an external change leaves the credential editor open and runs the audit again only in its section', async () => {
    const loads = answerLoads();
    const { user } = await renderWorkspace();
    await user.click(within(screen.getByRole('article', { name: 'GitHub' })).getByRole('button', { name: 'Más opciones' }));
    await user.click(screen.getByRole('menuitem', { name: 'Editar' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    await act(async () => loads.fireExternalChange());
    await waitFor(() => expect(toast()).toBe('Bóveda actualizada'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(loads.audit).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Cancelar' }));

    await user.click(entry('Auditoría de Seguridad'));
    // Choosing the section again while in it is no switch.
    await user.click(entry('Auditoría de Seguridad'));
    expect(loads.audit).toHaveBeenCalledOnce();
    await act(async () => loads.fireExternalChange());
    await waitFor(() => expect(loads.audit).toHaveBeenCalledTimes(2));
  });

  it('a share that needs the master password opens the authorisation, which copies once authorised', async () => {
    answerLoads();
    const share = vi
      .spyOn(credentialGateway, 'copyCredentialShareText')
      .mockRejectedValueOnce({ code: 'SHARING_SESSION_REQUIRED', message: 'x' })
      .mockResolvedValueOnce(null as never);
    const begin = vi.spyOn(vaultSettingsGateway, 'beginShareSession').mockResolvedValue({ expiresAt: '2099-01-01T00:00:00+00:00' } as never);
    const { user } = await renderWorkspace();
    await user.click(within(screen.getByRole('article', { name: 'GitHub' })).getByRole('button', { name: 'Compartir' }));
    const dialog = await screen.findByRole('dialog', { name: 'Autorizar uso compartido' });
    await user.type(within(dialog).getByPlaceholderText('Contraseña Maestra'), 'master password');
    await user.click(within(dialog).getByRole('button', { name: 'Autorizar' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(begin).toHaveBeenCalledExactlyOnceWith('master password');
    expect(share.mock.calls).toEqual([[GITHUB.id], [GITHUB.id]]);
  });

  it.each<[string, UserProfile | null, string]>([
    ['two letters of a name', { name: '  ana maría ', email: '', avatarDataUrl: null }, 'AN'],
    ['a one-character name', { name: 'z', email: '', avatarDataUrl: null }, 'Z'],
    ['a name of blanks', { name: '   ', email: '', avatarDataUrl: null }, 'QZ'],
    ['a profile that never loads', null, 'QZ'],
  ])('the profile button shows %s', async (_case, profile, initials) => {
    answerLoads();
    if (profile === null) vi.spyOn(profileGateway, 'getProfile').mockReturnValue(new Promise(() => undefined));
    else vi.spyOn(profileGateway, 'getProfile').mockResolvedValue(profile);
    await renderWorkspace();
    const button = screen.getByRole('button', { name: 'Abrir perfil de usuario' });
    // What the eye sees; the button's name stays the action's.
    await waitFor(() => expect(button.querySelector('[aria-hidden="true"]')?.textContent).toBe(initials));
  });

  it('the profile button shows the photo when there is one', async () => {
    answerLoads({ profile: { name: 'Ana', email: '', avatarDataUrl: 'data:image/png;base64,AAAA' } });
    await renderWorkspace();
    const photo = await within(screen.getByRole('button', { name: 'Abrir perfil de usuario' })).findByRole('img', { hidden: true });
    expect(photo.getAttribute('src')).toBe('data:image/png;base64,AAAA');
  });

  it('the lock button reads "Bloqueando…" and is disabled while locking', async () => {
    answerLoads();
    await renderWorkspace({ isLocking: true });
    expect((screen.getByRole('button', { name: 'Bloqueando…' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('hides and shows the sidebar, and the vault group folds away with its folders', async () => {
    answerLoads();
    const { user } = await renderWorkspace();
    const group = entry('Vault');
    expect(group.getAttribute('aria-expanded')).toBe('true');
    await user.click(group);
    expect(group.getAttribute('aria-expanded')).toBe('false');
    expect(within(navigation()).queryByRole('button', { name: 'Trabajo' })).toBeNull();
    expect(entry('Auditoría de Seguridad')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Ocultar menú lateral' }));
    expect(screen.queryByRole('navigation')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Mostrar menú lateral' }));
    expect(entry('Vault')).toBeTruthy();
  });
});

describe('the reload after an external change', () => {
  const UPDATING = 'Actualizando bóveda...';
  const UPDATED = 'Bóveda actualizada';
  const LOADS = ['list', 'folders', 'settings', 'profile'] as const;

  // One load fails at once while the other three are still on their way, and a second change
  // arrives meanwhile: nothing is reported, and no second reload starts, before all four are done.
  it.each<[(typeof LOADS)[number], string[], string]>([
    ['list', [UPDATING], UPDATED],
    ['folders', [UPDATING, 'No fue posible cargar los folders.'], UPDATED],
    ['settings', [UPDATING, 'El núcleo seguro no pudo completar la operación.'], UPDATED],
    ['profile', [UPDATING], 'No fue posible recargar la bóveda sincronizada.'],
  ])('with the %s load failing, waits for all four, then reports', async (failing, early, outcome) => {
    const loads = answerLoads();
    await renderWorkspace();
    const messages: string[] = [];
    const stop = useFeedbackStore.subscribe(({ feedback }) => {
      if (feedback !== null) messages.push(feedback.message);
    });
    let release!: () => void;
    const othersAnswer = new Promise<void>((resolve) => (release = resolve));
    for (const load of LOADS) {
      const spy = loads[load] as unknown as MockInstance<() => Promise<unknown>>;
      const answer = spy.getMockImplementation() as () => Promise<unknown>;
      if (load === failing) spy.mockRejectedValueOnce({ code: 'STORAGE_FAILURE', message: 'x' });
      else spy.mockImplementationOnce(async () => othersAnswer.then(answer));
    }

    await act(async () => loads.fireExternalChange());
    await act(async () => loads.fireExternalChange());
    expect(messages).toEqual(early);
    expect(loads.reloadSynced).toHaveBeenCalledTimes(1);

    await act(async () => release());
    // The change that came meanwhile is read once the first reload has reported.
    await waitFor(() => expect(messages).toEqual([...early, outcome, UPDATING, UPDATED]));
    expect(loads.reloadSynced).toHaveBeenCalledTimes(2);
    stop();
  });

  it('a reload that wrote the missing vault file back from the session says nothing was updated', async () => {
    const loads = answerLoads();
    await renderWorkspace();
    const messages: string[] = [];
    const stop = useFeedbackStore.subscribe(({ feedback }) => messages.push(feedback?.message ?? '(none)'));
    loads.reloadSynced.mockResolvedValueOnce({ vaultId: 'v', updatedAt: '2026-12-13T18:00:00+00:00', writtenBack: true, keptAt: null, keptIn: null, keptRetired: false });
    await act(async () => loads.fireExternalChange());
    await waitFor(() => expect(messages).toEqual([UPDATING, '(none)']));
    expect(loads.list).toHaveBeenCalledTimes(2);
    stop();
  });

  // A delete confirmation follows its item over the reload: kept in the file, it stays open for its
  // press; deleted elsewhere, it closes once the reload has told its outcome, and says so.
  type Confirmation = {
    open: (user: ReturnType<typeof userEvent.setup>) => Promise<void>;
    confirm: string;
    command: () => MockInstance<(id: string) => Promise<unknown>>;
    id: string;
    deleteElsewhere: (loads: ReturnType<typeof answerLoads>) => void;
    stillListed: () => boolean;
    deleted: string;
    gone: string;
  };
  const CONFIRMATIONS: ReadonlyArray<[string, Confirmation]> = [
    [
      'credential',
      {
        open: async (user) => {
          await user.click(within(screen.getByRole('article', { name: 'GitHub' })).getByRole('button', { name: 'Más opciones' }));
          await user.click(screen.getByRole('menuitem', { name: 'Eliminar' }));
        },
        confirm: 'Eliminar',
        command: () => vi.spyOn(credentialGateway, 'deleteCredential').mockResolvedValue(GITHUB.id),
        id: GITHUB.id,
        deleteElsewhere: (loads) => loads.list.mockResolvedValue([CARD, NOTE]),
        stillListed: () => cardNames().includes('GitHub'),
        deleted: 'Credencial eliminada de la bóveda.',
        gone: '“\u2068GitHub\u2069” ya se eliminó fuera de Quillora, quizá en otro equipo.',
      },
    ],
    [
      'folder',
      {
        open: async (user) => user.click(screen.getByRole('button', { name: 'Eliminar Trabajo' })),
        confirm: 'Eliminar folder',
        command: () => vi.spyOn(folderGateway, 'deleteFolder').mockResolvedValue({ folderId: WORK.id, unassignedCredentials: 1 }),
        id: WORK.id,
        deleteElsewhere: (loads) => loads.folders.mockResolvedValue([EMPTY_FOLDER]),
        stillListed: () => screen.queryByRole('button', { name: 'Eliminar Trabajo' }) !== null,
        deleted: 'Folder eliminado. 1 credencial(es) quedaron sin folder.',
        gone: '“\u2068Trabajo\u2069” ya se eliminó fuera de Quillora, quizá en otro equipo.',
      },
    ],
  ];
  const confirmation = () => screen.queryByRole('alertdialog') ?? screen.queryByRole('dialog');

  it.each(CONFIRMATIONS)('the %s delete confirmation stays open over a reload that kept its item, and its press deletes it', async (_item, row) => {
    const loads = answerLoads();
    const remove = row.command();
    const { user } = await renderWorkspace();
    await row.open(user);
    await act(async () => loads.fireExternalChange());
    await waitFor(() => expect(toast()).toBe(UPDATED));
    expect(confirmation()).not.toBeNull();

    await user.click(within(confirmation() as HTMLElement).getByRole('button', { name: row.confirm }));
    await waitFor(() => expect(confirmation()).toBeNull());
    expect(remove).toHaveBeenCalledExactlyOnceWith(row.id);
    expect(row.stillListed()).toBe(false);
    // Its own delete takes the item out of the vault before the press settles: nothing went elsewhere.
    expect(toast()).toBe(row.deleted);
  });

  // What the reload says of itself as it takes the item away: "updated", which gives way to the
  // item's line; or more, which stays in sight with the item's line after it: that another copy's
  // file replaced what the session had, or that the reload failed although the list was read.
  type Outcome = [string, (loads: ReturnType<typeof answerLoads>) => void, RegExp | null];
  const KEPT_IN = 'vault-backup-20261211T120000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
  const OUTCOMES: ReadonlyArray<Outcome> = [
    ['saying it updated the vault', () => undefined, null],
    [
      "saying another copy's file replaced what the session had",
      (loads) =>
        loads.reloadSynced.mockResolvedValueOnce({
          vaultId: 'v',
          updatedAt: '2026-12-13T18:00:00+00:00',
          writtenBack: false,
          keptAt: '2026-12-11T12:00:00Z',
          keptIn: KEPT_IN,
          keptRetired: false,
        }),
      /^La bóveda se actualizó con el archivo de otra copia\. El backup vault-backup-20261211T120000\.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c\.quillora de la carpeta backups, escrito el 11 de diciembre de 2026 .*\d:\d\d.*, guarda lo que tenías\.$/,
    ],
    ['that failed once the list was read', (loads) => loads.profile.mockRejectedValueOnce({ code: 'STORAGE_FAILURE', message: 'x' }), /^No fue posible recargar la bóveda sincronizada\.$/],
  ];

  it.each(CONFIRMATIONS.flatMap(([item, row]) => OUTCOMES.map((outcome) => [item, outcome[0], row, outcome] as const)))(
    'the %s delete confirmation whose item went in a reload %s closes after the reload\'s notice, naming the item',
    async (_item, _outcome, row, [, answer, notice]) => {
      const loads = answerLoads();
      const remove = row.command();
      const { user } = await renderWorkspace();
      await row.open(user);
      const messages: string[] = [];
      const stop = useFeedbackStore.subscribe(({ feedback }) => {
        if (feedback !== null) messages.push(feedback.message);
      });
      row.deleteElsewhere(loads);
      answer(loads);
      await act(async () => loads.fireExternalChange());

      await waitFor(() => expect(confirmation()).toBeNull());
      if (notice === null) {
        expect(messages).toEqual([UPDATING, UPDATED, row.gone]);
      } else {
        expect(messages).toEqual([UPDATING, expect.stringMatching(notice), `${messages[1]} ${row.gone}`]);
      }
      expect(screen.getByRole('status').textContent).toBe(messages.at(-1));
      // The kept backup's name is still drawn apart with the item's line after it, in a notice that
      // stays until its close button is pressed.
      const kept = messages.at(-1)?.includes(KEPT_IN) ?? false;
      expect(useFeedbackStore.getState().feedback?.verbatim).toBe(kept ? KEPT_IN : undefined);
      expect(within(screen.getByRole('status')).queryByRole('button', { name: 'Cerrar mensaje' }) !== null).toBe(kept);
      expect(row.stillListed()).toBe(false);
      expect(remove).not.toHaveBeenCalled();
      stop();
    },
  );
});

describe('a save refused because the vault file changed outside', () => {
  const REFUSED = { code: 'VAULT_CHANGED_EXTERNALLY', message: 'x' };
  const KEPT = 'El archivo de la bóveda cambió fuera de Quillora, así que tu cambio no se guardó. Lo que escribiste sigue aquí: guárdalo de nuevo para aplicarlo sobre la bóveda como quedó.';
  const FOLLOWED = 'La bóveda cambió fuera de Quillora, así que tu último cambio no se guardó. Se cargó la bóveda como quedó; vuelve a hacer el cambio si aún lo necesitas.';

  /**
   * Makes the command of `spy` refuse its next save as the back end does, through the command layer,
   * which tells the page's follow-up once the caller has handled the refusal.
   */
  /** `answered`, when given, holds the refusal back until it settles. */
  function refuseNextSave(spy: MockInstance<(...args: never[]) => Promise<unknown>>, answered?: Promise<void>) {
    // The command layer's own announcement, which the preview gateway of these tests leaves out.
    vi.spyOn(syncGateway, 'listenForRefusedSaves').mockImplementation(listenForRefusedSaves);
    spy.mockImplementationOnce(async () => {
      await answered;
      const bridge = installRecordingBridge(() => Promise.reject(REFUSED));
      try {
        return await callSave('refused_save');
      } finally {
        bridge.uninstall();
      }
    });
  }

  /** Waits until the follow-up reload has ended: its lists are loaded again and nothing else is pending. */
  async function followedUp(loads: ReturnType<typeof answerLoads>) {
    await waitFor(() => expect(loads.reloadSynced).toHaveBeenCalledOnce());
    await waitFor(() => expect(loads.list).toHaveBeenCalledTimes(2));
    await act(async () => new Promise((settled) => setTimeout(settled, 0)));
  }

  const field = (label: string) => within(screen.getByRole('dialog')).getByLabelText(label) as HTMLInputElement;
  const fill = (typed: Record<string, string>) => {
    for (const [label, value] of Object.entries(typed)) fireEvent.change(field(label), { target: { value } });
  };
  const openCreate = (kind: string) => async (user: ReturnType<typeof userEvent.setup>) => {
    await user.click(screen.getByRole('button', { name: 'Nuevo' }));
    await user.click(screen.getByRole('button', { name: new RegExp(`^${kind}`) }));
  };
  const openEdit = (name: string) => async (user: ReturnType<typeof userEvent.setup>) => {
    await user.click(within(screen.getByRole('article', { name })).getByRole('button', { name: 'Más opciones' }));
    await user.click(screen.getByRole('menuitem', { name: 'Editar' }));
    await screen.findByLabelText('Nombre');
  };

  const WEB_TYPED = { Nombre: 'Banco', 'Sitio o URL': 'banco.example', 'Usuario o correo': 'ana', Contraseña: 'n3w-S3cret!', Descripción: 'nómina' };
  const CASES: ReadonlyArray<[string, 'createCredential' | 'updateCredential', ReturnType<typeof openCreate>, Record<string, string>, string]> = [
    ['a new web login', 'createCredential', openCreate('Credencial Web'), WEB_TYPED, 'GUARDAR CARD'],
    ['a new note', 'createCredential', openCreate('Nota Segura'), { Nombre: 'Claves', Contenido: 'A1 B2 C3\nD4' }, 'GUARDAR CARD'],
    ['a web login with a new password', 'updateCredential', openEdit('GitHub'), { 'Usuario o correo': 'ana.dev2', Contraseña: 'n3w-S3cret!' }, 'GUARDAR CAMBIOS'],
    ['a note with new content', 'updateCredential', openEdit('Códigos de recuperación'), { Contenido: 'A1 B2 C3\nD4' }, 'GUARDAR CAMBIOS'],
  ];

  it.each(['OneDrive', 'local'].flatMap((mode) => CASES.map((row) => [mode, ...row] as const)))(
    '%s: %s keeps every field, secrets included, over the reloaded vault; the second save sends them',
    async (mode, _case, command, open, typed, saveLabel) => {
      const loads = answerLoads();
      loads.settings.mockResolvedValue({ ...INITIAL_VAULT_SETTINGS, allowOneDriveSync: mode === 'OneDrive' });
      vi.spyOn(credentialGateway, 'revealSecureNote').mockResolvedValue('old content');
      const save = vi.spyOn(credentialGateway, command).mockResolvedValue({ ...GITHUB, id: 'b0000000-0000-4000-8000-000000000009' } as never);
      refuseNextSave(save as never);
      const { user } = await renderWorkspace();
      await open(user);
      fill(typed);
      await user.click(screen.getByRole('button', { name: saveLabel }));

      // The vault as the file holds it now is loaded behind the dialog, which stays as it was and
      // tells the refusal itself: no notice over it covers the button for the second save.
      await followedUp(loads);
      expect(toast()).toBeNull();
      expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toBe(KEPT);
      for (const [label, value] of Object.entries(typed)) expect(field(label).value, label).toBe(value);

      await user.click(screen.getByRole('button', { name: saveLabel }));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      expect(save).toHaveBeenCalledTimes(2);
      expect(save.mock.calls[1]).toEqual(save.mock.calls[0]);
      const secret = typed['Contraseña'] ?? typed['Contenido'];
      expect(JSON.stringify(save.mock.calls[1])).toContain(JSON.stringify(secret));
    },
  );

  it('a refusal no dialog tells (a favourite marked from a card\'s menu) is told by the notice of the reload that follows it', async () => {
    const loads = answerLoads();
    refuseNextSave(vi.spyOn(credentialGateway, 'setCredentialFavorite') as never);
    const { user } = await renderWorkspace();
    await user.click(within(screen.getByRole('article', { name: 'GitHub' })).getByRole('button', { name: 'Más opciones' }));
    await user.click(screen.getByRole('menuitem', { name: /favorit/i }));
    await followedUp(loads);
    expect(toast()).toBe(FOLLOWED);
  });

  it('the watcher reporting the same change after the reload leaves the editor open with what was typed', async () => {
    const loads = answerLoads();
    const save = vi.spyOn(credentialGateway, 'updateCredential').mockResolvedValue(GITHUB);
    refuseNextSave(save as never);
    const { user } = await renderWorkspace();
    await openEdit('GitHub')(user);
    fill({ Contraseña: 'n3w-S3cret!' });
    await user.click(screen.getByRole('button', { name: 'GUARDAR CAMBIOS' }));
    await followedUp(loads);

    await act(async () => loads.fireExternalChange());
    await waitFor(() => expect(toast()).toBe('Bóveda actualizada'));
    expect(loads.reloadSynced).toHaveBeenCalledTimes(2);
    expect(field('Contraseña').value).toBe('n3w-S3cret!');
  });

  type User = ReturnType<typeof userEvent.setup>;
  // The last one opened: the delete confirmations are alert dialogs.
  const inDialog = () => within([...screen.queryAllByRole('dialog'), ...screen.queryAllByRole('alertdialog')].at(-1) as HTMLElement);
  const click = (name: string | RegExp, role: 'button' | 'switch' = 'button') => async (user: User) => user.click(inDialog().getByRole(role, { name }));
  const openSettings = async (user: User) => user.click(screen.getByRole('button', { name: 'Ajustes' }));
  const LUIS = { name: 'Luis', email: 'luis@example.com', avatarDataUrl: null };

  // Every other dialog that saves: the refusal reads as such, the dialog stays over the reloaded
  // vault with what was typed (the profile reloaded as another machine left it), and the second
  // press sends the same again.
  type Command = MockInstance<(...args: never[]) => Promise<unknown>>;
  type ChangeMasterPassword = Mock<(current: string, next: string, confirmation: string) => Promise<void>>;
  it.each<[string, (changeMaster: ChangeMasterPassword) => Command, (user: User) => Promise<void>, Record<string, string>, (user: User) => Promise<void>, string]>([
    ['a new folder', () => vi.spyOn(folderGateway, 'createFolder').mockResolvedValue(EMPTY_FOLDER), async (user) => user.click(screen.getByRole('button', { name: 'Crear folder' })), { 'Nombre del folder': 'Bancos' }, click('Crear folder'), KEPT],
    ['a folder renamed', () => vi.spyOn(folderGateway, 'renameFolder').mockResolvedValue(WORK), async (user) => user.click(screen.getByRole('button', { name: 'Renombrar Trabajo' })), { 'Nombre del folder': 'Oficina' }, click('Guardar'), KEPT],
    ['a folder deleted', () => vi.spyOn(folderGateway, 'deleteFolder').mockResolvedValue({ unassignedCredentials: 0 } as never), async (user) => user.click(screen.getByRole('button', { name: 'Eliminar Trabajo' })), {}, click('Eliminar folder'), FOLLOWED],
    [
      'a credential deleted',
      () => vi.spyOn(credentialGateway, 'deleteCredential').mockResolvedValue(GITHUB.id as never),
      async (user) => {
        await user.click(within(screen.getByRole('article', { name: 'GitHub' })).getByRole('button', { name: 'Más opciones' }));
        await user.click(screen.getByRole('menuitem', { name: 'Eliminar' }));
      },
      {},
      click('Eliminar'),
      FOLLOWED,
    ],
    ['the profile', () => vi.spyOn(profileGateway, 'updateProfile').mockResolvedValue(LUIS), async (user) => user.click(screen.getByRole('button', { name: 'Abrir perfil de usuario' })), { Nombre: 'Ana María', 'Correo electrónico': 'ana@nuevo.example' }, click('Guardar perfil'), KEPT],
    [
      // Through the sign-in's own hook, which the workspace is handed.
      'the master password',
      (changeMaster) => changeMaster as never,
      async (user) => {
        await openSettings(user);
        await click('Actualizar')(user);
      },
      { 'Contraseña actual': 'old master password', 'Nueva contraseña': 'new master password', 'Confirmación de la nueva contraseña': 'new master password' },
      click('Aceptar'),
      KEPT,
    ],
    ['the sharing switch', () => vi.spyOn(vaultSettingsGateway, 'setAllowCredentialSharing').mockResolvedValue({ ...INITIAL_VAULT_SETTINGS }), openSettings, {}, click('Compartir credenciales temporalmente', 'switch'), FOLLOWED],
    ['the OneDrive switch', () => vi.spyOn(vaultSettingsGateway, 'setOneDriveSync').mockResolvedValue({ ...INITIAL_VAULT_SETTINGS }), openSettings, {}, click('Sincronización con OneDrive', 'switch'), FOLLOWED],
  ])('%s', async (_dialog, command, open, typed, submit, text) => {
    const loads = answerLoads();
    const changeMaster: ChangeMasterPassword = vi.fn().mockResolvedValue(undefined);
    const save = command(changeMaster);
    refuseNextSave(save);
    const { user } = await renderWorkspace({ onChangeMasterPassword: changeMaster });
    await open(user);
    loads.profile.mockResolvedValue(LUIS);
    const fields = () => Object.fromEntries(Object.keys(typed).map((label) => [label, (inDialog().getByLabelText(label) as HTMLInputElement).value]));
    for (const [label, value] of Object.entries(typed)) fireEvent.change(inDialog().getByLabelText(label), { target: { value } });
    await submit(user);

    await followedUp(loads);
    expect(toast()).toBeNull();
    await waitFor(() => expect(loads.profile).toHaveBeenCalledTimes(2));
    expect(inDialog().getByRole('alert').textContent).toBe(text);
    expect(fields()).toEqual(typed);

    await submit(user);
    await waitFor(() => expect(save).toHaveBeenCalledTimes(2));
    expect(save.mock.calls[1]).toEqual(save.mock.calls[0]);
  });

  // The dialogs a person types in, each opened and filled the same way for the tables below.
  const openProfile = async (user: User) => {
    await user.click(screen.getByRole('button', { name: 'Abrir perfil de usuario' }));
    await screen.findByLabelText('Correo electrónico');
  };
  type TypedDialog = [string, () => Command, (user: User) => Promise<void>, Record<string, string>, string];
  const WEB_EDITOR: TypedDialog = ['the web login editor', () => vi.spyOn(credentialGateway, 'updateCredential').mockResolvedValue(GITHUB), openEdit('GitHub'), { 'Usuario o correo': 'ana.dev2', Contraseña: 'n3w-S3cret!' }, 'GUARDAR CAMBIOS'];
  const NOTE_EDITOR: TypedDialog = ['the secure note editor', () => vi.spyOn(credentialGateway, 'updateCredential').mockResolvedValue(NOTE), openEdit('Códigos de recuperación'), { Contenido: 'A1 B2 C3\nD4' }, 'GUARDAR CAMBIOS'];
  const PROFILE: TypedDialog = ['the profile', () => vi.spyOn(profileGateway, 'updateProfile').mockResolvedValue(LUIS), openProfile, { Nombre: 'Ana María' }, 'Guardar perfil'];

  /** Answers each reload of the file only when the test says so, oldest first. */
  function holdReloads(loads: ReturnType<typeof answerLoads>) {
    const waiting: Array<() => void> = [];
    let answered = 0;
    loads.reloadSynced.mockImplementation(
      () => new Promise((resolve) => waiting.push(() => resolve({ vaultId: 'v', updatedAt: '2026-12-13T18:00:00+00:00', writtenBack: false, keptAt: null, keptIn: null, keptRetired: false }))),
    );
    return {
      /** Answers the oldest reload and waits until the vault it brings is loaded behind the dialog. */
      async answer() {
        await waitFor(() => expect(waiting.length).toBeGreaterThan(0));
        answered += 1;
        await act(async () => waiting.shift()?.());
        await waitFor(() => expect(loads.list).toHaveBeenCalledTimes(1 + answered));
      },
      idle: () => waiting.length === 0,
    };
  }

  // The watcher's change event, the reload, and a save refused over the same change, in each order
  // they may meet: the dialog stays over the reloaded vault with what was typed, and one more press
  // saves it. No save is pressed while a reload runs (the test below): one already on its way when
  // the event comes may be refused while the event's reload runs.
  type Step = 'event' | 'refused save' | 'save on its way' | 'its refusal' | 'reload answers';
  const ORDERS: ReadonlyArray<[string, Step[]]> = [
    ['the event and its reload, then the refused save', ['event', 'reload answers', 'refused save', 'reload answers']],
    ["the refused save while the event's reload runs", ['save on its way', 'event', 'its refusal', 'reload answers', 'reload answers']],
    ["the event while the refused save's reload runs", ['refused save', 'event', 'reload answers', 'reload answers']],
    ['the refused save and its reload, then the event', ['refused save', 'reload answers', 'event', 'reload answers']],
  ];

  it.each([WEB_EDITOR, NOTE_EDITOR, PROFILE].flatMap((dialog) => ORDERS.map(([order, steps]) => [dialog[0], order, dialog, steps] as const)))(
    '%s, %s: stays open with what was typed, and one more save sends it',
    async (_dialog, _order, [, command, open, typed, saveLabel], steps) => {
      const loads = answerLoads();
      vi.spyOn(credentialGateway, 'revealSecureNote').mockResolvedValue('old content');
      const save = command();
      let refuse = () => undefined as void;
      refuseNextSave(save, steps.includes('its refusal') ? new Promise<void>((resolve) => (refuse = resolve)) : undefined);
      let refusalsHeard = 0;
      vi.spyOn(syncGateway, 'listenForRefusedSaves').mockImplementation((onRefused) =>
        listenForRefusedSaves((shownInPlace) => {
          refusalsHeard += 1;
          onRefused(shownInPlace);
        }),
      );
      const reloads = holdReloads(loads);
      // Every answer read anew, as from the program: no reload hands back the objects of the last one.
      loads.list.mockImplementation(async () => structuredClone(DEMO));
      loads.profile.mockImplementation(async () => ({ name: 'Ana', email: '', avatarDataUrl: null }));
      const { user } = await renderWorkspace();
      await open(user);
      fill(typed);

      for (const step of steps) {
        if (step === 'event') await act(async () => loads.fireExternalChange());
        else if (step === 'reload answers') await reloads.answer();
        else if (step === 'save on its way') {
          await user.click(screen.getByRole('button', { name: saveLabel }));
          await waitFor(() => expect(save).toHaveBeenCalledOnce());
        } else {
          if (step === 'refused save') await user.click(screen.getByRole('button', { name: saveLabel }));
          else await act(async () => refuse());
          await waitFor(() => expect(refusalsHeard).toBe(1));
        }
      }

      expect(reloads.idle()).toBe(true);
      expect(loads.reloadSynced).toHaveBeenCalledTimes(2);
      expect(inDialog().getByRole('alert').textContent).toBe(KEPT);
      for (const [label, value] of Object.entries(typed)) expect(field(label).value, label).toBe(value);

      await user.click(screen.getByRole('button', { name: saveLabel }));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      expect(save).toHaveBeenCalledTimes(2);
      expect(save.mock.calls[1]).toEqual(save.mock.calls[0]);
    },
  );

  // What the other machine changed and the person did not touch is saved as the other machine left
  // it: the save after the reload sends the item as the file holds it with only the typed changes.
  it.each<[string, TypedDialog, Record<string, string>, object]>([
    [
      'a web login: the username typed here, the name and description changed elsewhere',
      WEB_EDITOR,
      { Nombre: 'GitHub Org', Descripción: 'cuenta de la organización' },
      { name: 'GitHub Org', description: 'cuenta de la organización', username: 'ana.dev2', password: 'n3w-S3cret!', url: 'github.com' },
    ],
    [
      'a secure note renamed here while the other machine rewrote its text',
      ['the secure note editor', NOTE_EDITOR[1], NOTE_EDITOR[2], { Nombre: 'Claves' }, 'GUARDAR CAMBIOS'],
      { Contenido: 'rewritten elsewhere' },
      { name: 'Claves', content: 'rewritten elsewhere' },
    ],
    [
      'the profile: the name typed here, the email changed elsewhere',
      PROFILE,
      { 'Correo electrónico': 'ana@otro.example' },
      { name: 'Ana María', email: 'ana@otro.example', avatarDataUrl: null },
    ],
  ])('%s', async (_case, [, command, open, typed, saveLabel], shownAfter, sent) => {
    const loads = answerLoads();
    vi.spyOn(credentialGateway, 'revealSecureNote').mockResolvedValueOnce('old content').mockResolvedValue('rewritten elsewhere');
    const save = command();
    refuseNextSave(save);
    const { user } = await renderWorkspace();
    await open(user);
    fill(typed);
    // The file as the other machine left it, read by the reload that follows the refusal.
    loads.list.mockResolvedValue([{ ...GITHUB, name: 'GitHub Org', description: 'cuenta de la organización' }, CARD, { ...NOTE }]);
    loads.profile.mockResolvedValue({ name: 'Ana', email: 'ana@otro.example', avatarDataUrl: null });
    await user.click(screen.getByRole('button', { name: saveLabel }));
    await followedUp(loads);

    for (const [label, value] of Object.entries({ ...shownAfter, ...typed })) await waitFor(() => expect(field(label).value, label).toBe(value));
    await user.click(screen.getByRole('button', { name: saveLabel }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(save).toHaveBeenCalledTimes(2);
    expect(save.mock.calls[1]?.[0]).toMatchObject(sent);
  });

  // A press on save while a reload is still reading the vault in sends nothing: a request built then
  // would carry the values the reload is replacing, over another machine's edit. Once the dialog
  // stands over what the reload read, the next press saves only what was typed.
  it.each<[string, TypedDialog, Record<string, string>, object]>([
    ['the web login editor', WEB_EDITOR, { Nombre: 'GitHub Org' }, { name: 'GitHub Org', username: 'ana.dev2', password: 'n3w-S3cret!' }],
    ['the profile', PROFILE, { 'Correo electrónico': 'ana@otro.example' }, { name: 'Ana María', email: 'ana@otro.example' }],
  ])('%s sends no save pressed while a reload runs, and the next press saves over what it read', async (_dialog, [, command, open, typed, saveLabel], shownAfter, sent) => {
    const loads = answerLoads();
    const save = command();
    const { user } = await renderWorkspace();
    await open(user);
    fill(typed);
    const reloads = holdReloads(loads);
    loads.list.mockResolvedValue([{ ...GITHUB, name: 'GitHub Org' }, CARD, NOTE]);
    loads.profile.mockResolvedValue({ name: 'Ana', email: 'ana@otro.example', avatarDataUrl: null });
    await act(async () => loads.fireExternalChange());
    await waitFor(() => expect(loads.reloadSynced).toHaveBeenCalledOnce());
    await user.click(screen.getByRole('button', { name: saveLabel }));
    await reloads.answer();
    for (const [label, value] of Object.entries({ ...shownAfter, ...typed })) await waitFor(() => expect(field(label).value, label).toBe(value));
    expect(save).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: saveLabel }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(save).toHaveBeenCalledOnce();
    expect(save.mock.calls[0]?.[0]).toMatchObject(sent);
  });

  // The other machine deleted what the dialog edits: it stays, says so, keeps what was typed in
  // sight until closed, and has nothing to save it over.
  it.each<[string, (user: User) => Promise<void>, Record<string, string>, (loads: ReturnType<typeof answerLoads>) => void, string, string]>([
    [
      'the credential editor',
      openEdit('GitHub'),
      { 'Usuario o correo': 'ana.dev2' },
      (loads) => loads.list.mockResolvedValue([CARD, NOTE]),
      'Esta credencial se eliminó fuera de Quillora, quizá en otro equipo, así que ya no se puede guardar. Lo que escribiste sigue aquí hasta que cierres.',
      'GUARDAR CAMBIOS',
    ],
    [
      'the folder rename',
      async (user) => user.click(screen.getByRole('button', { name: 'Renombrar Trabajo' })),
      { 'Nombre del folder': 'Oficina' },
      (loads) => loads.folders.mockResolvedValue([EMPTY_FOLDER]),
      'Este folder se eliminó fuera de Quillora, quizá en otro equipo, así que ya no se puede renombrar.',
      'Guardar',
    ],
  ])('%s whose item was deleted elsewhere says so, keeps what was typed and saves nothing', async (_dialog, open, typed, deleteElsewhere, text, saveLabel) => {
    const loads = answerLoads();
    const { user } = await renderWorkspace();
    await open(user);
    fill(typed);
    deleteElsewhere(loads);
    await act(async () => loads.fireExternalChange());

    expect((await inDialog().findByRole('alert')).textContent).toBe(text);
    for (const [label, value] of Object.entries(typed)) expect(field(label).value, label).toBe(value);
    expect((inDialog().getByRole('button', { name: saveLabel }) as HTMLButtonElement).disabled).toBe(true);
    await user.click(inDialog().getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  // A reload that meets a file it cannot read, or that changed again under it, tells that once: it is
  // no refused save, so nothing follows it with another reload.
  const RELOAD_UPDATING = 'Actualizando bóveda...';
  it.each(
    [
      ['VAULT_CHANGED_EXTERNALLY', 'No fue posible recargar la bóveda sincronizada.'],
      ['VAULT_NAME_DANGLING_LINK', 'En el lugar del archivo de la bóveda hay un enlace a un archivo que no existe, quizá en una unidad sin conectar. Quillora no leyó ni escribió nada ahí: conecta esa unidad o quita el enlace y vuelve a intentarlo.'],
      ['VAULT_NAME_FOLDER', 'En el lugar del archivo de la bóveda hay una carpeta. Quillora no leyó ni escribió nada ahí: mueve o renombra esa carpeta y vuelve a intentarlo.'],
      ['VAULT_NAME_SPECIAL_FILE', 'En el lugar del archivo de la bóveda hay algo que no es un archivo (una tubería, un socket o un dispositivo). Quillora no leyó ni escribió nada ahí: quítalo y vuelve a intentarlo.'],
      ['VAULT_GONE_AFTER_OUTSIDE_CHANGE', 'El archivo de la bóveda ya no está, y antes había cambiado fuera de Quillora, así que Quillora no lo volvió a escribir con lo que tenía abierto. Bloquea la bóveda y vuelve a desbloquearla: se abrirá la copia legible más reciente.'],
    ].flatMap(([code, text]) => (['the change event', 'a refused save'] as const).map((trigger) => [code, trigger, text] as const)),
  )('a reload answered %s after %s is told once and not tried again', async (code, trigger, text) => {
    const loads = answerLoads();
    const favorite = vi.spyOn(credentialGateway, 'setCredentialFavorite');
    refuseNextSave(favorite as never);
    // Through the command layer, as the page in the program sends it.
    loads.reloadSynced.mockImplementation(async () => {
      const bridge = installRecordingBridge(() => Promise.reject({ code, message: 'x' }));
      try {
        return await desktopSyncGateway.reloadSyncedVault();
      } finally {
        bridge.uninstall();
      }
    });
    const { user } = await renderWorkspace();
    const messages: string[] = [];
    const stop = useFeedbackStore.subscribe(({ feedback }) => {
      if (feedback !== null) messages.push(feedback.message);
    });
    if (trigger === 'the change event') {
      await act(async () => loads.fireExternalChange());
    } else {
      await user.click(within(screen.getByRole('article', { name: 'GitHub' })).getByRole('button', { name: 'Más opciones' }));
      await user.click(screen.getByRole('menuitem', { name: /favorit/i }));
    }

    await waitFor(() => expect(messages.at(-1)).toBe(text));
    // Turns enough for a refusal's follow-up, which comes on the next one, to have come many times over.
    for (let turn = 0; turn < 5; turn += 1) await act(async () => new Promise((settled) => setTimeout(settled, 0)));
    expect(loads.reloadSynced).toHaveBeenCalledOnce();
    expect(messages).toEqual(trigger === 'the change event' ? [RELOAD_UPDATING, text] : [text]);
    stop();
  });
});

describe('card actions that fail report what could not be done', () => {
  const web = () => screen.getByRole('article', { name: 'GitHub' });
  const card = () => screen.getByRole('article', { name: 'Tarjeta principal' });
  const note = () => screen.getByRole('article', { name: 'Códigos de recuperación' });
  const secretButton = (field: 'CVV' | 'NIP', name: string) =>
    within(within(card()).getByText(field).parentElement as HTMLElement).getByRole('button', { name });

  it.each<[string, keyof typeof credentialGateway, () => HTMLElement, string]>([
    ['revealing a web password', 'revealPassword', () => within(web()).getByRole('button', { name: 'Revelar' }), 'No fue posible revelar la contraseña.'],
    ['copying a note', 'copySecureNote', () => within(note()).getByRole('button', { name: 'Copiar nota' }), 'No fue posible copiar la nota.'],
    ['copying a card number', 'copyBankCardNumber', () => within(card()).getByRole('button', { name: 'Copiar número' }), 'No fue posible copiar el número de tarjeta.'],
    ['copying a cardholder', 'copyBankCardholder', () => within(card()).getByRole('button', { name: 'Copiar titular' }), 'No fue posible copiar el titular.'],
    ['copying an expiration', 'copyBankExpiration', () => within(card()).getByRole('button', { name: 'Copiar expiración' }), 'No fue posible copiar la expiración.'],
    ['revealing a CVV', 'revealBankSecret', () => secretButton('CVV', 'Revelar'), 'No fue posible revelar el CVV.'],
    ['copying a PIN', 'copyBankSecret', () => secretButton('NIP', 'Copiar'), 'No fue posible copiar el NIP.'],
  ])('%s', async (_case, command, button, message) => {
    answerLoads();
    vi.spyOn(credentialGateway, command).mockRejectedValue({ code: 'STORAGE_FAILURE', message: 'x' });
    const { user } = await renderWorkspace();
    await user.click(button());
    await waitFor(() => expect(toast()).toBe(message));
  });

  it('a security code that asks for the master password opens the prompt without a message, and its failures stay there', async () => {
    answerLoads();
    const reveal = vi
      .spyOn(credentialGateway, 'revealBankSecret')
      .mockRejectedValueOnce({ code: 'SENSITIVE_AUTHENTICATION_REQUIRED', message: 'x' })
      .mockRejectedValueOnce({ code: 'STORAGE_FAILURE', message: 'x' });
    const { user } = await renderWorkspace();
    await user.click(secretButton('CVV', 'Revelar'));
    const prompt = await screen.findByRole('dialog');
    expect(toast()).toBeNull();
    await user.type(within(prompt).getByPlaceholderText(/contraseña/i), 'master password');
    await user.keyboard('{Enter}');
    await within(prompt).findByText('No fue posible validar tu identidad.');
    expect(reveal).toHaveBeenCalledTimes(2);
    expect(toast()).toBeNull();
  });
});
