import { requireBridge } from './internals';

export type InvokeArgs = Record<string, unknown>;

/**
 * Calls a command of the desktop shell. A command without input is sent with an empty argument
 * object; one with input with `{ request }`. Resolves with the answer's JSON value; rejects with
 * the failure value itself: the ErrorObject `{ code, message }` of the command, or a plain text
 * when the shell refuses the call before any handler runs.
 */
export function invoke<T = unknown>(command: string, args: InvokeArgs = {}): Promise<T> {
  let bridge;
  try {
    bridge = requireBridge();
  } catch (error) {
    return Promise.reject(error);
  }
  return bridge.invoke(command, args) as Promise<T>;
}
