import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { VaultSettingsGateway, VaultSettingsView } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useFeedbackStore } from '../shell';
import { INITIAL_VAULT_SETTINGS, useVaultSettings, useVaultSettingsStore } from '../vault';
import { SettingsDialog, type SettingsDialogProps } from './SettingsDialog';
import { ShareAuthorizationDialog } from './ShareAuthorizationDialog';

const VIEW: VaultSettingsView = {
  allowCredentialSharing: true,
  clipboardTtlSeconds: 45,
  allowOneDriveSync: false,
  useWindowsHello: false,
  shareSessionActive: false,
  shareSessionExpiresAt: null,
};

beforeEach(() => {
  setLanguageSilently('es');
  useFeedbackStore.setState({ feedback: null });
  useVaultSettingsStore.getState().reset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function fakeGateway(view: VaultSettingsView = VIEW) {
  return {
    getSettings: vi.fn().mockResolvedValue(view),
    setAllowCredentialSharing: vi.fn(async (allow: boolean) => ({ ...view, allowCredentialSharing: allow, shareSessionActive: false, shareSessionExpiresAt: null })),
    setClipboardTtl: vi.fn(async (ttlSeconds: number) => ({ ...view, clipboardTtlSeconds: ttlSeconds })),
    setOneDriveSync: vi.fn(async (enabled: boolean) => ({ ...view, allowOneDriveSync: enabled })),
    setWindowsHelloEnabled: vi.fn(async (enabled: boolean) => ({ ...view, useWindowsHello: enabled })),
    beginShareSession: vi.fn(),
  } satisfies VaultSettingsGateway;
}

function dialogProps(overrides: Partial<SettingsDialogProps> = {}): SettingsDialogProps {
  return {
    open: true,
    settings: VIEW,
    isLoading: false,
    appLanguage: 'es',
    appTheme: 'system',
    onSetAppLanguage: vi.fn().mockResolvedValue(null),
    onSetAppTheme: vi.fn().mockResolvedValue(null),
    onSetAllowSharing: vi.fn().mockResolvedValue(null),
    onSetClipboardTtl: vi.fn().mockResolvedValue(null),
    onSetOneDriveSync: vi.fn().mockResolvedValue(null),
    onSetWindowsHello: vi.fn().mockResolvedValue(null),
    onChangeMasterPassword: vi.fn().mockResolvedValue(null),
    onOpenExport: vi.fn(),
    onOpenImport: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
}

/** The dialog wired to `useVaultSettings` as the workspace wires it. */
function Wired({ gateway, overrides }: { gateway: VaultSettingsGateway; overrides?: Partial<SettingsDialogProps> }) {
  const vault = useVaultSettings(gateway);
  return (
    <SettingsDialog
      {...dialogProps(overrides)}
      settings={vault.settings}
      isLoading={vault.isLoading}
      onSetAllowSharing={vault.setAllowCredentialSharing}
      onSetClipboardTtl={vault.setClipboardTtl}
      onSetOneDriveSync={vault.setOneDriveSync}
      onSetWindowsHello={vault.setWindowsHelloEnabled}
    />
  );
}

const alertText = () => screen.queryByRole('alert')?.textContent ?? null;
const toast = () => useFeedbackStore.getState().feedback?.message ?? null;
const ttlButton = (seconds: number) => screen.getByRole('button', { name: `${seconds}s` });
const sharingSwitch = () => screen.getByRole('switch', { name: 'Compartir credenciales temporalmente' });

/**
 * Waits until the first load of the vault settings has ended, which enables the sharing switch.
 * A role query computes the accessible name of every element in the dialog, and under a loaded
 * machine one such query takes seconds: the switch is looked up once and the wait polls only its
 * property. The settings arrive a render before the load ends, so the active line alone is no sign.
 */
async function settingsLoaded(): Promise<void> {
  const control = sharingSwitch();
  await waitFor(() => expect(control).toHaveProperty('disabled', false));
}

describe('SettingsDialog with useVaultSettings', () => {
  it('the 15 s button saves and names its seconds; the highlighted button sends again', async () => {
    const gateway = fakeGateway();
    render(<Wired gateway={gateway} />);
    await settingsLoaded();
    const fifteen = ttlButton(15);
    expect(ttlButton(45).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(fifteen);
    await waitFor(() => expect(fifteen.getAttribute('aria-pressed')).toBe('true'));
    await waitFor(() => expect(toast()).toBe('El portapapeles sensible se limpiará después de 15 segundos.'));
    useFeedbackStore.setState({ feedback: null });
    // The choices stay disabled until the first save has fully ended.
    await waitFor(() => expect(fifteen).toHaveProperty('disabled', false));
    fireEvent.click(fifteen);
    await waitFor(() => expect(gateway.setClipboardTtl).toHaveBeenCalledTimes(2));
    expect(gateway.setClipboardTtl).toHaveBeenLastCalledWith(15);
    await waitFor(() => expect(toast()).toBe('El portapapeles sensible se limpiará después de 15 segundos.'));
  });

  it('a clipboard time that is none of the choices highlights no button', () => {
    render(<SettingsDialog {...dialogProps({ settings: { ...VIEW, clipboardTtlSeconds: 20 } })} />);
    expect(screen.queryAllByRole('button', { pressed: true }).filter((button) => /s$/.test(button.textContent ?? ''))).toEqual([]);
  });

  it('turning sharing off removes the active line at once', async () => {
    const active = { ...VIEW, shareSessionActive: true, shareSessionExpiresAt: new Date(Date.now() + 300_000).toISOString() };
    const gateway = fakeGateway(active);
    render(<Wired gateway={gateway} />);
    await settingsLoaded();
    expect(screen.getByText(/^Sesión de compartir activa hasta \d\d:\d\d/)).toBeTruthy();
    fireEvent.click(sharingSwitch());
    await waitFor(() => expect(screen.queryByText(/Sesión de compartir activa/)).toBeNull());
    expect(gateway.setAllowCredentialSharing).toHaveBeenCalledWith(false);
    expect(sharingSwitch().getAttribute('aria-checked')).toBe('false');
    expect(toast()).toBe('Uso compartido de credenciales deshabilitado.');
  });

  it('turning OneDrive on where none exists shows its text and the switch stays off', async () => {
    const gateway = fakeGateway();
    gateway.setOneDriveSync.mockRejectedValue({ code: 'ONEDRIVE_NOT_FOUND', message: 'x' });
    render(<Wired gateway={gateway} />);
    const oneDrive = screen.getByRole('switch', { name: 'Sincronización con OneDrive' });
    await waitFor(() => expect(oneDrive).toHaveProperty('disabled', false));
    fireEvent.click(oneDrive);
    await waitFor(() => expect(alertText()).toBe('No se encontró OneDrive/Documentos en este equipo.'));
    expect(oneDrive.getAttribute('aria-checked')).toBe('false');
  });
});

describe('useVaultSettings and the sharing session', () => {
  it('a grant that has already expired flips the session off at once', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-03-01T10:00:00Z') });
    const gateway = fakeGateway();
    gateway.beginShareSession.mockResolvedValue({ expiresAt: '2026-03-01T09:59:59Z' });
    const { result } = renderHook(() => useVaultSettings(gateway));
    await act(() => result.current.beginShareSession('master password'));
    expect(useVaultSettingsStore.getState().settings).toMatchObject({ shareSessionActive: false, shareSessionExpiresAt: null });
  });

  it('an end time further away than a timer can hold does not end the session early', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-03-01T10:00:00Z') });
    const gateway = fakeGateway();
    gateway.beginShareSession.mockResolvedValue({ expiresAt: '2026-04-01T10:00:00Z' });
    const { result } = renderHook(() => useVaultSettings(gateway));
    await act(() => result.current.beginShareSession('master password'));
    const active = () => useVaultSettingsStore.getState().settings.shareSessionActive;
    act(() => vi.advanceTimersByTime(30 * 86_400_000));
    expect(active()).toBe(true);
    act(() => vi.advanceTimersByTime(86_400_000));
    expect(active()).toBe(false);
  });

  it('the share timer is cancelled when the workspace goes', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-03-01T10:00:00Z') });
    const gateway = fakeGateway();
    gateway.beginShareSession.mockResolvedValue({ expiresAt: '2026-03-01T10:05:00Z' });
    const { result, unmount } = renderHook(() => useVaultSettings(gateway));
    await act(() => result.current.beginShareSession('master password'));
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(300_000);
    expect(useVaultSettingsStore.getState().settings.shareSessionActive).toBe(true);
  });
});

describe('SettingsDialog', () => {
  function openChangeForm(props = dialogProps()) {
    render(<SettingsDialog {...props} />);
    fireEvent.click(screen.getByRole('button', { name: 'Actualizar' }));
    return props;
  }
  function typePasswords(current: string, next: string, confirmation: string) {
    fireEvent.change(screen.getByLabelText('Contraseña actual'), { target: { value: current } });
    fireEvent.change(screen.getByLabelText('Nueva contraseña'), { target: { value: next } });
    fireEvent.change(screen.getByLabelText('Confirmación de la nueva contraseña'), { target: { value: confirmation } });
    fireEvent.click(screen.getByRole('button', { name: 'Aceptar' }));
  }
  const LONG = 'x'.repeat(1025);

  it.each([
    ['an empty field', ['actual-secreta', '', 'abcdefghijkl'], null, 'Completa los tres campos de contraseña.'],
    ['a confirmation that differs', ['actual-secreta', 'abcdefghijkl', 'abcdefghijkm'], null, 'La nueva contraseña y su confirmación no coinciden.'],
    ['an 11-character password', ['actual-secreta', 'abcdefghijk', 'abcdefghijk'], null, 'La nueva contraseña debe contener al menos 12 caracteres.'],
    ['the current password again', ['actual-secreta', 'actual-secreta', 'actual-secreta'], 'SAME_MASTER_PASSWORD', 'La nueva contraseña debe ser distinta de la actual.'],
    ['a password over 1,024 characters', ['actual-secreta', LONG, LONG], 'MASTER_PASSWORD_TOO_WEAK', 'La nueva contraseña debe contener al menos 12 caracteres.'],
    ['a wrong current password', ['mal', 'abcdefghijkl', 'abcdefghijkl'], 'INVALID_MASTER_PASSWORD', 'La contraseña maestra actual no es correcta.'],
    ['an unexpected failure', ['actual-secreta', 'abcdefghijkl', 'abcdefghijkl'], 'UNEXPECTED_AUTH_ERROR', 'No fue posible actualizar la contraseña maestra.'],
  ] as const)('%s reads its text', async (_case, [current, next, confirmation], code, text) => {
    const onChangeMasterPassword = vi.fn().mockRejectedValue({ code, message: 'x' });
    const props = openChangeForm(dialogProps({ onChangeMasterPassword }));
    typePasswords(current, next, confirmation);
    await waitFor(() => expect(alertText()).toBe(text));
    if (code === null) {
      expect(onChangeMasterPassword).not.toHaveBeenCalled();
      expect((screen.getByLabelText('Contraseña actual') as HTMLInputElement).value).toBe(current);
    } else {
      expect(onChangeMasterPassword).toHaveBeenCalledWith(current, next, confirmation);
      for (const label of ['Contraseña actual', 'Nueva contraseña', 'Confirmación de la nueva contraseña']) {
        expect((screen.getByLabelText(label) as HTMLInputElement).value).toBe('');
      }
    }
    expect(props.onClose).not.toHaveBeenCalled();
  });

  // A newer change in another copy holds the new master password back until the session has taken
  // it in: the form says so, keeps all three passwords, and the next press sends them again.
  it.each([
    ['es', ['Actualizar', 'Aceptar'], ['Contraseña actual', 'Nueva contraseña', 'Confirmación de la nueva contraseña'], 'Otra copia de la bóveda tiene un cambio más reciente que esta sesión aún no ha cargado. Espera a que la bóveda se actualice y vuelve a intentarlo.'],
    ['en', ['Update', 'Accept'], ['Current password', 'New password', 'Confirm the new password'], 'Another copy of the vault holds a newer change that this session has not loaded yet. Wait for the vault to update, then try again.'],
  ] as const)('a change held back by a newer copy, in %s, says why and keeps what was typed', async (language, [update, accept], labels, text) => {
    setLanguageSilently(language);
    const onChangeMasterPassword = vi.fn().mockRejectedValueOnce({ code: 'VAULT_NEWER_COPY_PENDING', message: 'x' }).mockResolvedValue(null);
    const props = dialogProps({ onChangeMasterPassword });
    render(<SettingsDialog {...props} appLanguage={language} />);
    fireEvent.click(screen.getByRole('button', { name: update }));
    const typed = ['actual-secreta', 'nueva-secreta-larga', 'nueva-secreta-larga'];
    labels.forEach((label, index) => fireEvent.change(screen.getByLabelText(label), { target: { value: typed[index] } }));
    fireEvent.click(screen.getByRole('button', { name: accept }));

    await waitFor(() => expect(alertText()).toBe(text));
    expect(labels.map((label) => (screen.getByLabelText(label) as HTMLInputElement).value)).toEqual(typed);
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: accept }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalledOnce());
    expect(onChangeMasterPassword.mock.calls).toEqual([typed, typed]);
  });

  it('a successful change closes the dialog and asks for nothing else', async () => {
    const props = openChangeForm();
    typePasswords('actual-secreta', 'nueva-secreta-larga', 'nueva-secreta-larga');
    await waitFor(() => expect(props.onClose).toHaveBeenCalledTimes(1));
    expect(props.onChangeMasterPassword).toHaveBeenCalledWith('actual-secreta', 'nueva-secreta-larga', 'nueva-secreta-larga');
    for (const other of [props.onSetAllowSharing, props.onSetOneDriveSync, props.onOpenExport, props.onOpenImport]) {
      expect(other).not.toHaveBeenCalled();
    }
  });

  it.each([
    ['WINDOWS_HELLO_UNAVAILABLE', 'Windows Hello no está disponible o configurado en este equipo.'],
    ['WINDOWS_HELLO_FAILED', 'No fue posible actualizar Windows Hello.'],
  ])('Windows Hello refused with %s reads "%s"', async (code, text) => {
    render(<SettingsDialog {...dialogProps({ onSetWindowsHello: vi.fn().mockRejectedValue({ code }) })} />);
    fireEvent.click(screen.getByRole('switch', { name: 'Desbloqueo con Windows Hello' }));
    await waitFor(() => expect(alertText()).toBe(text));
  });

  it.each([
    [null, null],
    [{ code: 'SYNC_TARGET_CONFLICT' }, 'OneDrive ya contiene datos de otra bóveda. Quillora no sobrescribió ningún archivo.'],
    [new Error('no code'), 'No fue posible actualizar la sincronización con OneDrive.'],
  ])('turning OneDrive off asks first; a failure of %o keeps the confirmation open', async (failure, text) => {
    const onSetOneDriveSync = failure === null ? vi.fn().mockResolvedValue(null) : vi.fn().mockRejectedValue(failure);
    render(<SettingsDialog {...dialogProps({ settings: { ...VIEW, allowOneDriveSync: true }, onSetOneDriveSync })} />);
    fireEvent.click(screen.getByRole('switch', { name: 'Sincronización con OneDrive' }));
    expect(onSetOneDriveSync).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Desactivar sincronización' }));
    await waitFor(() => expect(onSetOneDriveSync).toHaveBeenCalledWith(false));
    if (text === null) await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    else {
      await waitFor(() => expect(alertText()).toBe(text));
      expect(screen.getByRole('alertdialog')).toBeTruthy();
    }
  });

  it('while another action runs only the clipboard buttons stay usable; closing is ignored', async () => {
    let finish!: () => void;
    const onSetWindowsHello = vi.fn(() => new Promise<null>((resolve) => (finish = () => resolve(null))));
    const props = dialogProps({ onSetWindowsHello });
    render(<SettingsDialog {...props} />);
    fireEvent.click(screen.getByRole('switch', { name: 'Desbloqueo con Windows Hello' }));
    expect(screen.getByRole('combobox')).toHaveProperty('disabled', true);
    expect(screen.getByRole('switch', { name: 'Sincronización con OneDrive' })).toHaveProperty('disabled', true);
    expect(ttlButton(30)).toHaveProperty('disabled', false);
    fireEvent.click(screen.getByRole('button', { name: '×' }));
    expect(props.onClose).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(screen.getByRole('combobox')).toHaveProperty('disabled', false);
  });

  it('a failed language change shows the preference text', async () => {
    const props = dialogProps({ onSetAppLanguage: vi.fn().mockRejectedValue(new Error('x')) });
    render(<SettingsDialog {...props} />);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'en' } });
    await waitFor(() =>
      expect(alertText()).toBe('No fue posible guardar las preferencias de la aplicación. Se restauró la configuración anterior.'),
    );
    expect(props.onSetAppLanguage).toHaveBeenCalledWith('en');
  });

  it('the close button resets the change form; the import button keeps it', () => {
    const props = dialogProps();
    const { rerender } = render(<SettingsDialog {...props} />);
    fireEvent.click(screen.getByRole('button', { name: 'Actualizar' }));
    fireEvent.change(screen.getByLabelText('Contraseña actual'), { target: { value: 'typed' } });
    fireEvent.click(screen.getByRole('button', { name: /^Importar/ }));
    expect(props.onOpenImport).toHaveBeenCalledTimes(1);
    rerender(<SettingsDialog {...props} open={false} />);
    rerender(<SettingsDialog {...props} />);
    expect((screen.getByLabelText('Contraseña actual') as HTMLInputElement).value).toBe('typed');
    fireEvent.click(screen.getByRole('button', { name: '×' }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByLabelText('Contraseña actual')).toBeNull();
  });
});

describe('ShareAuthorizationDialog', () => {
  it.each([
    ['', null, 'Ingresa tu contraseña maestra.'],
    ['mal', { code: 'INVALID_MASTER_PASSWORD' }, 'La contraseña maestra no es correcta.'],
    ['demo', { code: 'SHARING_DISABLED' }, 'No fue posible iniciar la sesión de uso compartido.'],
  ])('"%s" refused with %o reads "%s", the field emptied', async (typed, failure, text) => {
    const onAuthorize = vi.fn().mockRejectedValue(failure);
    const onClose = vi.fn();
    render(<ShareAuthorizationDialog open onAuthorize={onAuthorize} onClose={onClose} />);
    const field = screen.getByPlaceholderText('Contraseña Maestra') as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.click(screen.getByRole('button', { name: 'Autorizar' }));
    await waitFor(() => expect(alertText()).toBe(text));
    expect(field.value).toBe('');
    expect(onAuthorize).toHaveBeenCalledTimes(typed === '' ? 0 : 1);
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each<[string, () => void]>([
    ['a typed, unsent password', () => fireEvent.change(screen.getByPlaceholderText('Contraseña Maestra'), { target: { value: 'half-typed' } })],
    ['the last error', () => fireEvent.click(screen.getByRole('button', { name: 'Autorizar' }))],
  ])('closed from outside (an external change), the prompt forgets %s', (_case, leave) => {
    const props = { onAuthorize: vi.fn(), onClose: vi.fn() };
    const { rerender } = render(<ShareAuthorizationDialog open {...props} />);
    leave();
    rerender(<ShareAuthorizationDialog open={false} {...props} />);
    rerender(<ShareAuthorizationDialog open {...props} />);
    expect((screen.getByPlaceholderText('Contraseña Maestra') as HTMLInputElement).value).toBe('');
    expect(alertText()).toBeNull();
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it('an accepted password closes the prompt; the field takes the focus when it opens', async () => {
    vi.useFakeTimers();
    const onAuthorize = vi.fn().mockResolvedValue({ expiresAt: '2026-03-01T10:05:00Z' });
    const onClose = vi.fn();
    render(<ShareAuthorizationDialog open onAuthorize={onAuthorize} onClose={onClose} />);
    act(() => vi.advanceTimersByTime(0));
    const field = screen.getByPlaceholderText('Contraseña Maestra');
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: 'demo-master' } });
    fireEvent.click(screen.getByRole('button', { name: 'Autorizar' }));
    await act(async () => undefined);
    expect(onAuthorize).toHaveBeenCalledWith('demo-master');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

it('the vault-settings defaults are what the dialog shows before the first answer', () => {
  render(<SettingsDialog {...dialogProps({ settings: INITIAL_VAULT_SETTINGS, isLoading: true })} />);
  expect(ttlButton(45).getAttribute('aria-pressed')).toBe('true');
  expect(sharingSwitch()).toHaveProperty('disabled', true);
  // A default is no word on where the vault lives: the switch waits for the back end's.
  expect(screen.getByRole('switch', { name: 'Sincronización con OneDrive' })).toHaveProperty('disabled', true);
});
