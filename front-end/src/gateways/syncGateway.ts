import { callCommand, listenForRefusedSaves, listenToEvent, type Unlisten } from './command';
import type { OneDriveProbeResult, SessionResult, SyncReloadResult } from './contract';

export const SYNC_COMMANDS = {
  PROBE_ONEDRIVE: 'probe_onedrive_sync',
  RECOVER_ONEDRIVE_VAULT: 'recover_onedrive_vault',
  RELOAD_SYNCED_VAULT: 'reload_synced_vault',
  VAULT_EXTERNAL_CHANGE: 'quillora://vault-external-change',
} as const;

export interface SyncGateway {
  probeOneDrive(): Promise<OneDriveProbeResult>;
  recoverOneDriveVault(masterPassword: string): Promise<SessionResult>;
  reloadSyncedVault(): Promise<SyncReloadResult>;
  /** Calls `onChange` with the payload ("oneDrive") of every delivery. */
  listenForExternalChanges(onChange: (payload: string) => void): Promise<Unlisten>;
  /**
   * Calls `onRefused` after any command whose save the back end refused because the vault file
   * changed outside the program, with whether its caller told the refusal in place; gives the
   * function that stops it.
   */
  listenForRefusedSaves(onRefused: (shownInPlace: boolean) => void): Unlisten;
}

export const desktopSyncGateway: SyncGateway = {
  probeOneDrive: () => callCommand(SYNC_COMMANDS.PROBE_ONEDRIVE),
  recoverOneDriveVault: (masterPassword) => callCommand(SYNC_COMMANDS.RECOVER_ONEDRIVE_VAULT, { masterPassword }),
  reloadSyncedVault: () => callCommand(SYNC_COMMANDS.RELOAD_SYNCED_VAULT),
  listenForExternalChanges: (onChange) =>
    listenToEvent<string>(SYNC_COMMANDS.VAULT_EXTERNAL_CHANGE, (record) => onChange(record.payload)),
  listenForRefusedSaves,
};
