import { callCommand } from './command';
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
  createFolder: (name) => callCommand(FOLDER_COMMANDS.CREATE_FOLDER, { name }),
  renameFolder: (folderId, name) => callCommand(FOLDER_COMMANDS.RENAME_FOLDER, { folderId, name }),
  deleteFolder: (folderId) => callCommand(FOLDER_COMMANDS.DELETE_FOLDER, { folderId }),
};
