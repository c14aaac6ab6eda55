// Stand-in for the export and import feature until it lands: the same exports, the smallest bodies.
import { createElement } from 'react';

import {
  type CommitImportRequest,
  type CredentialSummary,
  dataTransferGateway,
  type ExportCredentialsRequest,
  type ExportResult,
  type FolderSummary,
  type ImportPreview,
  type ImportResult,
} from '../gateways';
import { translate } from '../i18n';
import { DialogFrame, DialogHeader } from '../vault';

export function useDataTransfer({ onImported }: { onImported: () => Promise<void> | void }) {
  return {
    isExporting: false,
    isImporting: false,
    isBusy: false,
    exportCredentials: (request: ExportCredentialsRequest): Promise<ExportResult> => dataTransferGateway.exportCredentials(request),
    prepareImport: (exportPassword: string): Promise<ImportPreview> => dataTransferGateway.prepareImport(exportPassword),
    cancelImport: (importSessionId: string): Promise<void> => dataTransferGateway.cancelImport(importSessionId).catch(() => undefined),
    commitImport: async (request: CommitImportRequest): Promise<ImportResult> => {
      const result = await dataTransferGateway.commitImport(request);
      await onImported();
      return result;
    },
  };
}

export interface ExportDialogProps {
  open: boolean;
  onClose: () => void;
  credentials: readonly CredentialSummary[];
  folders: readonly FolderSummary[];
  isExporting: boolean;
  onExport: (request: ExportCredentialsRequest) => Promise<unknown>;
}

export function ExportDialog({ open, onClose }: ExportDialogProps) {
  if (!open) return null;
  return createElement(DialogFrame, {
    layer: 'credential',
    label: translate('data.exportTitle'),
    children: createElement(DialogHeader, { title: translate('data.exportTitle'), onClose }),
  });
}

export interface ImportDialogProps {
  open: boolean;
  onClose: () => void;
  isImporting: boolean;
  onPrepare: (exportPassword: string) => Promise<ImportPreview>;
  onCancel: (importSessionId: string) => Promise<void>;
  onCommit: (request: CommitImportRequest) => Promise<ImportResult>;
}

export function ImportDialog({ open, onClose }: ImportDialogProps) {
  if (!open) return null;
  return createElement(DialogFrame, {
    layer: 'credential',
    label: translate('data.importTitle'),
    children: createElement(DialogHeader, { title: translate('data.importTitle'), onClose }),
  });
}
