export { ExportDialog, MIN_EXPORT_PASSWORD_LENGTH, type ExportDialogProps } from './ExportDialog';
export { ImportDialog, type ImportDialogProps } from './ImportDialog';
export { useDataTransfer, type DataTransferOptions } from './useDataTransfer';
