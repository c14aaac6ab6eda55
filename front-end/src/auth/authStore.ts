import { create } from 'zustand';

import type { AuthError, SessionInfo } from '../gateways';
import type { CatalogueKey } from '../i18n';

/** The backup that keeps what the session had, where a lock left it out of the vault. */
export interface KeptBackup {
  /** When it was written (RFC 3339). */
  savedAt: string;
  /** Its file name in the backups folder beside the vault file, as the lock named it. */
  fileName: string | null;
  /**
   * The lock found the master password changed on another machine: the backup opens with the one
   * this session was signed in with, not with the vault's new one.
   */
  rekeyedElsewhere: boolean;
}

export type AuthStatus = 'idle' | 'checking' | 'locked' | 'creating' | 'unlocking' | 'unlocked' | 'locking' | 'needsSetup';

export interface AuthState {
  status: AuthStatus;
  /** The open session as the back end answered it; no screen shows it. */
  session: SessionInfo | null;
  /** The last failure of a sign-in operation. */
  error: AuthError | null;
  /** A success message, already translated. */
  notice: string | null;
  /**
   * What happened to the vault file, when the program closed the session over it or found it gone:
   * re-keyed elsewhere, changed where the session could not follow it, or deleted while locked. The
   * sign-in screens say so until the next unlock, however the person types meanwhile. Null after
   * any other lock.
   */
  lockWarning: CatalogueKey | null;
  /**
   * When the last lock found the vault file holding what another copy saved, not what the session
   * had: the backup that keeps what it had. Whatever the lock's reason, the sign-in screens name it
   * beside its notice or warning until the next unlock.
   */
  kept: KeptBackup | null;
  setChecking(): void;
  setLocked(notice?: string | null, lockWarning?: CatalogueKey | null, kept?: KeptBackup | null): void;
  setCreating(): void;
  setUnlocking(): void;
  setUnlocked(session: SessionInfo): void;
  setLocking(): void;
  setNeedsSetup(lockWarning?: CatalogueKey | null): void;
  setError(error: AuthError, status?: AuthStatus): void;
  clearFeedback(): void;
}

// Every action sets exactly the fields it names; the others keep their values.
export const useAuthStore = create<AuthState>()((set) => ({
  status: 'idle',
  session: null,
  error: null,
  notice: null,
  lockWarning: null,
  kept: null,
  setChecking: () => set({ status: 'checking', session: null, error: null, notice: null }),
  setLocked: (notice = null, lockWarning = null, kept = null) =>
    set({ status: 'locked', session: null, error: null, notice, lockWarning, kept }),
  setCreating: () => set({ status: 'creating', session: null, error: null, notice: null }),
  setUnlocking: () => set({ status: 'unlocking', error: null, notice: null }),
  setUnlocked: (session) => set({ status: 'unlocked', session, error: null, notice: null, lockWarning: null, kept: null }),
  // The workspace stays on screen while it locks, and a notice already shown stays with it.
  setLocking: () => set({ status: 'locking', error: null }),
  setNeedsSetup: (lockWarning = null) => set({ status: 'needsSetup', session: null, error: null, notice: null, lockWarning, kept: null }),
  setError: (error, status = 'locked') => set({ status, session: null, error, notice: null }),
  clearFeedback: () => set({ error: null, notice: null }),
}));
