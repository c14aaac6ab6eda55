import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { type ReactNode, useRef, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { appSettingsGateway, type AppSettings } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useAppSettingsStore } from './appSettingsStore';
import { bootstrapAppSettings } from './bootstrap';
import { DirectionMarkedText, withDirectionMarks } from './DirectionMarkedText';
import { useFeedbackStore } from './feedbackStore';
import { installColorScheme } from './testMedia';
import { applyThemePreference } from './theme';
import { Toast, TOAST_DURATION_MS } from './Toast';
import { useAppSettings } from './useAppSettings';
import { useFocusContainment } from './useFocusContainment';
import { BootSplash, LogoImage } from './visuals';

const html = document.documentElement;

function resetPage() {
  applyThemePreference('dark');
  setLanguageSilently('es');
  useAppSettingsStore.setState({ settings: { language: 'es', theme: 'dark' }, resolvedTheme: 'dark' });
  useFeedbackStore.setState({ feedback: null });
  html.dataset.appBootstrap = 'pending';
}

beforeEach(resetPage);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('applyThemePreference', () => {
  it('follows the system scheme live while the preference is system, and only then', () => {
    const scheme = installColorScheme('light');
    const resolved: string[] = [];
    expect(applyThemePreference('system', (theme) => resolved.push(theme))).toBe('light');
    expect(html.dataset.theme).toBe('light');
    scheme.set('dark');
    expect(html.dataset.theme).toBe('dark');
    expect(resolved).toEqual(['light', 'dark']);

    expect(applyThemePreference('light')).toBe('light');
    expect(scheme.listeners.size).toBe(0);
    scheme.set('dark');
    expect(html.dataset.theme).toBe('light');
    expect(resolved).toEqual(['light', 'dark']);
  });

  it('keeps at most one system listener', () => {
    const scheme = installColorScheme('dark');
    applyThemePreference('system');
    applyThemePreference('system');
    expect(scheme.listeners.size).toBe(1);
  });
});

describe('bootstrapAppSettings', () => {
  it('applies the stored language and theme, then marks the page ready', async () => {
    const scheme = installColorScheme('light');
    vi.spyOn(appSettingsGateway, 'getSettings').mockResolvedValue({ language: 'en', theme: 'system' });
    await expect(bootstrapAppSettings()).resolves.toEqual({ language: 'en', theme: 'system' });
    expect(html.lang).toBe('en');
    expect(html.dataset.theme).toBe('light');
    expect(html.dataset.appBootstrap).toBe('ready');
    expect(useAppSettingsStore.getState()).toMatchObject({ settings: { language: 'en', theme: 'system' }, resolvedTheme: 'light' });
    // Later changes of the system scheme reach the store without any command.
    scheme.set('dark');
    expect(useAppSettingsStore.getState().resolvedTheme).toBe('dark');
  });

  it('keeps the defaults when the read fails and says so once', async () => {
    const failure = { code: 'BACKEND_TASK_FAILED', message: 'x' };
    vi.spyOn(appSettingsGateway, 'getSettings').mockRejectedValue(failure);
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    html.dataset.theme = 'light';
    html.lang = 'en';
    await expect(bootstrapAppSettings()).resolves.toEqual({ language: 'es', theme: 'dark' });
    expect(log).toHaveBeenCalledExactlyOnceWith('Quillora AppSettings bootstrap failed; using defaults.', failure);
    expect(html.lang).toBe('es');
    expect(html.dataset.theme).toBe('dark');
    expect(html.dataset.appBootstrap).toBe('ready');
  });
});

describe('useAppSettings', () => {
  const answer = (settings: AppSettings) => Promise.resolve(settings);

  it('does nothing for the value already in force', async () => {
    const setLanguage = vi.spyOn(appSettingsGateway, 'setLanguage');
    const setTheme = vi.spyOn(appSettingsGateway, 'setTheme');
    const { result } = renderHook(() => useAppSettings());
    await expect(result.current.setLanguage('es')).resolves.toEqual({ language: 'es', theme: 'dark' });
    await expect(result.current.setTheme('dark')).resolves.toEqual({ language: 'es', theme: 'dark' });
    expect(setLanguage).not.toHaveBeenCalled();
    expect(setTheme).not.toHaveBeenCalled();
    expect(useFeedbackStore.getState().feedback).toBeNull();
  });

  it('applies the language before the answer and keeps the answer, with the message in the new language', async () => {
    let seenWhileSaving: string | undefined;
    vi.spyOn(appSettingsGateway, 'setLanguage').mockImplementation(() => {
      seenWhileSaving = html.lang;
      return answer({ language: 'en', theme: 'light' });
    });
    const { result } = renderHook(() => useAppSettings());
    await act(() => result.current.setLanguage('en'));
    expect(seenWhileSaving).toBe('en');
    expect(useAppSettingsStore.getState().settings).toEqual({ language: 'en', theme: 'light' });
    expect(useFeedbackStore.getState().feedback).toMatchObject({ tone: 'success', message: 'Language updated.' });
  });

  it('rolls a failed language save back, with the error in the restored language', async () => {
    const failure = { code: 'STORAGE_FAILURE', message: 'x' };
    vi.spyOn(appSettingsGateway, 'setLanguage').mockRejectedValue(failure);
    const { result } = renderHook(() => useAppSettings());
    let rejection: unknown;
    await act(() => result.current.setLanguage('en').catch((error: unknown) => void (rejection = error)));
    expect(rejection).toBe(failure);
    expect(html.lang).toBe('es');
    expect(useAppSettingsStore.getState().settings).toEqual({ language: 'es', theme: 'dark' });
    expect(useFeedbackStore.getState().feedback).toMatchObject({
      tone: 'error',
      message: 'No fue posible guardar las preferencias de la aplicación. Se restauró la configuración anterior.',
    });
  });

  it('rolls a failed theme save back to the previous theme', async () => {
    vi.spyOn(appSettingsGateway, 'setTheme').mockImplementation(() => {
      expect(html.dataset.theme).toBe('light');
      return Promise.reject(new Error('down'));
    });
    const { result } = renderHook(() => useAppSettings());
    await act(() => result.current.setTheme('light').catch(() => undefined));
    expect(html.dataset.theme).toBe('dark');
    expect(useAppSettingsStore.getState()).toMatchObject({ settings: { theme: 'dark' }, resolvedTheme: 'dark' });
    expect(useFeedbackStore.getState().feedback?.tone).toBe('error');
  });

  it('keeps the theme answered by the back end, not the one asked for', async () => {
    vi.spyOn(appSettingsGateway, 'setTheme').mockReturnValue(answer({ language: 'es', theme: 'light' }));
    installColorScheme('dark');
    const { result } = renderHook(() => useAppSettings());
    await act(() => result.current.setTheme('system'));
    expect(html.dataset.theme).toBe('light');
    expect(result.current.resolvedTheme).toBe('light');
    expect(useFeedbackStore.getState().feedback).toMatchObject({ tone: 'success', message: 'Tema actualizado.' });
  });
});

describe('Toast', () => {
  it('shows a message for 3,500 ms, restarted in full by a newer one', () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    const { rerender } = render(<Toast feedback={{ tone: 'success', message: 'Uno', id: 1 }} onDismiss={onDismiss} />);
    expect(screen.getByRole('status').textContent).toBe('Uno');
    vi.advanceTimersByTime(3000);
    rerender(<Toast feedback={{ tone: 'error', message: 'Dos', id: 2 }} onDismiss={() => onDismiss()} />);
    vi.advanceTimersByTime(3499);
    expect(onDismiss).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onDismiss).toHaveBeenCalledOnce();
    expect(screen.getByRole('status').className).toContain('bg-red-950/90');
  });

  // A kept backup's file name: in the monospace face, inside a box whose long words break.
  it.each([
    ['the piece it names', 'Kept in the backup vault-backup-x.quillora in the backups folder.', 'vault-backup-x.quillora', ['vault-backup-x.quillora']],
    ['no piece', 'Vault updated', undefined, []],
    ['a piece the message does not hold', 'Vault updated', 'vault-backup-x.quillora', []],
  ])('draws %s of a message apart, and the whole message as it is', (_case, message, verbatim, apart) => {
    render(<Toast feedback={{ tone: 'warning', message, id: 1, ...(verbatim === undefined ? {} : { verbatim }) }} onDismiss={vi.fn()} />);
    const status = screen.getByRole('status');
    expect(status.textContent).toBe(message);
    expect(status.className).toContain('wrap-anywhere');
    expect([...status.querySelectorAll('.font-mono')].map((piece) => piece.textContent)).toEqual(apart);
  });

  // The one slot as the workspace draws it: the store's message, dismissed into the store.
  function Slot() {
    const feedback = useFeedbackStore((state) => state.feedback);
    const dismissFeedback = useFeedbackStore((state) => state.dismissFeedback);
    return <Toast feedback={feedback} onDismiss={dismissFeedback} />;
  }
  const KEPT_IN = 'vault-backup-20261211T120000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
  const KEPT = { tone: 'warning', message: `Kept in the backup ${KEPT_IN} in the backups folder.`, verbatim: KEPT_IN } as const;
  const CLOSE = { es: 'Cerrar mensaje', en: 'Close message' } as const;

  // A message that names a file is there to be read and copied: it outlives the toast's time and
  // goes when its close button is pressed. Any other keeps its time and has no button.
  it.each([
    ['es', 'a message that names a file', KEPT, true],
    ['en', 'a message that names a file', KEPT, true],
    ['es', 'an ordinary message', { tone: 'warning', message: 'Bóveda actualizada' }, false],
  ] as const)('in %s, %s stays past the toast\'s time: %s', (language, _case, shown, lasting) => {
    vi.useFakeTimers();
    setLanguageSilently(language);
    render(<Slot />);
    act(() => useFeedbackStore.getState().showFeedback(shown));
    const close = screen.queryByRole('button', { name: CLOSE[language] });
    expect(close !== null).toBe(lasting);
    act(() => vi.advanceTimersByTime(10 * TOAST_DURATION_MS));
    expect(screen.queryByRole('status')?.textContent ?? null).toBe(lasting ? shown.message : null);
    if (close === null) return;
    fireEvent.click(close);
    expect(screen.queryByRole('status')).toBeNull();
    expect(useFeedbackStore.getState().feedback).toBeNull();
  });

  // A copy's or a save's word shows over a lasting message for its own time, and the lasting one
  // comes back after it; a newer lasting one replaces it, and the end of a session empties the slot.
  it('shows a passing message over a lasting one, which comes back once it goes', () => {
    vi.useFakeTimers();
    render(<Slot />);
    const { showFeedback, clearFeedback } = useFeedbackStore.getState();
    const said = () => screen.queryByRole('status')?.textContent ?? null;
    act(() => showFeedback(KEPT));
    act(() => vi.advanceTimersByTime(TOAST_DURATION_MS));
    act(() => showFeedback({ tone: 'success', message: 'Copiado' }));
    act(() => vi.advanceTimersByTime(TOAST_DURATION_MS - 1));
    act(() => showFeedback({ tone: 'error', message: 'No se copió' }));
    expect(said()).toBe('No se copió');
    act(() => vi.advanceTimersByTime(TOAST_DURATION_MS));
    expect(said()).toBe(KEPT.message);

    const newer = { ...KEPT, message: `Also kept in ${KEPT_IN}.` };
    act(() => showFeedback(newer));
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar mensaje' }));
    expect(said()).toBeNull();

    act(() => showFeedback(KEPT));
    act(() => showFeedback({ tone: 'success', message: 'Copiado' }));
    act(() => clearFeedback());
    act(() => vi.advanceTimersByTime(TOAST_DURATION_MS));
    expect(said()).toBeNull();
  });

  it('renders nothing without a message and cancels its timer when the message goes', () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    const { container, rerender } = render(<Toast feedback={{ tone: 'warning', message: 'x', id: 1 }} onDismiss={onDismiss} />);
    rerender(<Toast feedback={null} onDismiss={onDismiss} />);
    expect(container.innerHTML).toBe('');
    vi.advanceTimersByTime(10_000);
    expect(onDismiss).not.toHaveBeenCalled();
  });
});

describe('the focus of a modal panel', () => {
  function Panel({ children }: { children: ReactNode }) {
    const panel = useRef<HTMLDivElement>(null);
    useFocusContainment(panel);
    return (
      <div ref={panel} role="dialog">
        {children}
      </div>
    );
  }

  beforeEach(() => {
    // jsdom lays nothing out: here everything is drawn but what a `hidden` class hides.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockImplementation(function (this: HTMLElement) {
      return (this.closest('.hidden') === null ? [new DOMRect()] : []) as unknown as DOMRectList;
    });
  });

  const focused = () => {
    const active = document.activeElement;
    if (active === null || active === document.body) return null;
    return active.getAttribute('aria-label') ?? active.textContent;
  };

  it.each<[string, KeyboardEventInit, string, string]>([
    ['Shift+Tab as WebKitGTK reports it, from the first control, to the last', { key: 'Unidentified', code: 'Tab', shiftKey: true }, '×', 'Guardar'],
    ['Shift+Tab as Chromium reports it, from the first control, to the last', { key: 'Tab', code: 'Tab', shiftKey: true }, '×', 'Guardar'],
    ['Tab from the last control to the first', { key: 'Tab', code: 'Tab' }, 'Guardar', '×'],
    ['Shift+Tab as WebKitGTK reports it, from behind the backdrop, into the panel', { key: 'Unidentified', code: 'Tab', shiftKey: true }, 'Copiar nota', 'Guardar'],
  ])('%s', (_case, keys, from, to) => {
    render(
      <>
        <button type="button">Copiar nota</button>
        <Panel>
          <button type="button" data-dialog-close="">
            ×
          </button>
          <input aria-label="Nombre" />
          <button type="button" className="hidden">
            Oculto
          </button>
          <button type="button" disabled>
            Desactivado
          </button>
          <button type="button">Guardar</button>
        </Panel>
      </>,
    );
    const start = screen.getAllByRole('button', { hidden: true }).find((button) => button.textContent === from) as HTMLElement;
    start.focus();
    fireEvent.keyDown(start, keys);
    expect(focused()).toBe(to);
  });

  it.each<[string, ReactNode, string]>([
    [
      'its first field, past the controls before it',
      <>
        <button type="button" data-dialog-close="">
          ×
        </button>
        <button type="button">Subir foto</button>
        <input type="file" className="hidden" aria-label="Archivo" />
        <input aria-label="Nombre" />
      </>,
      'Nombre',
    ],
    [
      'its first control other than the close mark, without a field',
      <>
        <button type="button" data-dialog-close="">
          ×
        </button>
        <button type="button">Cancelar</button>
        <button type="button">Eliminar</button>
      </>,
      'Cancelar',
    ],
    [
      'the close mark when there is nothing else',
      <button type="button" data-dialog-close="">
        ×
      </button>,
      '×',
    ],
    [
      'the field it focused itself, left where it is',
      <>
        <input aria-label="Primero" />
        <input aria-label="Contraseña" autoFocus />
      </>,
      'Contraseña',
    ],
  ])('on opening, the focus moves to %s', (_case, content, expected) => {
    vi.useFakeTimers();
    render(<Panel>{content}</Panel>);
    act(() => vi.advanceTimersByTime(0));
    expect(focused()).toBe(expected);
  });

  // A page of one card with its menu, a settings button, and two dialogs, the second opened from
  // inside the first as the export dialog is from the settings.
  function Page() {
    const [menuOpen, setMenuOpen] = useState(false);
    const [cardShown, setCardShown] = useState(true);
    const [open, setOpen] = useState<'settings' | 'export' | null>(null);
    return (
      <main tabIndex={-1} aria-label="Contenido">
        {cardShown && (
          <article>
            <button type="button" id="menu-button" onClick={() => setMenuOpen(true)}>
              Más opciones
            </button>
            {menuOpen && (
              <div role="menu" data-popup-trigger="menu-button">
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setMenuOpen(false);
                    setOpen('settings');
                  }}
                >
                  Editar
                </button>
              </div>
            )}
          </article>
        )}
        <button type="button" onClick={() => setOpen('settings')}>
          Ajustes
        </button>
        {open === 'settings' && (
          <Panel>
            <button type="button" onClick={() => setOpen(null)}>
              Cerrar
            </button>
            <button type="button" onClick={() => setOpen('export')}>
              Exportar
            </button>
            <button
              type="button"
              onClick={() => {
                setCardShown(false);
                setOpen(null);
              }}
            >
              Eliminar
            </button>
          </Panel>
        )}
        {open === 'export' && (
          <Panel>
            <button type="button" onClick={() => setOpen(null)}>
              Cerrar
            </button>
          </Panel>
        )}
      </main>
    );
  }

  it.each<[string, string[], string]>([
    ['the control that opened it', ['Ajustes', 'Cerrar'], 'Ajustes'],
    ['the button of the menu whose item opened it', ['Más opciones', 'Editar', 'Cerrar'], 'Más opciones'],
    ['the main region, when what opened it is gone', ['Más opciones', 'Editar', 'Eliminar'], 'Contenido'],
    ['the opener of the dialog it took the place of', ['Ajustes', 'Exportar', 'Cerrar'], 'Ajustes'],
  ])('on closing, the focus goes back to %s', async (_case, presses, expected) => {
    const user = userEvent.setup();
    render(<Page />);
    for (const name of presses) await user.click(screen.getByText(name));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focused()).toBe(expected);
  });
});

describe('the direction controls inside a value', () => {
  const EVERY_CONTROL = ['\u202A', '\u202B', '\u202C', '\u202D', '\u202E', '\u2066', '\u2067', '\u2068', '\u2069', '\u200E', '\u200F', '\u061C'];

  it.each<[string, string, string]>([
    ['an address turned around', 'https://ejemplo.com/\u202Etxt.exe', 'https://ejemplo.com/⟨U+202E⟩txt.exe'],
    ['a user name turned around', 'ana\u202Emoc.olpmeje@', 'ana⟨U+202E⟩moc.olpmeje@'],
    ['an embedding closed by its pop', '\u202Bexe\u202C.txt', '⟨U+202B⟩exe⟨U+202C⟩.txt'],
    ['two controls side by side', 'a\u2067\u200Fb', 'a⟨U+2067⟩⟨U+200F⟩b'],
    ['every control', EVERY_CONTROL.join('-'), '⟨U+202A⟩-⟨U+202B⟩-⟨U+202C⟩-⟨U+202D⟩-⟨U+202E⟩-⟨U+2066⟩-⟨U+2067⟩-⟨U+2068⟩-⟨U+2069⟩-⟨U+200E⟩-⟨U+200F⟩-⟨U+061C⟩'],
    ['right-to-left letters, which need no control', 'שלום.com', 'שלום.com'],
    ['a joiner, which turns nothing', 'a\u200Db', 'a\u200Db'],
  ])('%s shows as "%s"', (_case, value, shown) => {
    const { container } = render(
      <p dir="auto">
        <DirectionMarkedText text={value} />
      </p>,
    );
    expect(container.textContent).toBe(shown);
    expect(withDirectionMarks(value)).toBe(shown);
    // Each mark is set apart, left to right, in the muted colour; the text between stays plain.
    for (const mark of container.querySelectorAll('span')) {
      expect([mark.textContent?.match(/^⟨U\+[0-9A-F]{4}⟩$/) !== null, mark.dir, mark.className]).toEqual([true, 'ltr', 'text-text-muted']);
    }
    expect(container.querySelectorAll('span')).toHaveLength(shown.split('⟨').length - 1);
  });
});

describe('shared pieces', () => {
  it('BootSplash shows the boot text of the current language, or the given message', () => {
    setLanguageSilently('en');
    const { rerender } = render(<BootSplash />);
    expect(screen.getByText('Checking the secure vault state…')).toBeTruthy();
    expect(screen.getByText('Quillora')).toBeTruthy();
    rerender(<BootSplash message="Un momento" />);
    expect(screen.getByText('Un momento')).toBeTruthy();
  });

  it('LogoImage draws the icon at its size and adds the given style', () => {
    render(<LogoImage size={40} style={{ opacity: 0.5 }} className="x" />);
    const image = screen.getByAltText('Lock') as HTMLImageElement;
    expect(image.getAttribute('src')).toBe('/images/icon.png');
    expect([image.width, image.height, image.className]).toEqual([40, 40, 'x']);
    expect(image.style.objectFit).toBe('contain');
    expect(image.style.opacity).toBe('0.5');
  });
});
