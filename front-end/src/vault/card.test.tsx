import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, type Mock, vi } from 'vitest';

import type { CredentialSummary } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { type CredentialCardHandlers, CredentialCard, REVEAL_TIMEOUT_MS } from './CredentialCard';
import { bankCard, fakeCardHandlers, secureNote, webCredential } from './testFixtures';

type Handlers = ReturnType<typeof fakeCardHandlers>;

function handlers(overrides: Partial<Record<keyof CredentialCardHandlers, Mock>> = {}): Handlers {
  return { ...fakeCardHandlers(), ...overrides } as Handlers;
}

/** Lets the answers of resolved mocks reach the card. */
const settle = () => act(async () => undefined);
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

function renderCard(credential: CredentialSummary, handlerSet = handlers()) {
  const view = render(<CredentialCard credential={credential} {...handlerSet} />);
  return { ...view, handlers: handlerSet, card: within(screen.getByRole('article', { name: credential.name })) };
}

beforeEach(() => {
  setLanguageSilently('es');
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('web layout', () => {
  it('a cut user name takes the keyboard focus, and keeps it while it shows itself whole', () => {
    // jsdom lays nothing out: the widths and the resize notices are the test's.
    let fullWidth = 300;
    vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(() => fullWidth);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(100);
    const resized: (() => void)[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(notice: () => void) {
          resized.push(notice);
        }
        observe() {}
        disconnect() {}
      },
    );
    const notifyResize = () => act(() => resized.forEach((notice) => notice()));
    try {
      const { card } = renderCard(webCredential({ username: 'ana\u202Emoc.olpmeje@' }));
      const username = card.getByText('moc.olpmeje@', { exact: false });
      expect([username.tabIndex, username.getAttribute('title')]).toEqual([0, 'ana⟨U+202E⟩moc.olpmeje@']);

      // Focused, it wraps and fits: it stays in the tab order and keeps the focus.
      act(() => username.focus());
      fullWidth = 100;
      notifyResize();
      expect([username.getAttribute('tabindex'), document.activeElement]).toEqual(['0', username]);

      // Left, it is measured again: one that fits takes no place in the tab order.
      act(() => username.blur());
      notifyResize();
      expect(username.getAttribute('tabindex')).toBeNull();
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it('a revealed password hides after 15,000 ms, and a hide and new reveal starts a full new time', async () => {
    const { card } = renderCard(webCredential());
    const value = () => card.getByTestId('password-value').textContent;
    expect(value()).toBe('••••••••••');

    fireEvent.click(card.getByRole('button', { name: 'Revelar' }));
    await settle();
    expect(value()).toBe('s3cret-pass');
    await advance(REVEAL_TIMEOUT_MS - 1);
    expect(value()).toBe('s3cret-pass');
    await advance(1);
    expect(value()).toBe('••••••••••');

    fireEvent.click(card.getByRole('button', { name: 'Revelar' }));
    await settle();
    await advance(10_000);
    fireEvent.click(card.getByRole('button', { name: 'Revelar' }));
    expect(value()).toBe('••••••••••');
    fireEvent.click(card.getByRole('button', { name: 'Revelar' }));
    await settle();
    await advance(REVEAL_TIMEOUT_MS - 1);
    expect(value()).toBe('s3cret-pass');
    await advance(1);
    expect(value()).toBe('••••••••••');
  });

  it('shows "Sin usuario" and "Sin descripción" for empty fields and still offers the copy', async () => {
    const failing = handlers({ onCopyUsername: vi.fn().mockRejectedValue({ code: 'CLIPBOARD_FAILURE' }) });
    const { card } = renderCard(webCredential({ username: '', description: '' }), failing);
    expect(card.getByText('Sin usuario')).toBeTruthy();
    expect(card.getByText('Sin descripción')).toBeTruthy();
    // A refused copy leaves the card as it was; nothing reaches the console unhandled.
    fireEvent.click(card.getAllByRole('button', { name: 'Copiar' })[0] as HTMLElement);
    await settle();
    expect(failing.onCopyUsername).toHaveBeenCalledWith(webCredential().id);
  });

  it('never touches the window protection', async () => {
    const { card, handlers: set } = renderCard(webCredential());
    fireEvent.click(card.getByRole('button', { name: 'Revelar' }));
    await settle();
    expect(set.onSetWindowProtection).not.toHaveBeenCalled();
  });
});

describe('bank-card layout', () => {
  const revealButton = (card: ReturnType<typeof renderCard>['card'], index: number) =>
    card.getAllByRole('button', { name: 'Revelar' })[index] as HTMLElement;

  it('a PIN shown 10 s after the CVV keeps both for 15,000 ms more, protected all along', async () => {
    const { card, handlers: set } = renderCard(bankCard());
    fireEvent.click(revealButton(card, 0));
    await settle();
    expect(card.getByTestId('cvv-value').textContent).toBe('123');
    await advance(10_000);
    fireEvent.click(revealButton(card, 1));
    await settle();
    expect(card.getByTestId('pin-value').textContent).toBe('9876');
    await advance(REVEAL_TIMEOUT_MS - 1);
    expect(card.getByTestId('cvv-value').textContent).toBe('123');
    await advance(1);
    expect(card.getByTestId('cvv-value').textContent).toBe('••••');
    expect(card.getByTestId('pin-value').textContent).toBe('••••');
    expect(set.onSetWindowProtection.mock.calls.map(([enabled]) => enabled)).toEqual([true, false]);
    expect(set.onRevealBankSecret.mock.calls.map(([request]) => request)).toEqual([
      { credentialId: bankCard().id, field: 'cvv' },
      { credentialId: bankCard().id, field: 'pin' },
    ]);
  });

  // Each step acts on one of two bank cards sharing the window's one switch; the column is the list
  // of switch requests after all steps so far.
  type Step = ['reveal' | 'hide', 'A' | 'B', 0 | 1] | ['unmount', 'A' | 'B'];
  it.each<[string, Step[], boolean[]]>([
    ['one value shown and hidden by hand', [['reveal', 'A', 0], ['hide', 'A', 0]], [true, false]],
    ['hiding one of two values keeps protection on', [['reveal', 'A', 0], ['reveal', 'A', 1], ['hide', 'A', 0]], [true]],
    ['a card leaving the list while a PIN shows', [['reveal', 'A', 1], ['unmount', 'A']], [true, false]],
    [
      'one card hiding never uncovers the other card',
      [['reveal', 'A', 0], ['reveal', 'B', 1], ['hide', 'A', 0]],
      [true],
    ],
    [
      'off only when the last card hides',
      [['reveal', 'A', 0], ['reveal', 'B', 1], ['hide', 'A', 0], ['hide', 'B', 1]],
      [true, false],
    ],
    ['the other card leaving keeps it on', [['reveal', 'A', 0], ['reveal', 'B', 0], ['unmount', 'B']], [true]],
  ])('protection: %s', async (_case, steps, expected) => {
    const set = handlers();
    const cards = {
      A: bankCard({ id: 'a', name: 'Card A' }),
      B: bankCard({ id: 'b', name: 'Card B' }),
    };
    const shown = { A: true, B: true };
    const view = () => (
      <>
        {shown.A && <CredentialCard credential={cards.A} {...set} />}
        {shown.B && <CredentialCard credential={cards.B} {...set} />}
      </>
    );
    const { rerender } = render(view());
    for (const step of steps) {
      if (step[0] === 'unmount') {
        shown[step[1]] = false;
        rerender(view());
        continue;
      }
      const card = within(screen.getByRole('article', { name: cards[step[1]].name }));
      fireEvent.click(card.getAllByRole('button', { name: 'Revelar' })[step[2]] as HTMLElement);
      await settle();
    }
    expect(set.onSetWindowProtection.mock.calls.map(([enabled]) => enabled)).toEqual(expected);
    cleanup();
    // Whatever was left showing is released when the cards go.
    expect(set.onSetWindowProtection.mock.calls.at(-1)?.[0] ?? false).toBe(false);
  });

  it('a CVV reveal asking for the master password opens the step-up prompt and repeats with it', async () => {
    const onRevealBankSecret = vi
      .fn()
      .mockRejectedValueOnce({ code: 'SENSITIVE_AUTHENTICATION_REQUIRED', message: 'x' })
      .mockRejectedValueOnce({ code: 'INVALID_MASTER_PASSWORD', message: 'x' })
      .mockResolvedValueOnce({ value: '321' });
    const { card } = renderCard(bankCard(), handlers({ onRevealBankSecret }));
    fireEvent.click(revealButton(card, 0));
    await settle();

    const dialog = within(screen.getByRole('dialog', { name: 'Confirma el acceso a información bancaria' }));
    const confirm = dialog.getByRole('button', { name: 'CONFIRMAR' }) as HTMLButtonElement;
    const input = dialog.getByPlaceholderText('Contraseña Maestra') as HTMLInputElement;
    expect(confirm.disabled).toBe(true);

    fireEvent.change(input, { target: { value: 'wrong password' } });
    expect(confirm.disabled).toBe(false);
    fireEvent.click(confirm);
    await settle();
    expect(dialog.getByRole('alert').textContent).toBe('No fue posible validar tu identidad.');
    expect(input.value).toBe('');
    expect(confirm.disabled).toBe(true);

    fireEvent.change(input, { target: { value: 'right password' } });
    fireEvent.click(confirm);
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(card.getByTestId('cvv-value').textContent).toBe('321');
    expect(onRevealBankSecret.mock.calls.map(([request]) => request)).toEqual([
      { credentialId: bankCard().id, field: 'cvv' },
      { credentialId: bankCard().id, field: 'cvv', masterPassword: 'wrong password' },
      { credentialId: bankCard().id, field: 'cvv', masterPassword: 'right password' },
    ]);
  });

  it.each([
    ['SENSITIVE_AUTHENTICATION_REQUIRED', true],
    ['MASTER_PASSWORD_REMINDER_REQUIRED', true],
    ['WINDOWS_HELLO_FAILED', true],
    ['WINDOWS_HELLO_UNAVAILABLE', true],
    ['CREDENTIAL_NOT_FOUND', false],
    ['INVALID_MASTER_PASSWORD', false],
  ])('a CVV copy refused with %s opens the prompt: %s', async (code, opens) => {
    const onCopyBankSecret = vi.fn().mockRejectedValue({ code, message: 'x' });
    const { card } = renderCard(bankCard(), handlers({ onCopyBankSecret }));
    fireEvent.click(card.getAllByRole('button', { name: 'Copiar' })[0] as HTMLElement);
    await settle();
    expect(screen.queryByRole('dialog') !== null).toBe(opens);
    // A copy never shows the value, and the buttons are usable again.
    expect(card.getByTestId('cvv-value').textContent).toBe('••••');
    expect((revealButton(card, 0) as HTMLButtonElement).disabled).toBe(false);
  });

  it('keeps the four secret buttons disabled while a request runs; cancelling the prompt sends nothing', async () => {
    let answer: (value: { value: string }) => void = () => undefined;
    const onRevealBankSecret = vi
      .fn()
      .mockReturnValueOnce(new Promise((resolve) => (answer = resolve)))
      .mockRejectedValueOnce({ code: 'WINDOWS_HELLO_FAILED', message: 'x' });
    const { card } = renderCard(bankCard(), handlers({ onRevealBankSecret }));
    fireEvent.click(revealButton(card, 1));
    const secretButtons = () =>
      [...card.getAllByRole('button', { name: 'Revelar' }), ...card.getAllByRole('button', { name: 'Copiar' })].map(
        (button) => (button as HTMLButtonElement).disabled,
      );
    expect(secretButtons()).toEqual([true, true, true, true]);
    await act(async () => answer({ value: '0000' }));
    expect(secretButtons()).toEqual([false, false, false, false]);

    fireEvent.click(revealButton(card, 0));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onRevealBankSecret).toHaveBeenCalledTimes(2);
  });

  it('shows the card panel and copies its plain fields', () => {
    const { card, handlers: set } = renderCard(bankCard());
    expect(card.getByText('**** **** **** 4242')).toBeTruthy();
    expect(card.getByText('Exp. 12/29')).toBeTruthy();
    expect(card.getByText('Tarjeta bancaria')).toBeTruthy();
    fireEvent.click(card.getByRole('button', { name: 'Copiar titular' }));
    fireEvent.click(card.getByRole('button', { name: 'Copiar número' }));
    fireEvent.click(card.getByRole('button', { name: 'Copiar expiración' }));
    expect([set.onCopyBankCardholder, set.onCopyBankCardNumber, set.onCopyBankExpiration].map((mock) => mock.mock.calls)).toEqual([
      [[bankCard().id]],
      [[bankCard().id]],
      [[bankCard().id]],
    ]);
    // No share on a bank card.
    expect(card.queryByRole('button', { name: 'Compartir' })).toBeNull();
  });
});

describe('secure-note layout', () => {
  it('never shows the text and copies it', () => {
    const { card, handlers: set } = renderCard(secureNote());
    expect(card.getByText('Contenido cifrado')).toBeTruthy();
    expect(card.getByText('Nota segura')).toBeTruthy();
    fireEvent.click(card.getByRole('button', { name: 'Copiar nota' }));
    expect(set.onCopySecureNote).toHaveBeenCalledWith(secureNote().id);
  });
});

describe('CredentialMenu', () => {
  const openMenu = (card: ReturnType<typeof renderCard>['card']) => {
    const button = card.getByRole('button', { name: 'Más opciones' });
    fireEvent.click(button);
    expect(button.getAttribute('aria-expanded')).toBe('true');
    return screen.getByRole('menu', { name: `Opciones de ${webCredential().name}` });
  };

  it('"Editar" opens the editor and closes the menu in the same step', () => {
    const { card, handlers: set } = renderCard(webCredential());
    fireEvent.click(within(openMenu(card)).getByRole('menuitem', { name: 'Editar' }));
    expect(set.onEdit).toHaveBeenCalledWith(webCredential());
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('a failed clone leaves the menu open with its items enabled; a successful favourite closes it', async () => {
    let fail: (reason: unknown) => void = () => undefined;
    const onClone = vi.fn(() => new Promise((_resolve, reject) => (fail = reject)));
    const { card, handlers: set } = renderCard(webCredential({ isFavorite: true }), handlers({ onClone }));
    const menu = within(openMenu(card));
    fireEvent.click(menu.getByRole('menuitem', { name: 'Clonar' }));
    expect(menu.getAllByRole('menuitem').map((item) => (item as HTMLButtonElement).disabled)).toEqual([true, true, true, true]);
    await act(async () => fail({ code: 'CREDENTIAL_NOT_FOUND' }));
    expect(menu.getAllByRole('menuitem').map((item) => (item as HTMLButtonElement).disabled)).toEqual([false, false, false, false]);

    fireEvent.click(menu.getByRole('menuitem', { name: 'Quitar de favoritos' }));
    await settle();
    expect(set.onToggleFavorite).toHaveBeenCalledWith(webCredential().id, false);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['Escape', false, () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['a press outside', false, () => fireEvent.mouseDown(document.body)],
    ['a press inside', true, () => fireEvent.mouseDown(screen.getByRole('menu'))],
    ['a press on its own button', true, () => fireEvent.mouseDown(screen.getByRole('button', { name: 'Más opciones' }))],
  ])('%s: the menu stays open = %s', (_case, staysOpen, press) => {
    const { card } = renderCard(webCredential());
    openMenu(card);
    press();
    expect(screen.queryByRole('menu') !== null).toBe(staysOpen);
  });
});

describe('ServiceBadge on the card', () => {
  it.each([
    ['a bank card named Amazon', bankCard({ name: 'Amazon' }), 'a', 'rgb(255, 153, 0)'],
    ['a bank card named amazon', bankCard({ name: 'amazon' }), 'A', 'rgb(51, 65, 85)'],
    ['a web login named Spotify', webCredential({ name: 'Spotify' }), '\u266B', 'rgb(29, 185, 84)'],
    ['a note named ñu', secureNote({ name: 'ñu' }), 'Ñ', 'rgb(51, 65, 85)'],
    // An invisible control first would leave the tile blank.
    ['a web login named \u202Eana', webCredential({ name: '\u202E\u2066ana' }), 'A', 'rgb(51, 65, 85)'],
  ])('%s gets its badge', (_case, credential, label, background) => {
    const { container } = renderCard(credential);
    const badge = container.querySelector('[data-testid="service-badge"]') as HTMLElement;
    expect(badge.textContent).toBe(label);
    expect(badge.style.backgroundColor).toBe(background);
    expect(badge.getAttribute('aria-hidden')).toBe('true');
  });
});
