import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { INACTIVITY_TIMEOUT_MS, useInactivityLock } from './useInactivityLock';

function fire(type: string) {
  window.dispatchEvent(new Event(type));
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('useInactivityLock', () => {
  it('counts from the moment it is armed and is not postponed by pointer movement', async () => {
    const onTimeout = vi.fn();
    renderHook(() => useInactivityLock({ enabled: true, onTimeout }));
    for (let second = 1; second < 300; second += 1) {
      await vi.advanceTimersByTimeAsync(1_000);
      fire('pointermove');
      fire('mousemove');
    }
    expect(onTimeout).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(onTimeout).toHaveBeenCalledOnce();
  });

  it.each(['keydown', 'pointerdown', 'touchstart', 'wheel'])('a %s at 299,000 ms starts the five minutes again', async (type) => {
    const onTimeout = vi.fn();
    renderHook(() => useInactivityLock({ enabled: true, onTimeout }));
    await vi.advanceTimersByTimeAsync(299_000);
    fire(type);
    await vi.advanceTimersByTimeAsync(INACTIVITY_TIMEOUT_MS - 1);
    expect(onTimeout).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(onTimeout).toHaveBeenCalledOnce();
  });

  it('starts no timer while the timeout call runs, and arms again after it', async () => {
    let finish: () => void = () => undefined;
    const onTimeout = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderHook(() => useInactivityLock({ enabled: true, onTimeout, timeoutMs: 1_000 }));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(onTimeout).toHaveBeenCalledOnce();
    fire('keydown');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(onTimeout).toHaveBeenCalledOnce();
    finish();
    await vi.advanceTimersByTimeAsync(0);
    fire('keydown');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(onTimeout).toHaveBeenCalledTimes(2);
  });

  it('counts again when it was armed anew while a timeout call ran', async () => {
    let finish: () => void = () => undefined;
    const onTimeout = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { rerender } = renderHook((enabled: boolean) => useInactivityLock({ enabled, onTimeout, timeoutMs: 1_000 }), {
      initialProps: true,
    });
    await vi.advanceTimersByTimeAsync(1_000);
    // The lock failed and the vault is still open: locking disarms, the open vault arms again.
    rerender(false);
    rerender(true);
    finish();
    await vi.advanceTimersByTimeAsync(999);
    expect(onTimeout).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(1);
    expect(onTimeout).toHaveBeenCalledTimes(2);
  });

  it('does nothing while disabled and stops listening when disarmed', async () => {
    const onTimeout = vi.fn();
    const add = vi.spyOn(window, 'addEventListener');
    const remove = vi.spyOn(window, 'removeEventListener');
    const { rerender, unmount } = renderHook((enabled: boolean) => useInactivityLock({ enabled, onTimeout }), {
      initialProps: false,
    });
    await vi.advanceTimersByTimeAsync(INACTIVITY_TIMEOUT_MS);
    expect(add).not.toHaveBeenCalled();

    rerender(true);
    expect(add.mock.calls.map(([type, , options]) => [type, options])).toEqual(
      ['keydown', 'pointerdown', 'touchstart', 'wheel'].map((type) => [type, { passive: true }]),
    );
    await vi.advanceTimersByTimeAsync(INACTIVITY_TIMEOUT_MS - 1);
    rerender(false);
    await vi.advanceTimersByTimeAsync(INACTIVITY_TIMEOUT_MS);
    expect(onTimeout).not.toHaveBeenCalled();
    expect(remove).toHaveBeenCalledTimes(4);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
