import { useCallback, useRef, useState } from 'react';

import {
  type CommitImportRequest,
  type DataTransferGateway,
  dataTransferGateway,
  type ExportCredentialsRequest,
  type ExportResult,
  type ImportPreview,
  type ImportResult,
  readErrorCode,
} from '../gateways';
import { translate } from '../i18n';
import { notify } from '../vault';

export interface DataTransferOptions {
  gateway?: DataTransferGateway;
  /** Runs after a completed import, before its message: the caller reloads what it shows. */
  onImported?: (() => Promise<void> | void) | undefined;
}

/**
 * Export and import through the back end, which opens the native file dialogs itself. The hook adds
 * the success messages and the expired-preview message; every other failure goes to the dialog
 * that asked, unchanged.
 */
export function useDataTransfer({ gateway = dataTransferGateway, onImported }: DataTransferOptions = {}) {
  const [isExporting, setIsExporting] = useState(false);
  const [isImporting, setIsImporting] = useState(false);
  // The latest callback, so a caller that passes a new function on each render is still heard.
  const imported = useRef(onImported);
  imported.current = onImported;

  const exportCredentials = useCallback(
    async (request: ExportCredentialsRequest): Promise<ExportResult> => {
      setIsExporting(true);
      try {
        const answer = await gateway.exportCredentials(request);
        if (!answer.cancelled) {
          const file = answer.fileName === null ? '' : translate('data.exportedTo', { file: answer.fileName });
          if (answer.exportedCredentials === 1) notify('success', 'data.exportedOne', { file });
          else notify('success', 'data.exportedMany', { count: answer.exportedCredentials, file });
        }
        return answer;
      } finally {
        setIsExporting(false);
      }
    },
    [gateway],
  );

  const prepareImport = useCallback(
    async (exportPassword: string): Promise<ImportPreview> => {
      setIsImporting(true);
      try {
        return await gateway.prepareImport(exportPassword);
      } finally {
        setIsImporting(false);
      }
    },
    [gateway],
  );

  const cancelImport = useCallback(
    async (importSessionId: string): Promise<void> => {
      try {
        await gateway.cancelImport(importSessionId);
      } catch {
        // A session the back end could not drop ends by itself after its 600 seconds.
      }
    },
    [gateway],
  );

  const commitImport = useCallback(
    async (request: CommitImportRequest): Promise<ImportResult> => {
      setIsImporting(true);
      try {
        const answer = await gateway.commitImport(request);
        try {
          await imported.current?.();
        } catch {
          // The credentials are in the vault: a reload that fails reports itself where it runs, and
          // must not turn a finished import into a failure the user would retry on a spent session.
        }
        notify('success', 'data.importCompleted', {
          imported: answer.importedCredentials,
          overwritten: answer.overwrittenCredentials,
          skipped: answer.skippedCredentials,
        });
        return answer;
      } catch (failure) {
        if (readErrorCode(failure) === 'IMPORT_SESSION_EXPIRED') notify('error', 'data.previewExpired');
        throw failure;
      } finally {
        setIsImporting(false);
      }
    },
    [gateway],
  );

  return {
    isExporting,
    isImporting,
    isBusy: isExporting || isImporting,
    exportCredentials,
    prepareImport,
    cancelImport,
    commitImport,
  };
}
