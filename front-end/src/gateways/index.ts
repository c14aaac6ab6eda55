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
import { desktopSyncGateway, type SyncGateway } from './syncGateway';
import { desktopVaultSettingsGateway, type VaultSettingsGateway } from './vaultSettingsGateway';

export { isDesktopRuntime };

// Decided once, while the script loads: the desktop shell sets up its bridge before any page
// script runs, so a page that starts without it is a browser preview for the rest of its life.
const DESKTOP = isDesktopRuntime();

/**
 * The one place that binds a gateway: its desktop object inside the shell, else its browser
 * preview twin. A gateway without a twin keeps its desktop object, whose calls then fail with the
 * bridge's own error.
 */
function pickGateway<T>(desktop: T, preview: T = desktop): T {
  return DESKTOP ? desktop : preview;
}

export type AuthRuntime = 'desktopShell' | 'browserMock';

export const authGateway: AuthGateway = pickGateway(desktopAuthGateway);
export const authRuntime: { gateway: AuthGateway; runtime: AuthRuntime } = {
  gateway: authGateway,
  runtime: DESKTOP ? 'desktopShell' : 'browserMock',
};
export const syncGateway: SyncGateway = pickGateway(desktopSyncGateway);
export const appSettingsGateway: AppSettingsGateway = pickGateway(desktopAppSettingsGateway);
export const dataTransferGateway: DataTransferGateway = pickGateway(desktopDataTransferGateway);
export const passwordGeneratorGateway: PasswordGeneratorGateway = pickGateway(desktopPasswordGeneratorGateway);
export const profileGateway: ProfileGateway = pickGateway(desktopProfileGateway);
export const securityAuditGateway: SecurityAuditGateway = pickGateway(desktopSecurityAuditGateway);
export const vaultSettingsGateway: VaultSettingsGateway = pickGateway(desktopVaultSettingsGateway);
export const credentialGateway: CredentialGateway = pickGateway(desktopCredentialGateway);
export const folderGateway: FolderGateway = pickGateway(desktopFolderGateway);
export const spotlightGateway: SpotlightGateway = pickGateway(desktopSpotlightGateway);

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
export { holdSubscription, type Unlisten } from './command';
export type * from './contract';
export { AuthError, authErrorText, KNOWN_AUTH_ERROR_CODES, readErrorCode, toAuthError, type AuthErrorCode } from './errors';
export { EMPTY_PROFILE } from './profileGateway';
export { checkVaultSettingsContract, DEFAULT_APP_SETTINGS, normalizeAppSettings } from './settingsContracts';
