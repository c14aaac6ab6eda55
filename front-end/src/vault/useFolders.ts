import { useCallback, useEffect, useMemo } from 'react';

import { type FolderGateway, folderGateway, type FolderSummary } from '../gateways';
import { isolateText } from '../i18n';
import { notify } from './feedback';
import { useVaultStore } from './vaultStore';

/** The folder commands, keeping the vault store's folder list in step; reads the list once. */
export function useFolders(gateway: FolderGateway = folderGateway) {
  const folders = useVaultStore((state) => state.folders);

  const reloadFolders = useCallback(async (): Promise<void> => {
    try {
      useVaultStore.getState().setFolders(await gateway.listFolders());
    } catch {
      notify('error', 'errors.foldersLoad');
    }
  }, [gateway]);

  const actions = useMemo(
    () => ({
      // The name is sent as given: every caller trims it first.
      async createFolder(name: string): Promise<FolderSummary> {
        const folder = await gateway.createFolder(name);
        useVaultStore.getState().addFolder(folder);
        notify('success', 'folders.createdNamed', { name: isolateText(folder.name) });
        return folder;
      },
      async renameFolder(folderId: string, name: string): Promise<FolderSummary> {
        const folder = await gateway.renameFolder(folderId, name);
        useVaultStore.getState().replaceFolder(folder);
        notify('success', 'folders.renamedNamed', { name: isolateText(folder.name) });
        return folder;
      },
      async deleteFolder(folderId: string) {
        const result = await gateway.deleteFolder(folderId);
        useVaultStore.getState().removeFolder(folderId);
        if (result.unassignedCredentials > 0) {
          notify('success', 'folders.deletedUnassigned', { count: result.unassignedCredentials });
        } else {
          notify('success', 'folders.deleted');
        }
        return result;
      },
    }),
    [gateway],
  );

  useEffect(() => {
    void reloadFolders();
  }, [reloadFolders]);

  return { folders, reloadFolders, ...actions };
}
