import { callCommand, callSave } from './command';
import type {
  ChangeMasterPasswordRequest,
  LockResult,
  MasterPasswordRequest,
  SessionResult,
  VaultStatus,
  WindowsHelloStatus,
} from './contract';
import { toAuthError } from './errors';

export const AUTH_COMMANDS = {
  GET_VAULT_STATUS: 'get_vault_status',
  CREATE_VAULT: 'create_vault',
  UNLOCK_VAULT: 'unlock_vault',
  GET_WINDOWS_HELLO_STATUS: 'get_windows_hello_status',
  UNLOCK_WITH_WINDOWS_HELLO: 'unlock_vault_with_windows_hello',
  CHANGE_MASTER_PASSWORD: 'change_master_password',
  LOCK_VAULT: 'lock_vault',
} as const;

export interface AuthGateway {
  getVaultStatus(): Promise<VaultStatus>;
  createVault(request: MasterPasswordRequest): Promise<SessionResult>;
  unlockVault(request: MasterPasswordRequest): Promise<SessionResult>;
  getWindowsHelloStatus(): Promise<WindowsHelloStatus>;
  unlockWithWindowsHello(): Promise<SessionResult>;
  changeMasterPassword(request: ChangeMasterPasswordRequest): Promise<void>;
  lockVault(): Promise<LockResult>;
}

// The sign-in screens show only catalogue texts, so every failure leaves as an AuthError.
async function signInCall<T>(command: string, request?: object, call: typeof callCommand = callCommand): Promise<T> {
  try {
    return await call<T>(command, request);
  } catch (failure) {
    throw toAuthError(failure);
  }
}

export const desktopAuthGateway: AuthGateway = {
  getVaultStatus: () => signInCall(AUTH_COMMANDS.GET_VAULT_STATUS),
  createVault: ({ masterPassword }) => signInCall(AUTH_COMMANDS.CREATE_VAULT, { masterPassword }),
  unlockVault: ({ masterPassword }) => signInCall(AUTH_COMMANDS.UNLOCK_VAULT, { masterPassword }),
  getWindowsHelloStatus: () => signInCall(AUTH_COMMANDS.GET_WINDOWS_HELLO_STATUS),
  unlockWithWindowsHello: () => signInCall(AUTH_COMMANDS.UNLOCK_WITH_WINDOWS_HELLO),
  changeMasterPassword: async ({ currentMasterPassword, newMasterPassword, newMasterPasswordConfirmation }) => {
    await signInCall<null>(AUTH_COMMANDS.CHANGE_MASTER_PASSWORD, {
      currentMasterPassword,
      newMasterPassword,
      newMasterPasswordConfirmation,
    }, callSave);
  },
  lockVault: () => signInCall(AUTH_COMMANDS.LOCK_VAULT),
};
