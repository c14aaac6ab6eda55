import { requireBridge } from './internals';
import { invoke } from './invoke';

/** The label of the window the page runs in, as the bridge reports it. */
export function currentWindowLabel(): string {
  return requireBridge().windowLabel;
}

export function showWindow(label: string = currentWindowLabel()): Promise<void> {
  return invoke<null>('plugin:window|show', { label }).then(() => undefined);
}

export function setWindowFocus(label: string = currentWindowLabel()): Promise<void> {
  return invoke<null>('plugin:window|set_focus', { label }).then(() => undefined);
}
