import { create } from 'zustand';

import type { AuthError, SessionInfo } from '../gateways';
import type { CatalogueKey } from '../i18n';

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
   * had: the time of the backup that keeps what it had (RFC 3339). Whatever the lock's reason, the
   * sign-in screens say so beside its notice or warning until the next unlock.
   */
  keptAt: string | null;
  setChecking(): void;
  setLocked(notice?: string | null, lockWarning?: CatalogueKey | null, keptAt?: string | null): void;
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
  keptAt: null,
  setChecking: () => set({ status: 'checking', session: null, error: null, notice: null }),
  setLocked: (notice = null, lockWarning = null, keptAt = null) =>
    set({ status: 'locked', session: null, error: null, notice, lockWarning, keptAt }),
  setCreating: () => set({ status: 'creating', session: null, error: null, notice: null }),
  setUnlocking: () => set({ status: 'unlocking', error: null, notice: null }),
  setUnlocked: (session) => set({ status: 'unlocked', session, error: null, notice: null, lockWarning: null, keptAt: null }),
  // The workspace stays on screen while it locks, and a notice already shown stays with it.
  setLocking: () => set({ status: 'locking', error: null }),
  setNeedsSetup: (lockWarning = null) => set({ status: 'needsSetup', session: null, error: null, notice: null, lockWarning, keptAt: null }),
  setError: (error, status = 'locked') => set({ status, session: null, error, notice: null }),
  clearFeedback: () => set({ error: null, notice: null }),
}));
