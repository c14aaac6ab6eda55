import { callCommand, callSave } from './command';
import type { FolderDeletionResult, FolderSummary } from './contract';

export const FOLDER_COMMANDS = {
  LIST_FOLDERS: 'list_folders',
  CREATE_FOLDER: 'create_folder',
  RENAME_FOLDER: 'rename_folder',
  DELETE_FOLDER: 'delete_folder',
} as const;

export interface FolderGateway {
  listFolders(): Promise<FolderSummary[]>;
  createFolder(name: string): Promise<FolderSummary>;
  renameFolder(folderId: string, name: string): Promise<FolderSummary>;
  deleteFolder(folderId: string): Promise<FolderDeletionResult>;
}

export const desktopFolderGateway: FolderGateway = {
  listFolders: () => callCommand(FOLDER_COMMANDS.LIST_FOLDERS),
  createFolder: (name) => callSave(FOLDER_COMMANDS.CREATE_FOLDER, { name }),
  renameFolder: (folderId, name) => callSave(FOLDER_COMMANDS.RENAME_FOLDER, { folderId, name }),
  deleteFolder: (folderId) => callSave(FOLDER_COMMANDS.DELETE_FOLDER, { folderId }),
};
