// A page built only for the browser tests: the vault's real cards, dialogs and hooks on the real
// gateways, answered by the test's bridge double. The test opens a folder dialog through
// `window.openVaultDialog(name)`, so each screenshot needs no new page.

import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

import type { CredentialSummary } from '../../src/gateways';
import { bootstrapAppSettings, Toast } from '../../src/shell';
import '../../src/shell/styles.css';
import {
  CreateFolderDialog,
  CredentialCard,
  DeleteCredentialDialog,
  DeleteFolderDialog,
  FolderPicker,
  RenameFolderDialog,
  useFolders,
  useVault,
} from '../../src/vault';
import { vaultCardHandlers } from '../cardHandlers';

const ignore = () => undefined;

type OpenDialog = 'createFolder' | 'renameFolder' | 'deleteFolder' | null;

declare global {
  interface Window {
    openVaultDialog?: (dialog: OpenDialog) => void;
  }
}

function VaultCardsPage() {
  const vault = useVault();
  const { folders, createFolder, renameFolder, deleteFolder } = useFolders();
  const [dialog, setDialog] = useState<OpenDialog>(null);
  useEffect(() => {
    window.openVaultDialog = setDialog;
  }, []);
  const [toDelete, setToDelete] = useState<CredentialSummary | null>(null);
  const [pickedFolder, setPickedFolder] = useState<string | null>(null);
  const firstFolder = folders[0] ?? null;

  return (
    <main className="min-h-screen bg-base p-6 text-text-primary">
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
        {vault.filteredCredentials.map((credential) => (
          <CredentialCard
            key={credential.id}
            credential={credential}
            {...vaultCardHandlers(vault, { onEdit: ignore, onDelete: setToDelete })}
          />
        ))}
      </div>
      <section className="panel mt-6 max-w-sm p-4" aria-label="folder-picker">
        <FolderPicker folderId={pickedFolder} folders={folders} onChange={setPickedFolder} onCreateFolder={createFolder} />
      </section>
      <CreateFolderDialog open={dialog === 'createFolder'} onClose={() => setDialog(null)} onCreate={createFolder} />
      <RenameFolderDialog folder={dialog === 'renameFolder' ? firstFolder : null} onClose={() => setDialog(null)} onRename={renameFolder} />
      <DeleteFolderDialog folder={dialog === 'deleteFolder' ? firstFolder : null} onClose={() => setDialog(null)} onDelete={deleteFolder} />
      <DeleteCredentialDialog credential={toDelete} onClose={() => setToDelete(null)} onDelete={vault.deleteCredential} />
      <Toast feedback={vault.feedback} onDismiss={vault.dismissFeedback} />
    </main>
  );
}

void bootstrapAppSettings().then(() => {
  const root = document.getElementById('root');
  if (root !== null) createRoot(root).render(<StrictMode><VaultCardsPage /></StrictMode>);
});
