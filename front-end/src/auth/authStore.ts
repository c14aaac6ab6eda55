import { create } from 'zustand';

import type { AuthError, SessionInfo } from '../gateways';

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
   * The vault was locked because its file was re-keyed elsewhere: the sign-in screen says so until
   * the next unlock, however the person types meanwhile.
   */
  reauthRequired: boolean;
  setChecking(): void;
  setLocked(notice?: string | null, reauthRequired?: boolean): void;
  setCreating(): void;
  setUnlocking(): void;
  setUnlocked(session: SessionInfo): void;
  setLocking(): void;
  setNeedsSetup(): void;
  setError(error: AuthError, status?: AuthStatus): void;
  clearFeedback(): void;
}

// Every action sets exactly the fields it names; the others keep their values.
export const useAuthStore = create<AuthState>()((set) => ({
  status: 'idle',
  session: null,
  error: null,
  notice: null,
  reauthRequired: false,
  setChecking: () => set({ status: 'checking', session: null, error: null, notice: null }),
  setLocked: (notice = null, reauthRequired = false) => set({ status: 'locked', session: null, error: null, notice, reauthRequired }),
  setCreating: () => set({ status: 'creating', session: null, error: null, notice: null }),
  setUnlocking: () => set({ status: 'unlocking', error: null, notice: null }),
  setUnlocked: (session) => set({ status: 'unlocked', session, error: null, notice: null, reauthRequired: false }),
  // The workspace stays on screen while it locks, and a notice already shown stays with it.
  setLocking: () => set({ status: 'locking', error: null }),
  setNeedsSetup: () => set({ status: 'needsSetup', session: null, error: null, notice: null }),
  setError: (error, status = 'locked') => set({ status, session: null, error, notice: null }),
  clearFeedback: () => set({ error: null, notice: null }),
}));
