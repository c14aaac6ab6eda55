import { useEffect, useRef } from 'react';

/** Five minutes without a key, a press, a touch or a wheel turn. */
export const INACTIVITY_TIMEOUT_MS = 300_000;

// Pointer movement alone is no activity: a mouse resting on a shaking desk must not keep the vault open.
export const ACTIVITY_EVENTS = ['keydown', 'pointerdown', 'touchstart', 'wheel'] as const;

export interface InactivityLockOptions {
  enabled: boolean;
  onTimeout: () => Promise<void> | void;
  timeoutMs?: number;
}

/**
 * Calls `onTimeout` once `timeoutMs` pass without user activity in this page, counting from the
 * moment it is armed. At most one timeout call runs at a time, and no timer starts while it runs.
 */
export function useInactivityLock({ enabled, onTimeout, timeoutMs = INACTIVITY_TIMEOUT_MS }: InactivityLockOptions): void {
  // Outlives a re-arming, so a lock still running is never followed by a second one.
  const timeoutRunning = useRef(false);

  useEffect(() => {
    if (!enabled) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const expire = () => {
      if (timeoutRunning.current) return;
      timeoutRunning.current = true;
      clearTimeout(timer);
      void (async () => {
        try {
          await onTimeout();
        } catch {
          // The caller reports its own failures; the mark must still come off.
        } finally {
          timeoutRunning.current = false;
        }
      })();
    };

    const restart = () => {
      if (timeoutRunning.current) return;
      clearTimeout(timer);
      timer = setTimeout(expire, timeoutMs);
    };

    for (const event of ACTIVITY_EVENTS) window.addEventListener(event, restart, { passive: true });
    restart();
    return () => {
      clearTimeout(timer);
      for (const event of ACTIVITY_EVENTS) window.removeEventListener(event, restart);
    };
  }, [enabled, onTimeout, timeoutMs]);
}
