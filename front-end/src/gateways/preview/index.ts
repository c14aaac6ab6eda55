// The browser preview: a twin of every gateway working on demo data in the page's memory, so the
// whole page can be shown and tried without the desktop program.

export { previewAppSettingsGateway } from './appSettingsGateway';
export { PREVIEW_LATENCY_MS, previewAuthGateway } from './authGateway';
export { previewCredentialGateway } from './credentialGateway';
export { previewDataTransferGateway } from './dataTransferGateway';
export { previewFolderGateway } from './folderGateway';
export { previewPasswordGeneratorGateway } from './passwordGeneratorGateway';
export { previewCopy } from './previewClipboard';
export { PASSWORD_CHARSETS, previewGeneratePassword } from './previewGenerator';
export { DEMO_MASTER_PASSWORD, previewState, previewVaultSettings, resetPreviewData } from './previewState';
export { previewProfileGateway } from './profileGateway';
export { previewSecurityAuditGateway } from './securityAuditGateway';
export { previewSpotlightGateway } from './spotlightGateway';
export { previewSyncGateway } from './syncGateway';
export { previewVaultSettingsGateway } from './vaultSettingsGateway';
