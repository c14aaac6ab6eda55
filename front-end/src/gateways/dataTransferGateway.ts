import { callCommand, callSave } from './command';
import type {
  CommitImportRequest,
  ExportCredentialsRequest,
  ExportResult,
  ImportPreview,
  ImportResult,
} from './contract';

export const DATA_TRANSFER_COMMANDS = {
  EXPORT_CREDENTIALS: 'export_credentials',
  PREPARE_IMPORT: 'prepare_import',
  CANCEL_IMPORT: 'cancel_import',
  COMMIT_IMPORT: 'commit_import',
} as const;

export interface DataTransferGateway {
  exportCredentials(request: ExportCredentialsRequest): Promise<ExportResult>;
  prepareImport(exportPassword: string): Promise<ImportPreview>;
  cancelImport(importSessionId: string): Promise<void>;
  commitImport(request: CommitImportRequest): Promise<ImportResult>;
}

export const desktopDataTransferGateway: DataTransferGateway = {
  exportCredentials: ({ exportPassword, exportPasswordConfirmation, credentialIds }) =>
    callCommand(DATA_TRANSFER_COMMANDS.EXPORT_CREDENTIALS, { exportPassword, exportPasswordConfirmation, credentialIds }),
  prepareImport: (exportPassword) => callCommand(DATA_TRANSFER_COMMANDS.PREPARE_IMPORT, { exportPassword }),
  cancelImport: async (importSessionId) => {
    await callCommand<null>(DATA_TRANSFER_COMMANDS.CANCEL_IMPORT, { importSessionId });
  },
  commitImport: ({ importSessionId, detectDuplicates, duplicateStrategy }) =>
    callSave(DATA_TRANSFER_COMMANDS.COMMIT_IMPORT, { importSessionId, detectDuplicates, duplicateStrategy }),
};
