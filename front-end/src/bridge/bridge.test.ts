import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { getAppVersion } from './app';
import { listen } from './event';
import { isDesktopRuntime } from './internals';
import { invoke } from './invoke';
import { recordingBridge } from './testBridge';
import { setWindowFocus, showWindow } from './window';


beforeEach(() => {
  vi.stubGlobal('window', {});
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('isDesktopRuntime', () => {
  it('is false in a plain browser and true with either sign of the shell', () => {
    expect(isDesktopRuntime()).toBe(false);
    vi.stubGlobal('window', { __QUILLORA_DESKTOP__: true });
    expect(isDesktopRuntime()).toBe(true);
    vi.stubGlobal('window', { __QUILLORA_BRIDGE__: recordingBridge(() => Promise.resolve(null)).bridge });
    expect(isDesktopRuntime()).toBe(true);
  });
});

describe('invoke', () => {
  it('sends an empty argument object by default and resolves with the answer', async () => {
    const { bridge, calls } = recordingBridge(() => Promise.resolve({ status: 'locked' }));
    vi.stubGlobal('window', { __QUILLORA_BRIDGE__: bridge });
    await expect(invoke('get_vault_status')).resolves.toEqual({ status: 'locked' });
    expect(calls).toEqual([{ command: 'get_vault_status', args: {} }]);
  });

  it('rejects with the failure value itself, object or text', async () => {
    const failures: unknown[] = [{ code: 'VAULT_LOCKED', message: 'x' }, 'Command nope not found'];
    for (const failure of failures) {
      const { bridge } = recordingBridge(() => Promise.reject(failure));
      vi.stubGlobal('window', { __QUILLORA_BRIDGE__: bridge });
      await expect(invoke('nope')).rejects.toBe(failure);
    }
  });

  it('rejects without throwing when the page runs outside the shell', async () => {
    await expect(invoke('get_vault_status')).rejects.toThrow('The desktop bridge is not available in this page.');
  });
});

describe('listen', () => {
  it('subscribes for any source, delivers records and unsubscribes', async () => {
    const fake = recordingBridge(({ command }) => Promise.resolve(command === 'plugin:event|listen' ? 17 : null));
    vi.stubGlobal('window', { __QUILLORA_BRIDGE__: fake.bridge });
    const received: unknown[] = [];
    const unlisten = await listen<string>('quillora://vault-external-change', (record) => received.push(record.payload));

    expect(fake.calls[0]).toEqual({
      command: 'plugin:event|listen',
      args: { event: 'quillora://vault-external-change', target: { kind: 'Any' }, handler: 1 },
    });
    fake.deliverTo(1, { event: 'quillora://vault-external-change', id: 17, payload: 'oneDrive' });
    expect(received).toEqual(['oneDrive']);

    await unlisten();
    expect(fake.callbacks.size).toBe(0);
    expect(fake.calls[1]).toEqual({
      command: 'plugin:event|unlisten',
      args: { event: 'quillora://vault-external-change', eventId: 17 },
    });
  });

  it('drops its callback when the shell refuses the subscription', async () => {
    const fake = recordingBridge(() => Promise.reject('plugin:event|listen not allowed on window "other"'));
    vi.stubGlobal('window', { __QUILLORA_BRIDGE__: fake.bridge });
    await expect(listen('e', () => undefined)).rejects.toBe('plugin:event|listen not allowed on window "other"');
    expect(fake.callbacks.size).toBe(0);
  });
});

describe('app and window commands', () => {
  it('names the shell commands and the calling window', async () => {
    const fake = recordingBridge(({ command }) => Promise.resolve(command === 'plugin:app|version' ? '1.2.2' : null));
    vi.stubGlobal('window', { __QUILLORA_BRIDGE__: fake.bridge });
    await expect(getAppVersion()).resolves.toBe('1.2.2');
    await expect(showWindow()).resolves.toBeUndefined();
    await expect(setWindowFocus()).resolves.toBeUndefined();
    expect(fake.calls).toEqual([
      { command: 'plugin:app|version', args: {} },
      { command: 'plugin:window|show', args: { label: 'main' } },
      { command: 'plugin:window|set_focus', args: { label: 'main' } },
    ]);
  });
});
