// The desktop shell injects its bridge before any page script runs, and only into the pages it
// serves itself. An ordinary browser has neither global, which is how the page knows it runs as a
// browser preview.

export interface BridgeInternals {
  /** Sends one call; resolves with the answer value, rejects with the failure value as sent. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Keeps `callback` for event deliveries and gives the number the shell delivers to. */
  registerCallback(callback: (record: unknown) => void): number;
  unregisterCallback(id: number): void;
  /** The label of the window this page runs in (`main` or `spotlight`). */
  readonly windowLabel: string;
}

declare global {
  interface Window {
    __QUILLORA_BRIDGE__?: BridgeInternals;
    __QUILLORA_DESKTOP__?: boolean;
  }
}

export function readBridge(): BridgeInternals | null {
  if (typeof window === 'undefined') return null;
  return window.__QUILLORA_BRIDGE__ ?? null;
}

/** True when the page runs inside the desktop shell (either sign will do: the shell sets both). */
export function isDesktopRuntime(): boolean {
  if (typeof window === 'undefined') return false;
  return window.__QUILLORA_BRIDGE__ !== undefined || window.__QUILLORA_DESKTOP__ === true;
}

export function requireBridge(): BridgeInternals {
  const bridge = readBridge();
  if (bridge === null) {
    throw new Error('The desktop bridge is not available in this page.');
  }
  return bridge;
}
