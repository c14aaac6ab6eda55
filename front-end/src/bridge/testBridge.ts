import type { BridgeInternals } from './internals';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * A stand-in for the shell's injected bridge that records every call and answers from `answer`;
 * `deliver` plays an event delivery to every registered handler, `deliverTo` to one.
 */
export function recordingBridge(answer: (call: RecordedCall) => Promise<unknown>) {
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
  return {
    bridge,
    calls,
    callbacks,
    deliver: (record: unknown) => {
      for (const callback of callbacks.values()) callback(record);
    },
    deliverTo: (id: number, record: unknown) => callbacks.get(id)?.(record),
  };
}

/** The recording bridge installed as the page's own, with a way to take it out again. */
export function installRecordingBridge(answer: (call: RecordedCall) => Promise<unknown>) {
  const recording = recordingBridge(answer);
  window.__QUILLORA_BRIDGE__ = recording.bridge;
  return {
    ...recording,
    uninstall: () => {
      delete window.__QUILLORA_BRIDGE__;
    },
  };
}
