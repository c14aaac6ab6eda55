import type { BridgeInternals } from '../bridge/internals';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * A stand-in for the shell's injected bridge that records every call and answers from `answer`;
 * `deliver` plays an event delivery to a registered handler.
 */
export function installRecordingBridge(answer: (call: RecordedCall) => Promise<unknown>) {
  const calls: RecordedCall[] = [];
  const callbacks = new Map<number, (record: unknown) => void>();
  let nextCallback = 1;
  const bridge: BridgeInternals = {
    invoke: (command, args) => {
      const call = { command, args };
      calls.push(call);
      return answer(call);
    },
    registerCallback: (callback) => {
      const id = nextCallback++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback: (id) => {
      callbacks.delete(id);
    },
    windowLabel: 'main',
  };
  window.__QUILLORA_BRIDGE__ = bridge;
  return {
    calls,
    callbacks,
    deliver: (record: unknown) => {
      for (const callback of callbacks.values()) callback(record);
    },
    uninstall: () => {
      delete window.__QUILLORA_BRIDGE__;
    },
  };
}
