import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AppSettings, AppSettingsGateway, SpotlightGateway, SpotlightResult } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useAppSettingsStore } from '../shell';
import { SPOTLIGHT_FOCUS_DELAY_MS, SpotlightWindowRoot } from './SpotlightWindowRoot';

const item = (n: number, overrides: Partial<SpotlightResult> = {}): SpotlightResult => ({
  id: `id-${n}`,
  type: 'web',
  name: `Cuenta ${n}`,
  subtitle: `usuario${n}@example.com`,
  ...overrides,
});
const TWENTY = Array.from({ length: 20 }, (_, n) => item(n + 1));
const MIXED = [
  item(1, { name: 'GitHub', subtitle: 'ana · github.com' }),
  item(2, { type: 'bankCard', name: 'Visa', subtitle: '**** 4242' }),
  item(3, { type: 'secureNote', name: 'Códigos GIT', subtitle: 'Nota segura' }),
  item(4, { name: 'Correo', subtitle: 'ana@example.com' }),
];

function fakeGateway(listItems: () => Promise<SpotlightResult[]>) {
  const sent: string[] = [];
  let opened: () => void = () => undefined;
  const gateway = {
    listItems: vi.fn(listItems),
    copyPrimarySecret: vi.fn(async (id: string) => {
      sent.push(`copy ${id}`);
      return null;
    }),
    hide: vi.fn(async () => {
      sent.push('hide');
      return null;
    }),
    onOpen: vi.fn(async (handler: () => void) => {
      opened = handler;
      return () => {
        opened = () => undefined;
      };
    }),
  } satisfies SpotlightGateway;
  // `openNow` delivers the event inside a synchronous act, for a test that acts before its reads
  // answer; `fieldAsOpened` gives the field's text as the delivery returns, before React renders
  // what it queued (a key the window takes next comes after the delivery, not after that render).
  return {
    gateway,
    sent,
    open: () => act(async () => opened()),
    openNow: () => act(() => opened()),
    fieldAsOpened: () => {
      let field = '';
      act(() => {
        opened();
        field = input().value;
      });
      return field;
    },
  };
}

function fakeSettings(settings: AppSettings | null = { language: 'es', theme: 'dark' }): AppSettingsGateway {
  return {
    getSettings: vi.fn(() => (settings === null ? Promise.reject(new Error('unreadable')) : Promise.resolve(settings))),
    setLanguage: vi.fn(),
    setTheme: vi.fn(),
  };
}

async function mount(items: SpotlightResult[] | (() => Promise<SpotlightResult[]>), settings = fakeSettings()) {
  const fake = fakeGateway(typeof items === 'function' ? items : () => Promise.resolve(items));
  render(<SpotlightWindowRoot gateway={fake.gateway} settingsGateway={settings} />);
  // The doubles answer at once: the mount's refresh ends within a few turns of the microtask queue.
  await act(async () => undefined);
  await act(async () => undefined);
  expect(fake.gateway.listItems).toHaveBeenCalled();
  return fake;
}

const input = () => screen.getByPlaceholderText(/Buscar en Quillora|Search Quillora/) as HTMLInputElement;
const rowButtons = () => screen.queryAllByRole('button');
const rowNames = () => rowButtons().map((row) => row.querySelector('span.block')?.textContent);
const highlighted = () => rowButtons().findIndex((row) => row.dataset.highlighted === 'true');
const press = (key: string) => fireEvent.keyDown(input(), { key });
// The window hidden or shown again, as the page hears it.
const setHidden = (hidden: boolean) => {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  act(() => {
    document.dispatchEvent(new Event('visibilitychange'));
  });
};
const hideWindow = () => setHidden(true);
const showWindow = () => setHidden(false);

beforeEach(() => {
  setLanguageSilently('es');
  useAppSettingsStore.setState({ settings: { language: 'es', theme: 'dark' }, resolvedTheme: 'dark' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  Reflect.deleteProperty(document, 'hidden');
});

describe('SpotlightWindowRoot', () => {
  it.each<{ case: string; items: SpotlightResult[]; query: string; keys: string[]; rows: string[]; highlight: number; sent: string[] }>([
    { case: '20 items and no query show the first 8 in order', items: TWENTY, query: '', keys: [], rows: TWENTY.slice(0, 8).map((i) => i.name), highlight: 0, sent: [] },
    { case: 'a query of blanks reads as none', items: TWENTY, query: '   ', keys: [], rows: TWENTY.slice(0, 8).map((i) => i.name), highlight: 0, sent: [] },
    { case: 'letter case does not matter', items: MIXED, query: 'git', keys: [], rows: ['GitHub', 'Códigos GIT'], highlight: 0, sent: [] },
    { case: 'a query across name and subtitle matches', items: MIXED, query: 'hub ana', keys: [], rows: ['GitHub'], highlight: 0, sent: [] },
    { case: 'more than 8 matches show 8', items: TWENTY, query: 'cuenta 1', keys: [], rows: ['Cuenta 1', ...[10, 11, 12, 13, 14, 15, 16].map((n) => `Cuenta ${n}`)], highlight: 0, sent: [] },
    { case: 'ArrowDown past the last row stays on it', items: MIXED, query: 'git', keys: ['ArrowDown', 'ArrowDown', 'ArrowDown'], rows: ['GitHub', 'Códigos GIT'], highlight: 1, sent: [] },
    { case: 'ArrowUp on the first row stays on it', items: MIXED, query: '', keys: ['ArrowUp'], rows: ['GitHub', 'Visa', 'Códigos GIT', 'Correo'], highlight: 0, sent: [] },
    { case: 'Enter copies the highlighted row, then hides', items: MIXED, query: '', keys: ['ArrowDown', 'ArrowDown', 'ArrowUp', 'Enter'], rows: ['GitHub', 'Visa', 'Códigos GIT', 'Correo'], highlight: 0, sent: ['copy id-2', 'hide'] },
    { case: 'Enter with no row does nothing', items: MIXED, query: 'zzz', keys: ['Enter'], rows: [], highlight: -1, sent: [] },
    { case: 'Escape hides and empties the query', items: MIXED, query: 'visa', keys: ['Escape'], rows: ['GitHub', 'Visa', 'Códigos GIT', 'Correo'], highlight: 0, sent: ['hide'] },
  ])('$case', async ({ items, query, keys, rows, highlight, sent }) => {
    const fake = await mount(items);
    fireEvent.change(input(), { target: { value: query } });
    for (const key of keys) press(key);
    await act(async () => undefined);
    expect(rowNames()).toEqual(rows);
    expect(highlighted()).toBe(highlight);
    expect(fake.sent).toEqual(sent);
  });

  it('typing that shrinks the list returns the highlight to the first row; a pointer on a row highlights it and a click copies it', async () => {
    const fake = await mount(MIXED);
    press('ArrowDown');
    press('ArrowDown');
    expect(highlighted()).toBe(2);
    fireEvent.change(input(), { target: { value: 'g' } });
    expect(highlighted()).toBe(0);
    fireEvent.mouseEnter(rowButtons()[1]!);
    expect(highlighted()).toBe(1);
    fireEvent.click(rowButtons()[1]!);
    await waitFor(() => expect(fake.sent).toEqual(['copy id-3', 'hide']));
  });

  it.each([
    ['the copy fails', 'copyPrimarySecret'],
    ['the hide after the copy fails', 'hide'],
  ] as const)('when %s the error shows above the rows and the window stays', async (_case, failing) => {
    const fake = await mount(MIXED);
    fake.gateway[failing].mockRejectedValueOnce({ code: 'CLIPBOARD_FAILURE', message: 'x' });
    press('Enter');
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'No fue posible copiar el secreto principal.');
    expect(rowNames()).toEqual(['GitHub', 'Visa', 'Códigos GIT', 'Correo']);
    const alert = screen.getByRole('alert');
    expect(alert.compareDocumentPosition(rowButtons()[0]!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(fake.gateway.hide).toHaveBeenCalledTimes(failing === 'hide' ? 1 : 0);
  });

  it('a failed hide on Escape says nothing', async () => {
    const fake = await mount(MIXED);
    fake.gateway.hide.mockRejectedValueOnce({ code: 'WINDOW_PROTECTION_FAILURE', message: 'x' });
    press('Escape');
    await act(async () => undefined);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['a locked vault', () => Promise.reject({ code: 'VAULT_LOCKED', message: 'x' }), 'Desbloquea Quillora para usar la búsqueda rápida.'],
    ['an empty vault', () => Promise.resolve([]), 'Sin resultados.'],
  ])('%s shows its text and no row', async (_case, listItems, text) => {
    await mount(listItems);
    expect(screen.getByText(text)).toBeTruthy();
    expect(rowButtons()).toHaveLength(0);
  });

  it('each opening focuses the input at once, re-reads the preferences and the items, and keeps what is typed meanwhile', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const settings = fakeSettings();
    let items = MIXED;
    const fake = await mount(() => Promise.resolve(items), settings);
    act(() => vi.advanceTimersByTime(SPOTLIGHT_FOCUS_DELAY_MS));
    hideWindow();
    let answerSettings: (settings: AppSettings) => void = () => undefined;
    vi.mocked(settings.getSettings).mockImplementationOnce(() => new Promise((resolve) => (answerSettings = resolve)));
    items = MIXED.slice(0, 2);
    input().blur();
    showWindow();
    fake.openNow();
    expect(document.activeElement).toBe(input());
    // Typed as the shortcut was pressed, before the opening's reads are answered.
    fireEvent.change(input(), { target: { value: 'gi' } });
    await act(async () => answerSettings({ language: 'en', theme: 'light' }));
    await act(async () => undefined);
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(useAppSettingsStore.getState()).toMatchObject({ settings: { language: 'en', theme: 'light' }, resolvedTheme: 'light' });
    expect(input().placeholder).toBe('Search Quillora…');
    expect(input().value).toBe('gi');
    expect(rowNames()).toEqual(['GitHub']);
    expect(highlighted()).toBe(0);
  });

  it('a press while the window is still shown starts a new search: the field is empty as the event arrives, and keeps what is typed next', async () => {
    const fake = await mount(MIXED);
    fireEvent.change(input(), { target: { value: 'correo' } });
    press('ArrowDown');
    expect(rowNames()).toEqual(['Correo']);
    // The person clicked into another program, quick search stayed on top, and the shortcut is
    // pressed again.
    expect(fake.fieldAsOpened()).toBe('');
    fireEvent.change(input(), { target: { value: 'gi' } });
    await act(async () => undefined);
    expect(input().value).toBe('gi');
    expect(rowNames()).toEqual(['GitHub', 'Códigos GIT']);
    expect(highlighted()).toBe(0);
  });

  it('hidden however it goes, the window keeps nothing: no rows, no query, no text, until its next list', async () => {
    let answer: (items: SpotlightResult[]) => void = () => undefined;
    const fake = await mount(MIXED);
    fireEvent.change(input(), { target: { value: 'c' } });
    press('ArrowDown');
    fake.gateway.copyPrimarySecret.mockRejectedValueOnce({ code: 'CLIPBOARD_FAILURE', message: 'x' });
    press('Enter');
    await screen.findByRole('alert');
    hideWindow();
    expect(rowButtons()).toHaveLength(0);
    expect(input().value).toBe('');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByText('Sin resultados.')).toBeNull();
    expect(document.activeElement).toBe(input());
    // The next opening shows nothing of the list until its own read answers.
    showWindow();
    fake.gateway.listItems.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await fake.open();
    expect(rowButtons()).toHaveLength(0);
    expect(screen.queryByText('Sin resultados.')).toBeNull();
    await act(async () => answer(MIXED.slice(0, 1)));
    expect(rowNames()).toEqual(['GitHub']);
  });

  it('preferences that cannot be read leave those in force, and the list still reloads', async () => {
    const fake = await mount(MIXED, fakeSettings(null));
    expect(fake.gateway.listItems).toHaveBeenCalled();
    expect(useAppSettingsStore.getState().settings).toEqual({ language: 'es', theme: 'dark' });
    expect(rowNames()).toHaveLength(4);
  });

  it('a list that arrives shorter than the highlighted index moves the highlight to its last row; a good list clears an earlier error', async () => {
    let answer: (items: SpotlightResult[]) => void = () => undefined;
    const fake = await mount(MIXED);
    fake.gateway.copyPrimarySecret.mockRejectedValueOnce({ code: 'CLIPBOARD_FAILURE', message: 'x' });
    press('Enter');
    await screen.findByRole('alert');
    // The user moves down the rows still shown while the opening's list is on its way.
    fake.gateway.listItems.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await fake.open();
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown']) press(key);
    expect(highlighted()).toBe(3);
    await act(async () => answer(MIXED.slice(0, 2)));
    expect(rowNames()).toEqual(['GitHub', 'Visa']);
    expect(highlighted()).toBe(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
