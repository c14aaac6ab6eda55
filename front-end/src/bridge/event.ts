import { requireBridge } from './internals';
import { invoke } from './invoke';

export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T> = (record: EventRecord<T>) => void;
export type UnlistenFn = () => Promise<void>;

/** Asks the shell to stop delivering `eventId`; the page's own handler is dropped by the caller. */
export function unlisten(event: string, eventId: number): Promise<void> {
  return invoke<null>('plugin:event|unlisten', { event, eventId }).then(() => undefined);
}

/**
 * Subscribes to a back-end event from any source. Resolves, once the shell has registered the
 * subscription, with the function that ends it.
 */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const bridge = requireBridge();
  const callbackId = bridge.registerCallback((record) => handler(record as EventRecord<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    });
  } catch (error) {
    bridge.unregisterCallback(callbackId);
    throw error;
  }
  return () => {
    bridge.unregisterCallback(callbackId);
    return unlisten(event, eventId);
  };
}
