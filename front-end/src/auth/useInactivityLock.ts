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
  // The timer start of the arming in force, or null while disarmed.
  const armed = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (!enabled) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const restart = () => {
      if (timeoutRunning.current) return;
      clearTimeout(timer);
      timer = setTimeout(expire, timeoutMs);
    };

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
          // A lock that failed while the vault stayed open arms the hook again while the call still
          // runs, and that arming could start no timer: it starts now, or the vault would stay open.
          if (armed.current !== null && armed.current !== restart) armed.current();
        }
      })();
    };

    armed.current = restart;
    for (const event of ACTIVITY_EVENTS) window.addEventListener(event, restart, { passive: true });
    restart();
    return () => {
      if (armed.current === restart) armed.current = null;
      clearTimeout(timer);
      for (const event of ACTIVITY_EVENTS) window.removeEventListener(event, restart);
    };
  }, [enabled, onTimeout, timeoutMs]);
}
