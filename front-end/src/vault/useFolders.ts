import { useCallback, useEffect, useMemo, useRef } from 'react';

import { type FolderGateway, folderGateway, type FolderSummary } from '../gateways';
import { isolateText } from '../i18n';
import { notify } from './feedback';
import { useVaultStore } from './vaultStore';

/** The folder commands, keeping the vault store's folder list in step; reads the list once. */
export function useFolders(gateway: FolderGateway = folderGateway) {
  const folders = useVaultStore((state) => state.folders);
  // The back end runs a list beside a folder's save and answers each as it ends: a list answered
  // after the save's answer may have been read before the save, and would take its folder away.
  const changesAnswered = useRef(0);

  const reloadFolders = useCallback(async (): Promise<void> => {
    try {
      let listed;
      let answeredBefore;
      do {
        answeredBefore = changesAnswered.current;
        listed = await gateway.listFolders();
      } while (changesAnswered.current !== answeredBefore);
      useVaultStore.getState().setFolders(listed);
    } catch {
      notify('error', 'errors.foldersLoad');
    }
  }, [gateway]);

  const actions = useMemo(() => {
    const changed = async <T>(save: Promise<T>): Promise<T> => {
      const answer = await save;
      changesAnswered.current += 1;
      return answer;
    };
    return {
      // The name is sent as given: every caller trims it first.
      async createFolder(name: string): Promise<FolderSummary> {
        const folder = await changed(gateway.createFolder(name));
        useVaultStore.getState().addFolder(folder);
        notify('success', 'folders.createdNamed', { name: isolateText(folder.name) });
        return folder;
      },
      async renameFolder(folderId: string, name: string): Promise<FolderSummary> {
        const folder = await changed(gateway.renameFolder(folderId, name));
        useVaultStore.getState().replaceFolder(folder);
        notify('success', 'folders.renamedNamed', { name: isolateText(folder.name) });
        return folder;
      },
      async deleteFolder(folderId: string) {
        const result = await changed(gateway.deleteFolder(folderId));
        useVaultStore.getState().removeFolder(folderId);
        if (result.unassignedCredentials > 0) {
          notify('success', 'folders.deletedUnassigned', { count: result.unassignedCredentials });
        } else {
          notify('success', 'folders.deleted');
        }
        return result;
      },
    };
  }, [gateway]);

  useEffect(() => {
    void reloadFolders();
  }, [reloadFolders]);

  return { folders, reloadFolders, ...actions };
}
