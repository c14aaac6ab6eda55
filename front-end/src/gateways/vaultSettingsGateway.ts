import { callCommand, callSave } from './command';
import type { ShareSessionGrant, VaultSettingsView } from './contract';
import { checkVaultSettingsContract } from './settingsContracts';

export const VAULT_SETTINGS_COMMANDS = {
  GET_SETTINGS: 'get_vault_settings',
  SET_ALLOW_SHARING: 'set_allow_credential_sharing',
  SET_CLIPBOARD_TTL: 'set_clipboard_ttl',
  SET_ONEDRIVE_SYNC: 'set_onedrive_sync',
  SET_WINDOWS_HELLO: 'set_windows_hello_enabled',
  BEGIN_SHARE_SESSION: 'begin_share_session',
} as const;

export interface VaultSettingsGateway {
  getSettings(): Promise<VaultSettingsView>;
  setAllowCredentialSharing(allow: boolean): Promise<VaultSettingsView>;
  setClipboardTtl(ttlSeconds: number): Promise<VaultSettingsView>;
  setOneDriveSync(enabled: boolean): Promise<VaultSettingsView>;
  setWindowsHelloEnabled(enabled: boolean): Promise<VaultSettingsView>;
  beginShareSession(masterPassword: string): Promise<ShareSessionGrant>;
}

function settingsCall(command: string, request?: object, call: typeof callCommand = callCommand): Promise<VaultSettingsView> {
  return call(command, request).then(checkVaultSettingsContract);
}

const settingsSave = (command: string, request: object) => settingsCall(command, request, callSave);

export const desktopVaultSettingsGateway: VaultSettingsGateway = {
  getSettings: () => settingsCall(VAULT_SETTINGS_COMMANDS.GET_SETTINGS),
  setAllowCredentialSharing: (allow) => settingsSave(VAULT_SETTINGS_COMMANDS.SET_ALLOW_SHARING, { allow }),
  setClipboardTtl: (ttlSeconds) => settingsSave(VAULT_SETTINGS_COMMANDS.SET_CLIPBOARD_TTL, { ttlSeconds }),
  setOneDriveSync: (enabled) => settingsSave(VAULT_SETTINGS_COMMANDS.SET_ONEDRIVE_SYNC, { enabled }),
  setWindowsHelloEnabled: (enabled) => settingsSave(VAULT_SETTINGS_COMMANDS.SET_WINDOWS_HELLO, { enabled }),
  // The grant goes to the caller as received: only the settings view has a checked contract.
  beginShareSession: (masterPassword) => callCommand(VAULT_SETTINGS_COMMANDS.BEGIN_SHARE_SESSION, { masterPassword }),
};
