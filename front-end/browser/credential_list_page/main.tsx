// A page built only for the browser tests and the page-speed benchmark: the workspace's credential
// list under the real vault stores and gateways, answered by the test's bridge double, with a
// search box, the three filters and the first folders wired to the store as the workspace wires
// them. `window.timeCredentialFilter(search)` times one search over the whole list.

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { translate } from '../../src/i18n';
import { bootstrapAppSettings, joinClassNames, Toast } from '../../src/shell';
import '../../src/shell/styles.css';
import { type CredentialFilter, filterCredentials, useFolders, useVault, useVaultStore } from '../../src/vault';
import { CredentialList } from '../../src/workspace/CredentialList';
import { vaultCardHandlers } from '../cardHandlers';

declare global {
  interface Window {
    timeCredentialFilter?: (search: string) => number;
  }
}

window.timeCredentialFilter = (search) => {
  const { credentials, filter, selectedFolderId } = useVaultStore.getState();
  const start = performance.now();
  filterCredentials(credentials, search, filter, selectedFolderId);
  return performance.now() - start;
};

const FILTERS: [CredentialFilter, 'common.all' | 'common.recent' | 'common.favorites'][] = [
  ['all', 'common.all'],
  ['recent', 'common.recent'],
  ['favorites', 'common.favorites'],
];
const SHOWN_FOLDERS = 4;
const ignore = () => undefined;

function chip(active: boolean) {
  return joinClassNames(
    'rounded-lg px-3 py-1.5 text-sm',
    active ? 'bg-accent text-on-accent' : 'text-text-secondary hover:bg-surface-raised',
  );
}

function CredentialListPage() {
  const vault = useVault();
  const { folders } = useFolders();
  return (
    <div className="flex h-screen flex-col bg-base text-text-primary">
      <header id="list-toolbar" className="flex flex-wrap items-center gap-2 border-b border-border px-6 py-3">
        <input
          type="search"
          aria-label={translate('vault.searchCredentials')}
          placeholder={translate('vault.searchPlaceholder')}
          value={vault.search}
          onChange={(event) => vault.setSearch(event.target.value)}
          className="w-64 rounded-lg border border-border bg-surface-deep px-3 py-1.5 text-sm"
        />
        {FILTERS.map(([filter, label]) => (
          <button
            key={filter}
            type="button"
            className={chip(vault.selectedFolderId === null && vault.filter === filter)}
            onClick={() => vault.setFilter(filter)}
          >
            {translate(label)}
          </button>
        ))}
        {folders.slice(0, SHOWN_FOLDERS).map((folder) => (
          <button
            key={folder.id}
            type="button"
            className={chip(vault.selectedFolderId === folder.id)}
            onClick={() => vault.selectFolder(folder.id)}
          >
            {folder.name}
          </button>
        ))}
      </header>
      <main className="min-h-0 flex-1">
        <CredentialList
          credentials={vault.filteredCredentials}
          search={vault.search}
          isLoading={vault.isLoading}
          loadError={vault.loadError}
          emptyMessage={vault.selectedFolderId !== null ? translate('vault.folderEmpty') : undefined}
          {...vaultCardHandlers(vault, { onEdit: ignore, onDelete: ignore })}
        />
      </main>
      <Toast feedback={vault.feedback} onDismiss={vault.dismissFeedback} />
    </div>
  );
}

void bootstrapAppSettings().then(() => {
  const root = document.getElementById('root');
  if (root !== null)
    createRoot(root).render(
      <StrictMode>
        <CredentialListPage />
      </StrictMode>,
    );
});
