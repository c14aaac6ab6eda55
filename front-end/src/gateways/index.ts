import { isDesktopRuntime } from '../bridge/internals';
import { type AppSettingsGateway, desktopAppSettingsGateway } from './appSettingsGateway';
import { type AuthGateway, desktopAuthGateway } from './authGateway';
import { type CredentialGateway, desktopCredentialGateway } from './credentialGateway';
import { type DataTransferGateway, desktopDataTransferGateway } from './dataTransferGateway';
import { desktopFolderGateway, type FolderGateway } from './folderGateway';
import { desktopPasswordGeneratorGateway, type PasswordGeneratorGateway } from './passwordGeneratorGateway';
import { desktopProfileGateway, type ProfileGateway } from './profileGateway';
import { desktopSecurityAuditGateway, type SecurityAuditGateway } from './securityAuditGateway';
import { desktopSpotlightGateway, type SpotlightGateway } from './spotlightGateway';
import {
  previewAppSettingsGateway,
  previewAuthGateway,
  previewCredentialGateway,
  previewDataTransferGateway,
  previewFolderGateway,
  previewPasswordGeneratorGateway,
  previewProfileGateway,
  previewSecurityAuditGateway,
  previewSpotlightGateway,
  previewSyncGateway,
  previewVaultSettingsGateway,
} from './preview';
import { desktopSyncGateway, type SyncGateway } from './syncGateway';
import { desktopVaultSettingsGateway, type VaultSettingsGateway } from './vaultSettingsGateway';

export { isDesktopRuntime };

// Decided once, while the script loads: the desktop shell sets up its bridge before any page
// script runs, so a page that starts without it is a browser preview for the rest of its life.
const DESKTOP = isDesktopRuntime();

/** The one place that binds a gateway: its desktop object inside the shell, else its browser preview twin. */
function pickGateway<T>(desktop: T, preview: T): T {
  return DESKTOP ? desktop : preview;
}

export type AuthRuntime = 'desktopShell' | 'browserMock';

export const authGateway: AuthGateway = pickGateway(desktopAuthGateway, previewAuthGateway);
export const authRuntime: { gateway: AuthGateway; runtime: AuthRuntime } = {
  gateway: authGateway,
  runtime: DESKTOP ? 'desktopShell' : 'browserMock',
};
export const syncGateway: SyncGateway = pickGateway(desktopSyncGateway, previewSyncGateway);
export const appSettingsGateway: AppSettingsGateway = pickGateway(desktopAppSettingsGateway, previewAppSettingsGateway);
export const dataTransferGateway: DataTransferGateway = pickGateway(desktopDataTransferGateway, previewDataTransferGateway);
export const passwordGeneratorGateway: PasswordGeneratorGateway = pickGateway(desktopPasswordGeneratorGateway, previewPasswordGeneratorGateway);
export const profileGateway: ProfileGateway = pickGateway(desktopProfileGateway, previewProfileGateway);
export const securityAuditGateway: SecurityAuditGateway = pickGateway(desktopSecurityAuditGateway, previewSecurityAuditGateway);
export const vaultSettingsGateway: VaultSettingsGateway = pickGateway(desktopVaultSettingsGateway, previewVaultSettingsGateway);
export const credentialGateway: CredentialGateway = pickGateway(desktopCredentialGateway, previewCredentialGateway);
export const folderGateway: FolderGateway = pickGateway(desktopFolderGateway, previewFolderGateway);
export const spotlightGateway: SpotlightGateway = pickGateway(desktopSpotlightGateway, previewSpotlightGateway);

export type {
  AppSettingsGateway,
  AuthGateway,
  CredentialGateway,
  DataTransferGateway,
  FolderGateway,
  PasswordGeneratorGateway,
  ProfileGateway,
  SecurityAuditGateway,
  SpotlightGateway,
  SyncGateway,
  VaultSettingsGateway,
};
export { holdSubscription, isRefusedSave, listenForRefusedSaves, noteRefusalShownInPlace, refusedSavesTold, type Unlisten } from './command';
export type * from './contract';
export {
  AuthError,
  authErrorText,
  heldSaveText,
  isHeldSave,
  KNOWN_AUTH_ERROR_CODES,
  readErrorCode,
  toAuthError,
  vaultFileErrorText,
  type AuthErrorCode,
} from './errors';
export { EMPTY_PROFILE } from './profileGateway';
export { DEMO_MASTER_PASSWORD, PREVIEW_LATENCY_MS, resetPreviewData } from './preview';
export { checkVaultSettingsContract, DEFAULT_APP_SETTINGS, normalizeAppSettings } from './settingsContracts';
