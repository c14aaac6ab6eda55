import type { FolderGateway } from '../folderGateway';
import { previewVaultData } from './previewState';

const EMPTY_NAME = { code: 'INVALID_FOLDER', message: 'Ingresa un nombre.' };
const DUPLICATE_NAME = { code: 'INVALID_FOLDER', message: 'Ya existe un folder con ese nombre.' };
const NOT_FOUND = { code: 'FOLDER_NOT_FOUND', message: 'Folder no encontrado.' };

/** The trimmed name; refuses an empty one and one another folder already has, in any letter case. */
function checkedName(name: string, exceptId: string | null): string {
  const trimmed = name.trim();
  if (trimmed === '') throw EMPTY_NAME;
  const lowered = trimmed.toLowerCase();
  if (previewVaultData.folders.some((folder) => folder.id !== exceptId && folder.name.toLowerCase() === lowered)) {
    throw DUPLICATE_NAME;
  }
  return trimmed;
}

function folderIndex(folderId: string): number {
  const index = previewVaultData.folders.findIndex((folder) => folder.id === folderId);
  if (index < 0) throw NOT_FOUND;
  return index;
}

export const previewFolderGateway: FolderGateway = {
  listFolders: async () => previewVaultData.folders.map((folder) => ({ ...folder })),
  createFolder: async (name) => {
    const folder = { id: crypto.randomUUID(), name: checkedName(name, null) };
    previewVaultData.folders.push(folder);
    return { ...folder };
  },
  renameFolder: async (folderId, name) => {
    const trimmed = checkedName(name, folderId);
    const index = folderIndex(folderId);
    const folder = { id: folderId, name: trimmed };
    previewVaultData.folders[index] = folder;
    return { ...folder };
  },
  deleteFolder: async (folderId) => {
    previewVaultData.folders.splice(folderIndex(folderId), 1);
    let unassignedCredentials = 0;
    previewVaultData.summaries = previewVaultData.summaries.map((summary) => {
      if (summary.type === 'bankCard' || summary.folderId !== folderId) return summary;
      unassignedCredentials += 1;
      return { ...summary, folderId: null };
    });
    return { folderId, unassignedCredentials };
  },
};
