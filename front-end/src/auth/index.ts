export { AuthScreen, type AuthScreenProps } from './AuthScreen';
export { type AuthState, type AuthStatus, useAuthStore } from './authStore';
export { type LockReason, type UseAuth, useAuth } from './useAuth';
export { ACTIVITY_EVENTS, INACTIVITY_TIMEOUT_MS, type InactivityLockOptions, useInactivityLock } from './useInactivityLock';
