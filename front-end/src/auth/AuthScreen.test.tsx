import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AuthError, type AuthRuntime, syncGateway, type WindowsHelloStatus } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { AuthScreen, type AuthScreenProps } from './AuthScreen';

const SESSION = { vaultId: 'local-demo-vault', unlockedAt: '2026-12-13T18:00:00.000Z' };
const WRONG_PASSWORD = new AuthError('INVALID_MASTER_PASSWORD', 'La contraseña maestra no es correcta.');

function renderScreen(overrides: Partial<AuthScreenProps> = {}) {
  const props: AuthScreenProps = {
    onCreateVault: vi.fn(async () => undefined),
    onUnlock: vi.fn(async () => undefined),
    onInput: vi.fn(),
    isSubmitting: false,
    needsSetup: false,
    error: null,
    notice: null,
    lockWarning: null,
    kept: null,
    runtime: 'desktopShell',
    onRecoveredSession: vi.fn(),
    helloStatus: null,
    onUnlockWithWindowsHello: vi.fn(async () => undefined),
    ...overrides,
  };
  const view = render(<AuthScreen {...props} />);
  return { props, view, user: userEvent.setup() };
}

const isFocused = (element: Element) => document.activeElement === element;
const isDisabled = (element: Element) => (element as HTMLButtonElement | HTMLInputElement).disabled;

const passwordField = () => screen.getByLabelText('Contraseña Maestra') as HTMLInputElement;
const newPasswordField = () => screen.getByLabelText('Nueva contraseña maestra') as HTMLInputElement;
const confirmationField = () => screen.getByLabelText('Confirmar contraseña') as HTMLInputElement;

async function fill(user: ReturnType<typeof userEvent.setup>, field: HTMLInputElement, text: string) {
  await user.clear(field);
  if (text !== '') {
    await user.click(field);
    await user.paste(text);
  }
}

beforeEach(() => {
  setLanguageSilently('es');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('unlock form', () => {
  it('asks for the password when empty, keeps the focus in the field and sends nothing', async () => {
    const { props, user } = renderScreen();
    expect(isFocused(passwordField())).toBe(true);
    await user.click(screen.getByRole('button', { name: 'DESBLOQUEAR BÓVEDA' }));
    expect(screen.getByRole('alert').textContent).toContain('Ingresa la contraseña maestra.');
    expect(isFocused(passwordField())).toBe(true);
    expect(passwordField().getAttribute('aria-describedby')).toBe('unlock-error');
    expect(props.onUnlock).not.toHaveBeenCalled();
  });

  it.each([
    ['1,024 units is sent', 'a'.repeat(1024), true],
    ['1,025 units is refused', 'a'.repeat(1025), false],
    ['512 emoji, 1,024 units, is sent', '😀'.repeat(512), true],
    ['512 emoji and a letter, 1,025 units, is refused', '😀'.repeat(512) + 'a', false],
  ])('a password of %s', async (_case, password, sent) => {
    const { props, user } = renderScreen();
    await fill(user, passwordField(), password);
    await user.keyboard('{Enter}');
    if (sent) expect(props.onUnlock).toHaveBeenCalledExactlyOnceWith(password);
    else {
      expect(props.onUnlock).not.toHaveBeenCalled();
      expect(screen.getByRole('alert').textContent).toContain('La contraseña excede la longitud permitida.');
    }
  });

  it.each([
    ['succeeds', () => Promise.resolve()],
    ['fails', () => Promise.reject(WRONG_PASSWORD)],
  ])('empties and hides the field whether the unlock %s', async (_case, answer) => {
    const { user } = renderScreen({ onUnlock: vi.fn(answer) });
    await fill(user, passwordField(), 'some password');
    await user.click(screen.getByRole('button', { name: 'Mostrar contraseña' }));
    expect(passwordField().getAttribute('type')).toBe('text');
    await user.click(screen.getByRole('button', { name: 'DESBLOQUEAR BÓVEDA' }));
    await waitFor(() => expect(passwordField().value).toBe(''));
    expect(passwordField().getAttribute('type')).toBe('password');
    expect(screen.getByRole('button', { name: 'Mostrar contraseña' }).getAttribute('aria-pressed')).toBe('false');
  });

  it('puts the focus back into the field once a refused unlock has ended', async () => {
    const { props, user, view } = renderScreen({ onUnlock: vi.fn(() => Promise.reject(WRONG_PASSWORD)) });
    await fill(user, passwordField(), 'wrong password');
    await user.keyboard('{Enter}');
    // The gate disables the form while the unlock runs, then shows the store's error.
    view.rerender(<AuthScreen {...props} isSubmitting />);
    view.rerender(<AuthScreen {...props} error={WRONG_PASSWORD} />);
    await waitFor(() => expect(isFocused(passwordField())).toBe(true));
    expect(screen.getByRole('alert').textContent).toContain('La contraseña maestra no es correcta.');
  });

  it('shows a local error before the store error, and the store error before the notice', async () => {
    const { user, view, props } = renderScreen({ notice: 'La bóveda se bloqueó correctamente.' });
    expect(screen.getByRole('status', { name: '' }).textContent).toContain('La bóveda se bloqueó correctamente.');
    view.rerender(<AuthScreen {...props} error={WRONG_PASSWORD} />);
    expect(screen.getByRole('alert').textContent).toContain('La contraseña maestra no es correcta.');
    expect(screen.queryByText('La bóveda se bloqueó correctamente.')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'DESBLOQUEAR BÓVEDA' }));
    expect(screen.getByRole('alert').textContent).toContain('Ingresa la contraseña maestra.');
  });

  it('reports every keystroke, so a shown notice or error can go', async () => {
    const { props, user } = renderScreen({ notice: 'La bóveda se bloqueó correctamente.' });
    await user.type(passwordField(), 'ab');
    expect(props.onInput).toHaveBeenCalledTimes(2);
  });

  it('shows the Caps Lock line after a key event with Caps Lock on, until the field loses focus', () => {
    renderScreen();
    const capsLine = 'Bloq Mayús está activado.';
    fireEvent.keyDown(passwordField(), { key: 'A', modifierCapsLock: true });
    expect(screen.getByText(capsLine)).toBeTruthy();
    fireEvent.keyUp(passwordField(), { key: 'A', modifierCapsLock: false });
    expect(screen.queryByText(capsLine)).toBeNull();
    fireEvent.keyDown(passwordField(), { key: 'A', modifierCapsLock: true });
    fireEvent.blur(passwordField());
    expect(screen.queryByText(capsLine)).toBeNull();
  });

  it('is disabled and says so while unlocking', () => {
    renderScreen({ isSubmitting: true });
    expect(isDisabled(passwordField())).toBe(true);
    expect(isDisabled(screen.getByRole('button', { name: 'DESBLOQUEANDO…' }))).toBe(true);
  });
});

describe('create form', () => {
  it.each([
    ['11 units', 'a'.repeat(11), 'a'.repeat(11), 'Usa una contraseña maestra de al menos 12 caracteres.'],
    ['12 units', 'a'.repeat(12), 'a'.repeat(12), null],
    ['five emoji and a letter, 11 units', '😀'.repeat(5) + 'a', '😀'.repeat(5) + 'a', 'Usa una contraseña maestra de al menos 12 caracteres.'],
    ['six emoji, 12 units', '😀'.repeat(6), '😀'.repeat(6), null],
    ['1,024 units', 'b'.repeat(1024), 'b'.repeat(1024), null],
    ['1,025 units', 'b'.repeat(1025), 'b'.repeat(1025), 'La contraseña excede la longitud permitida.'],
    ['too short and different', 'short', 'other', 'Usa una contraseña maestra de al menos 12 caracteres.'],
    ['valid and different', 'a valid password', 'another password', 'Las contraseñas no coinciden.'],
  ])('%s', async (_case, password, confirmation, message) => {
    const { props, user } = renderScreen({ needsSetup: true });
    await fill(user, newPasswordField(), password);
    await fill(user, confirmationField(), confirmation);
    await user.click(screen.getByRole('button', { name: 'CREAR BÓVEDA LOCAL' }));
    if (message === null) {
      // Only the password leaves the form, never its confirmation.
      expect(props.onCreateVault).toHaveBeenCalledExactlyOnceWith(password);
    } else {
      expect(props.onCreateVault).not.toHaveBeenCalled();
      expect(screen.getByRole('alert').textContent).toContain(message);
    }
  });

  it.each([
    ['succeeds', () => Promise.resolve()],
    ['fails', () => Promise.reject(new AuthError('STORAGE_FAILURE', 'x'))],
  ])('empties and hides both fields whether the creation %s', async (_case, answer) => {
    const { user } = renderScreen({ needsSetup: true, onCreateVault: vi.fn(answer) });
    await fill(user, newPasswordField(), 'a long password');
    await fill(user, confirmationField(), 'a long password');
    await user.click(screen.getByRole('button', { name: 'Mostrar contraseña' }));
    expect(confirmationField().getAttribute('type')).toBe('text');
    await user.click(screen.getByRole('button', { name: 'CREAR BÓVEDA LOCAL' }));
    await waitFor(() => expect(newPasswordField().value).toBe(''));
    expect(confirmationField().value).toBe('');
    expect(newPasswordField().getAttribute('type')).toBe('password');
    expect(confirmationField().getAttribute('type')).toBe('password');
  });

  it('stays on screen, busy, while the vault is created, with the recovery entry disabled', () => {
    renderScreen({ needsSetup: true, isSubmitting: true });
    expect(isDisabled(screen.getByRole('button', { name: 'CREANDO BÓVEDA…' }))).toBe(true);
    expect(isDisabled(newPasswordField())).toBe(true);
    expect(isDisabled(confirmationField())).toBe(true);
    expect(isDisabled(screen.getByRole('button', { name: 'Sincronizar con OneDrive' }))).toBe(true);
  });

  it('shows a failed creation from the store, and no notice', () => {
    const error = new AuthError('VAULT_ALREADY_EXISTS', 'Ya existe una bóveda local en este dispositivo.');
    renderScreen({ needsSetup: true, error, notice: 'not for this form' });
    expect(screen.getByRole('alert').textContent).toContain('Ya existe una bóveda local en este dispositivo.');
    expect(newPasswordField().getAttribute('aria-invalid')).toBe('true');
    expect(screen.queryByText('not for this form')).toBeNull();
  });
});

describe('unlock layouts by Windows Hello status', () => {
  const layout = () => ({
    helloButton: screen.queryByRole('button', { name: 'Desbloquear con Windows Hello' }) !== null,
    reminder: screen.queryByText(/Recordatorio de seguridad/) !== null,
    passwordField: screen.queryByLabelText('Contraseña Maestra') !== null,
  });
  const hello = (enabled: boolean, masterPasswordRequired: boolean, supported = true): WindowsHelloStatus => ({
    supported,
    enabled,
    masterPasswordRequired,
  });

  it.each([
    ['enabled and not due', hello(true, false), { helloButton: true, reminder: false, passwordField: false }],
    ['enabled and due', hello(true, true), { helloButton: false, reminder: true, passwordField: true }],
    ['not enabled', hello(false, false), { helloButton: false, reminder: false, passwordField: true }],
    ['not enabled, though marked due', hello(false, true), { helloButton: false, reminder: false, passwordField: true }],
    ['never read', null, { helloButton: false, reminder: false, passwordField: true }],
    ['unreadable', hello(false, false, false), { helloButton: false, reminder: false, passwordField: true }],
    ['enabled though not supported', hello(true, false, false), { helloButton: true, reminder: false, passwordField: false }],
  ])('%s', (_case, helloStatus, expected) => {
    renderScreen({ helloStatus });
    expect(layout()).toEqual(expected);
  });

  it('keeps the password form and the store error inside the closed disclosure', async () => {
    const error = new AuthError('WINDOWS_HELLO_FAILED', 'Windows Hello no pudo validar tu identidad.');
    const onUnlockWithWindowsHello = vi.fn(() => Promise.reject(error));
    const { user, view, props } = renderScreen({ helloStatus: hello(true, false), onUnlockWithWindowsHello });
    await user.click(screen.getByRole('button', { name: 'Desbloquear con Windows Hello' }));
    expect(onUnlockWithWindowsHello).toHaveBeenCalledOnce();
    view.rerender(<AuthScreen {...props} error={error} />);
    expect(screen.queryByRole('alert')).toBeNull();
    const disclosure = screen.getByRole('button', { name: 'Usar contraseña maestra en su lugar' });
    expect(disclosure.getAttribute('aria-expanded')).toBe('false');
    await user.click(disclosure);
    expect(screen.getByRole('alert').textContent).toContain('Windows Hello no pudo validar tu identidad.');
    expect(isFocused(passwordField())).toBe(true);
  });

  it('says it is verifying while the Windows Hello unlock runs', () => {
    renderScreen({ helloStatus: hello(true, false), isSubmitting: true });
    expect(isDisabled(screen.getByRole('button', { name: 'Validando identidad…' }))).toBe(true);
  });
});

describe('OneDrive recovery', () => {
  it('is offered in setup mode only', () => {
    const { view, props } = renderScreen();
    expect(screen.queryByRole('button', { name: 'Sincronizar con OneDrive' })).toBeNull();
    view.rerender(<AuthScreen {...props} needsSetup />);
    expect(isDisabled(screen.getByRole('button', { name: 'Sincronizar con OneDrive' }))).toBe(false);
  });

  it.each([
    ['no OneDrive folder', () => Promise.resolve({ available: false, vaultFound: false }), 'No se encontró el directorio de OneDrive en este equipo.'],
    ['OneDrive without a vault', () => Promise.resolve({ available: true, vaultFound: false }), 'OneDrive está disponible, pero no contiene una bóveda sincronizada de Quillora.'],
    ['a failed probe', () => Promise.reject({ code: 'STORAGE_FAILURE', message: 'x' }), 'No fue posible comprobar la configuración de OneDrive.'],
  ])('%s shows its line under the button', async (_case, answer, message) => {
    vi.spyOn(syncGateway, 'probeOneDrive').mockImplementation(answer);
    const { user } = renderScreen({ needsSetup: true });
    await user.click(screen.getByRole('button', { name: 'Sincronizar con OneDrive' }));
    expect((await screen.findByRole('alert')).textContent).toContain(message);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['INVALID_MASTER_PASSWORD', 'La contraseña maestra no es correcta.'],
    ['ONEDRIVE_NOT_FOUND', 'No se encontró el directorio de OneDrive.'],
    ['ONEDRIVE_VAULT_NOT_FOUND', 'No se encontró una bóveda sincronizada en OneDrive.'],
    ['VAULT_CORRUPTED', 'El archivo sincronizado no pudo validarse.'],
    ['SYNC_TARGET_CONFLICT', 'Ya existe una bóveda local. La recuperación desde OneDrive fue cancelada para evitar sobrescribirla.'],
    ['SYNC_REAUTHENTICATION_REQUIRED', 'La bóveda ya no se abre con esta contraseña maestra: se cambió después, quizá en otro equipo. Inicia sesión con la contraseña maestra vigente.'],
    ['STORAGE_FAILURE', 'No fue posible recuperar la bóveda desde OneDrive.'],
  ])('a recovery refused with %s says so in the dialog and under the button', async (code, message) => {
    vi.spyOn(syncGateway, 'probeOneDrive').mockResolvedValue({ available: true, vaultFound: true });
    vi.spyOn(syncGateway, 'recoverOneDriveVault').mockRejectedValue({ code, message: 'back end text' });
    const { user, props } = renderScreen({ needsSetup: true });
    await user.click(screen.getByRole('button', { name: 'Sincronizar con OneDrive' }));
    const dialog = await screen.findByRole('dialog');
    const field = screen.getByLabelText('Contraseña Maestra', { selector: '#onedrive-recovery-password' }) as HTMLInputElement;
    await user.type(field, 'wrong');
    await user.click(screen.getByRole('button', { name: 'Sincronizar' }));
    await waitFor(() => expect(screen.getAllByText(message)).toHaveLength(2));
    expect(dialog).toBeTruthy();
    expect(field.value).toBe('');
    // Typing again leaves the dialog's error in place.
    await user.type(field, 'x');
    expect(screen.getAllByText(message)).toHaveLength(2);
    expect(props.onRecoveredSession).not.toHaveBeenCalled();
  });

  it('sends nothing while the field is empty, locks Cancel while recovering, and opens the vault', async () => {
    vi.spyOn(syncGateway, 'probeOneDrive').mockResolvedValue({ available: true, vaultFound: true });
    let finish: () => void = () => undefined;
    const recover = vi
      .spyOn(syncGateway, 'recoverOneDriveVault')
      .mockImplementation(() => new Promise((resolve) => (finish = () => resolve({ session: SESSION, restoredFrom: null }))));
    const { user, props } = renderScreen({ needsSetup: true });
    await user.click(screen.getByRole('button', { name: 'Sincronizar con OneDrive' }));
    await screen.findByRole('dialog');
    const submit = screen.getByRole('button', { name: 'Sincronizar' });
    expect(isDisabled(submit)).toBe(true);
    await user.type(screen.getByLabelText('Contraseña Maestra', { selector: '#onedrive-recovery-password' }), 'Quillora-2026');
    await user.click(submit);
    expect(recover).toHaveBeenCalledExactlyOnceWith('Quillora-2026');
    expect(isDisabled(screen.getByRole('button', { name: 'Cancelar' }))).toBe(true);
    expect(isDisabled(screen.getByRole('button', { name: 'Sincronizando…' }))).toBe(true);
    await act(async () => finish());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(props.onRecoveredSession).toHaveBeenCalledExactlyOnceWith({ session: SESSION, restoredFrom: null });
  });

  it('Cancel closes the dialog and clears its error; Escape does not close it', async () => {
    vi.spyOn(syncGateway, 'probeOneDrive').mockResolvedValue({ available: true, vaultFound: true });
    vi.spyOn(syncGateway, 'recoverOneDriveVault').mockRejectedValue({ code: 'INVALID_MASTER_PASSWORD' });
    const { user } = renderScreen({ needsSetup: true });
    await user.click(screen.getByRole('button', { name: 'Sincronizar con OneDrive' }));
    await screen.findByRole('dialog');
    await user.type(screen.getByLabelText('Contraseña Maestra', { selector: '#onedrive-recovery-password' }), 'wrong{Enter}');
    await screen.findAllByText('La contraseña maestra no es correcta.');
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByText('La contraseña maestra no es correcta.')).toBeNull();
  });
});

describe('runtime marks', () => {
  it.each([
    ['desktopShell', 'Núcleo seguro conectado', false],
    ['browserMock', 'Vista previa del navegador', true],
  ] as const)('%s', (runtime: AuthRuntime, statusLine, previewNotice) => {
    renderScreen({ runtime });
    expect(screen.getByText(statusLine)).toBeTruthy();
    expect(screen.queryByText('Modo navegador.') !== null).toBe(previewNotice);
  });

  it('shows the preview notice for each mode in its own words', () => {
    const { view, props } = renderScreen({ runtime: 'browserMock', needsSetup: true });
    expect(screen.getByText(/Crea una contraseña de prueba para continuar\./)).toBeTruthy();
    view.rerender(<AuthScreen {...props} needsSetup={false} />);
    expect(screen.getByText(/Usa la contraseña creada durante esta sesión de vista previa\./)).toBeTruthy();
  });

  it('shows the version badge once the shell answers, and nothing without the shell', async () => {
    const { view } = renderScreen();
    expect(screen.queryByText(/^Quillora v/)).toBeNull();
    view.unmount();
    window.__QUILLORA_BRIDGE__ = {
      invoke: async (command) => (command === 'plugin:app|version' ? '1.2.2' : null),
      registerCallback: () => 1,
      unregisterCallback: () => undefined,
      windowLabel: 'main',
    };
    try {
      renderScreen();
      expect(await screen.findByText('Quillora v1.2.2')).toBeTruthy();
    } finally {
      delete window.__QUILLORA_BRIDGE__;
    }
  });
});
