import type { DataTransferGateway } from '../dataTransferGateway';

// A browser has no native file dialog to offer: every transfer ends as if the user cancelled it.
export const previewDataTransferGateway: DataTransferGateway = {
  exportCredentials: () => Promise.resolve({ cancelled: true, fileName: null, exportedCredentials: 0 }),
  prepareImport: () =>
    Promise.resolve({
      cancelled: true,
      importSessionId: null,
      fileName: null,
      totalCredentials: 0,
      duplicateCredentials: 0,
      credentials: [],
    }),
  cancelImport: () => Promise.resolve(),
  commitImport: () =>
    Promise.resolve({ importedCredentials: 0, overwrittenCredentials: 0, skippedCredentials: 0, createdFolders: 0 }),
};
