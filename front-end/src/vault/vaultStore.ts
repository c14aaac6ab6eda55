import { create } from 'zustand';

import type { CredentialSummary, FolderSummary, VaultSettingsView } from '../gateways';

export type CredentialFilter = 'all' | 'recent' | 'favorites';

export interface VaultState {
  credentials: CredentialSummary[];
  folders: FolderSummary[];
  /** As typed, not trimmed. */
  search: string;
  filter: CredentialFilter;
  selectedFolderId: string | null;
  sidebarCollapsed: boolean;
  isLoading: boolean;
  loadError: string | null;
  /**
   * How many times the list was read again over the one on screen, which stays in view meanwhile:
   * the cards are drawn anew at each, so no value revealed before it stays shown.
   */
  cardsRedrawn: number;
  setCredentials(credentials: CredentialSummary[]): void;
  addCredential(credential: CredentialSummary): void;
  replaceCredential(credential: CredentialSummary): void;
  removeCredential(credentialId: string): void;
  setFolders(folders: FolderSummary[]): void;
  addFolder(folder: FolderSummary): void;
  replaceFolder(folder: FolderSummary): void;
  removeFolder(folderId: string): void;
  setSearch(search: string): void;
  setFilter(filter: CredentialFilter): void;
  selectFolder(folderId: string | null): void;
  setSidebarCollapsed(collapsed: boolean): void;
  setLoading(loading: boolean): void;
  setLoadError(error: string | null): void;
  redrawCards(): void;
  reset(): void;
}

type VaultFields = Pick<
  VaultState,
  'credentials' | 'folders' | 'search' | 'filter' | 'selectedFolderId' | 'sidebarCollapsed' | 'isLoading' | 'loadError' | 'cardsRedrawn'
>;

function initialVault(): VaultFields {
  return {
    credentials: [],
    folders: [],
    search: '',
    filter: 'all',
    selectedFolderId: null,
    sidebarCollapsed: false,
    isLoading: true,
    loadError: null,
    cardsRedrawn: 0,
  };
}

// The back end lists folders by lower-cased name in byte order; a folder added or renamed on the
// page is placed by the Spanish collation instead, which holds until the next full reload.
const folderCollator = new Intl.Collator('es');

function sortFolders(folders: FolderSummary[]): FolderSummary[] {
  return [...folders].sort((left, right) => folderCollator.compare(left.name, right.name));
}

export const useVaultStore = create<VaultState>()((set) => ({
  ...initialVault(),
  setCredentials: (credentials) => set({ credentials }),
  // New and cloned credentials go first; a reload shows them in the vault's own order.
  // A list read after the save may have answered first and brought the credential already.
  addCredential: (credential) =>
    set((state) => ({ credentials: [credential, ...state.credentials.filter((held) => held.id !== credential.id)] })),
  replaceCredential: (credential) =>
    set((state) =>
      state.credentials.some((held) => held.id === credential.id)
        ? { credentials: state.credentials.map((held) => (held.id === credential.id ? credential : held)) }
        : state,
    ),
  removeCredential: (credentialId) =>
    set((state) => ({ credentials: state.credentials.filter((held) => held.id !== credentialId) })),
  setFolders: (folders) => set({ folders }),
  // A list read after the save may have answered first and brought the folder already.
  addFolder: (folder) =>
    set((state) => ({ folders: sortFolders([...state.folders.filter((held) => held.id !== folder.id), folder]) })),
  replaceFolder: (folder) =>
    set((state) => ({ folders: sortFolders(state.folders.map((held) => (held.id === folder.id ? folder : held))) })),
  removeFolder: (folderId) =>
    set((state) => ({
      folders: state.folders.filter((held) => held.id !== folderId),
      credentials: state.credentials.map((credential) =>
        credential.type !== 'bankCard' && credential.folderId === folderId ? { ...credential, folderId: null } : credential,
      ),
      selectedFolderId: state.selectedFolderId === folderId ? null : state.selectedFolderId,
    })),
  setSearch: (search) => set({ search }),
  // A filter other than `all` and a selected folder never hold together.
  setFilter: (filter) => set({ filter, selectedFolderId: null }),
  selectFolder: (selectedFolderId) => set({ selectedFolderId, filter: 'all' }),
  setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
  setLoading: (isLoading) => set({ isLoading }),
  setLoadError: (loadError) => set({ loadError }),
  redrawCards: () => set((state) => ({ cardsRedrawn: state.cardsRedrawn + 1 })),
  reset: () => set(initialVault()),
}));

export const INITIAL_VAULT_SETTINGS: Readonly<VaultSettingsView> = Object.freeze({
  allowCredentialSharing: false,
  clipboardTtlSeconds: 45,
  allowOneDriveSync: false,
  useWindowsHello: false,
  shareSessionActive: false,
  shareSessionExpiresAt: null,
});

export interface VaultSettingsState {
  settings: VaultSettingsView;
  setSettings(settings: VaultSettingsView): void;
  patchSettings(patch: Partial<VaultSettingsView>): void;
  reset(): void;
}

export const useVaultSettingsStore = create<VaultSettingsState>()((set) => ({
  settings: { ...INITIAL_VAULT_SETTINGS },
  setSettings: (settings) => set({ settings: { ...settings } }),
  patchSettings: (patch) => set((state) => ({ settings: { ...state.settings, ...patch } })),
  reset: () => set({ settings: { ...INITIAL_VAULT_SETTINGS } }),
}));
