import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CreateCredentialRequest, CredentialSummary, PasswordHistoryItem, UpdateCredentialRequest } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useFeedbackStore } from '../shell';
import { CreateCredentialDialog } from './CreateCredentialDialog';
import { EditCredentialDialog, type EditCredentialDialogProps } from './EditCredentialDialog';
import { bankCard, fakeCredentialGateway, secureNote, webCredential, WORK_FOLDER } from './testFixtures';
import { createVaultActions } from './useVault';
import { holdWindowProtection } from './windowProtection';

const FOLDERS = [{ id: WORK_FOLDER, name: 'Trabajo' }];
const NO_CHANGES = { code: 'NO_CHANGES_DETECTED', message: 'x' };

beforeEach(() => {
  setLanguageSilently('es');
  useFeedbackStore.setState({ feedback: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const valueOf = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).value;
const alertText = () => screen.queryByRole('alert')?.textContent ?? null;
const settle = () => act(async () => undefined);

function mountCreate(onCreate = vi.fn<(request: CreateCredentialRequest) => Promise<unknown>>().mockResolvedValue(null)) {
  const onClose = vi.fn();
  const onSetWindowProtection = vi.fn().mockResolvedValue(null);
  const view = render(
    <CreateCredentialDialog
      open
      onClose={onClose}
      onCreate={onCreate}
      folders={FOLDERS}
      onCreateFolder={vi.fn()}
      onSetWindowProtection={onSetWindowProtection}
    />,
  );
  return { ...view, onCreate, onClose, onSetWindowProtection };
}

const KIND_BUTTON = { web: 'Credencial Web', secureNote: 'Nota Segura', bankCard: 'Tarjeta Bancaria' } as const;
const choose = (kind: keyof typeof KIND_BUTTON) =>
  fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${KIND_BUTTON[kind]}`) }));
const saveCard = () => fireEvent.click(screen.getByRole('button', { name: 'GUARDAR CARD' }));

describe('CreateCredentialDialog', () => {
  it('offers web credential, secure note and bank card in that order, and a chosen kind focuses its name', () => {
    vi.useFakeTimers();
    mountCreate();
    expect(screen.getByRole('heading').textContent).toBe('¿Qué deseas guardar?');
    const kinds = screen.getAllByRole('button').filter((button) => button.textContent !== '×');
    expect(kinds.map((button) => button.querySelector('span.font-semibold')?.textContent)).toEqual([
      'Credencial Web',
      'Nota Segura',
      'Tarjeta Bancaria',
    ]);
    choose('secureNote');
    expect(screen.getByRole('heading').textContent).toBe('Nueva Card');
    act(() => vi.advanceTimersByTime(0));
    expect(document.activeElement).toBe(screen.getByLabelText('Nombre'));
  });

  it('sends a web credential trimmed, its password as typed', async () => {
    const { onCreate, onClose } = mountCreate();
    choose('web');
    type('Nombre', '  GitHub  ');
    type('Sitio o URL', '  github.com  ');
    type('Usuario o correo', '  ana@example.com ');
    type('Contraseña', '  pass word  ');
    type('Descripción', ' trabajo ');
    fireEvent.change(screen.getByLabelText('Folder'), { target: { value: WORK_FOLDER } });
    fireEvent.click(screen.getByLabelText('Marcar como favorita'));
    saveCard();
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(onCreate).toHaveBeenCalledWith({
      type: 'web',
      name: 'GitHub',
      url: 'github.com',
      username: 'ana@example.com',
      password: '  pass word  ',
      description: 'trabajo',
      folderId: WORK_FOLDER,
      favorite: true,
    });
  });

  it.each(['web', 'secureNote', 'bankCard'] as const)('a %s with a blank name is refused, focused and not sent', (kind) => {
    const { onCreate } = mountCreate();
    choose(kind);
    type('Nombre', '   ');
    saveCard();
    expect(alertText()).toBe('Ingresa un nombre.');
    expect(document.activeElement).toBe(screen.getByLabelText('Nombre'));
    expect(onCreate).not.toHaveBeenCalled();
  });

  it.each([
    ['web', { Nombre: 'GitHub', 'Sitio o URL': 'github.com', 'Usuario o correo': 'ana', Contraseña: 'pw' }, ['Contraseña']],
    ['secureNote', { Nombre: 'Códigos', Contenido: 'A1 B2' }, ['Contenido']],
    [
      'bankCard',
      { Nombre: 'Visa', 'Titular de la tarjeta': 'ANA', 'Número de tarjeta': '4242', 'Expiración (MM/AA)': '12/29', CVV: '123', NIP: '9876' },
      ['Número de tarjeta', 'CVV', 'NIP'],
    ],
  ] as const)('after a failed %s create only the secrets are emptied', async (kind, typed, secrets) => {
    const { onCreate } = mountCreate(vi.fn().mockRejectedValue({ code: 'INVALID_INPUT', message: 'x' }));
    choose(kind);
    for (const [label, value] of Object.entries(typed)) type(label, value);
    saveCard();
    expect(await screen.findByText('No fue posible guardar la Card. Revisa los campos e inténtalo nuevamente.')).toBeTruthy();
    expect(onCreate).toHaveBeenCalledTimes(1);
    for (const [label, value] of Object.entries(typed)) {
      expect(valueOf(label), label).toBe((secrets as readonly string[]).includes(label) ? '' : value);
    }
  });

  it('a card whose create the vault file held back keeps its number, CVV and PIN and says why', async () => {
    mountCreate(vi.fn().mockRejectedValue({ code: 'VAULT_NAME_DANGLING_LINK', message: 'x' }));
    choose('bankCard');
    const typed = { Nombre: 'Visa', 'Número de tarjeta': '4242', CVV: '123', NIP: '9876' };
    for (const [label, value] of Object.entries(typed)) type(label, value);
    saveCard();
    await waitFor(() => expect(alertText()).toContain('hay un enlace a un archivo que no existe'));
    expect(Object.keys(typed).map(valueOf)).toEqual(Object.values(typed));
  });

  it('sends a bank card as typed and trimmed, protected while its form shows', async () => {
    const { onCreate, onSetWindowProtection } = mountCreate();
    choose('bankCard');
    expect(onSetWindowProtection).toHaveBeenLastCalledWith(true);
    type('Nombre', ' Visa ');
    type('Titular de la tarjeta', ' ANA PÉREZ ');
    type('Número de tarjeta', '4242 4242 4242 4242');
    type('Expiración (MM/AA)', ' 1/29');
    type('CVV', '123');
    type('NIP', '0042');
    saveCard();
    await waitFor(() => expect(onCreate).toHaveBeenCalledTimes(1));
    expect(onCreate).toHaveBeenCalledWith({
      type: 'bankCard',
      name: 'Visa',
      cardholderName: 'ANA PÉREZ',
      cardNumber: '4242 4242 4242 4242',
      expiration: '1/29',
      cvv: '123',
      pin: '0042',
      favorite: false,
    });
    await waitFor(() => expect(onSetWindowProtection).toHaveBeenLastCalledWith(false));
  });

  it('going back to the chooser keeps what was typed for each kind', () => {
    const { onSetWindowProtection } = mountCreate();
    choose('bankCard');
    type('Nombre', 'Visa');
    fireEvent.click(screen.getByRole('button', { name: '← Cambiar tipo de Card' }));
    expect(onSetWindowProtection).toHaveBeenLastCalledWith(false);
    choose('web');
    expect(valueOf('Nombre')).toBe('');
    type('Nombre', 'GitHub');
    fireEvent.click(screen.getByRole('button', { name: '← Cambiar tipo de Card' }));
    choose('bankCard');
    expect(valueOf('Nombre')).toBe('Visa');
  });

  it('ignores the backdrop and "×" while saving, and closes through them otherwise', async () => {
    let finish!: () => void;
    const { onClose } = mountCreate(vi.fn(() => new Promise((resolve) => (finish = () => resolve(null)))));
    choose('web');
    type('Nombre', 'GitHub');
    saveCard();
    expect(screen.getByRole('button', { name: 'GUARDANDO…' })).toBeTruthy();
    fireEvent.mouseDown(screen.getByTestId('dialog-backdrop'));
    fireEvent.click(screen.getByRole('button', { name: '×' }));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(screen.getByTestId('dialog-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('masks each card secret on its own toggle', () => {
    mountCreate();
    choose('bankCard');
    fireEvent.click(screen.getByRole('button', { name: 'Revelar: CVV' }));
    expect(screen.getByLabelText('CVV').getAttribute('type')).toBe('text');
    expect(screen.getByLabelText('NIP').getAttribute('type')).toBe('password');
    expect(screen.getByLabelText('Número de tarjeta').getAttribute('type')).toBe('password');
  });
});

function editProps(credential: CredentialSummary, overrides: Partial<EditCredentialDialogProps> = {}): EditCredentialDialogProps {
  return {
    credential,
    onClose: vi.fn(),
    onUpdate: vi.fn().mockResolvedValue(credential),
    folders: FOLDERS,
    onCreateFolder: vi.fn(),
    onListPasswordHistory: vi.fn().mockResolvedValue([]),
    onRevealPasswordHistory: vi.fn().mockResolvedValue('old-pass'),
    onCopyPasswordHistory: vi.fn().mockResolvedValue(null),
    onRestorePasswordHistory: vi.fn().mockResolvedValue(credential),
    onRevealSecureNote: vi.fn().mockResolvedValue('A1 B2'),
    onSetWindowProtection: vi.fn().mockResolvedValue(null),
    ...overrides,
  };
}

const saveChanges = () => fireEvent.click(screen.getByRole('button', { name: 'GUARDAR CAMBIOS' }));

describe('EditCredentialDialog', () => {
  it.each<[string, CredentialSummary]>([
    ['a web credential', webCredential()],
    ['a bank card', bankCard()],
    ['a note, once its content is in', secureNote()],
  ])('opened on %s, focuses the name', async (_case, credential) => {
    const props = editProps(credential, { credential: null });
    const { rerender } = render(<EditCredentialDialog {...props} />);
    rerender(<EditCredentialDialog {...props} credential={credential} />);
    const name = await screen.findByLabelText('Nombre');
    await waitFor(() => expect(document.activeElement).toBe(name));
  });

  it.each<[string, CredentialSummary, Record<string, string>, Partial<UpdateCredentialRequest> | null]>([
    ['an untouched web credential', webCredential(), {}, null],
    ['a web name with blanks around it', webCredential(), { Nombre: '  GitHub  ' }, null],
    ['one blank typed as password', webCredential(), { Contraseña: ' ' }, { password: ' ', name: 'GitHub', folderId: WORK_FOLDER }],
    ['a new web name and no password', webCredential(), { Nombre: 'GitLab' }, { name: 'GitLab', password: null, description: 'Cuenta de trabajo' }],
    ['an untouched bank card', bankCard(), {}, null],
    ['a bank card with empty secrets', bankCard(), { 'Titular de la tarjeta': ' ANA P ' }, { cardholderName: 'ANA P', cardNumber: null, cvv: null, pin: null }],
    ['a bank card with a new CVV', bankCard(), { CVV: '999' }, { cardNumber: null, cvv: '999', pin: null }],
    ['an untouched note', secureNote(), {}, null],
    ['a blank added to the note', secureNote(), { Contenido: 'A1 B2 ' }, { content: 'A1 B2 ', folderId: null }],
  ])('%s', async (_case, credential, typed, sent) => {
    const props = editProps(credential);
    render(<EditCredentialDialog {...props} />);
    await screen.findByLabelText('Nombre');
    for (const [label, value] of Object.entries(typed)) type(label, value);
    saveChanges();
    if (sent === null) {
      expect(alertText()).toBe('No se detectaron cambios');
      expect(props.onUpdate).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(props.onClose).toHaveBeenCalledTimes(1));
      expect(props.onUpdate).toHaveBeenCalledWith(expect.objectContaining({ type: credential.type, credentialId: credential.id, ...sent }));
    }
  });

  it.each([
    [NO_CHANGES, 'No se detectaron cambios', 'warning'],
    [{ code: 'INVALID_INPUT', message: 'x' }, 'No fue posible actualizar la credencial.', 'error'],
  ])('a refused update (%o) shows "%s" inline and as a toast and empties the secrets', async (failure, text, tone) => {
    const gateway = fakeCredentialGateway();
    gateway.updateCredential.mockRejectedValue(failure);
    const { updateCredential } = createVaultActions(gateway);
    const props = editProps(webCredential(), { onUpdate: updateCredential });
    render(<EditCredentialDialog {...props} />);
    type('Contraseña', 'the-same-password');
    saveChanges();
    expect(await screen.findByText(text, { selector: '[role=alert]' })).toBeTruthy();
    expect(useFeedbackStore.getState().feedback).toMatchObject({ tone, message: text });
    expect(valueOf('Contraseña')).toBe('');
    expect(props.onClose).not.toHaveBeenCalled();
  });

  // What the vault file's state kept from being saved stays in the form, secrets included, for the
  // save once the file is put right, and the form says that state's own reason.
  const HELD_SAVES: [string, string][] = [
    ['VAULT_NAME_DANGLING_LINK', 'En el lugar del archivo de la bóveda hay un enlace a un archivo que no existe'],
    ['VAULT_NAME_FOLDER', 'En el lugar del archivo de la bóveda hay una carpeta.'],
    ['VAULT_NAME_SPECIAL_FILE', 'En el lugar del archivo de la bóveda hay algo que no es un archivo'],
    ['VAULT_GONE_AFTER_OUTSIDE_CHANGE', 'El archivo de la bóveda ya no está'],
    ['VAULT_CHANGED_EXTERNALLY', 'El archivo de la bóveda cambió fuera de Quillora, así que tu cambio no se guardó. Lo que escribiste sigue aquí'],
    ['SYNC_REAUTHENTICATION_REQUIRED', 'La bóveda sincronizada requiere iniciar sesión nuevamente.'],
    ['STORAGE_FAILURE', 'No fue posible acceder al archivo cifrado de la bóveda.'],
  ];
  const TYPED: [string, CredentialSummary, Record<string, string>][] = [
    ['a login', webCredential(), { Contraseña: 'n3w-pass', Descripción: 'Cuenta nueva' }],
    ['a card', bankCard(), { 'Número de tarjeta': '4111 1111 1111 1111', CVV: '321', NIP: '8765', 'Titular de la tarjeta': 'ANA P' }],
  ];
  it.each(TYPED.flatMap(([kind, credential, typed]) => HELD_SAVES.map(([code, text]) => [kind, code, credential, typed, text] as const)))(
    '%s whose save fails with %s keeps every typed field and says why in place',
    async (_kind, code, credential, typed, text) => {
      const gateway = fakeCredentialGateway();
      gateway.updateCredential.mockRejectedValue({ code, message: 'the back end\'s own words' });
      const props = editProps(credential, { onUpdate: createVaultActions(gateway).updateCredential });
      render(<EditCredentialDialog {...props} />);
      await screen.findByLabelText('Nombre');
      for (const [label, value] of Object.entries(typed)) type(label, value);
      saveChanges();
      await waitFor(() => expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toContain(text));
      for (const [label, value] of Object.entries(typed)) expect(valueOf(label), label).toBe(value);
      expect(props.onClose).not.toHaveBeenCalled();
    },
  );

  it('a card save that fails otherwise still empties the number, CVV and PIN', async () => {
    const gateway = fakeCredentialGateway();
    gateway.updateCredential.mockRejectedValue({ code: 'INVALID_INPUT', message: 'x' });
    render(<EditCredentialDialog {...editProps(bankCard(), { onUpdate: createVaultActions(gateway).updateCredential })} />);
    const typed = { 'Número de tarjeta': '4111 1111 1111 1111', CVV: '321', NIP: '8765', 'Titular de la tarjeta': 'ANA P' };
    for (const [label, value] of Object.entries(typed)) type(label, value);
    saveChanges();
    expect(await screen.findByText('No fue posible actualizar la credencial.', { selector: '[role=alert]' })).toBeTruthy();
    expect(Object.keys(typed).map(valueOf)).toEqual(['', '', '', 'ANA P']);
  });

  it('a note whose content cannot be fetched shows the error, no form, and saving does nothing', async () => {
    const props = editProps(secureNote(), { onRevealSecureNote: vi.fn().mockRejectedValue({ code: 'X' }) });
    render(<EditCredentialDialog {...props} />);
    expect(screen.getByText('Descifrando contenido…')).toBeTruthy();
    expect(await screen.findByText('No fue posible descifrar la nota segura.')).toBeTruthy();
    expect(screen.queryByLabelText('Nombre')).toBeNull();
    saveChanges();
    expect(props.onUpdate).not.toHaveBeenCalled();
  });

  it('keeps the window protected while a bank card is edited, counted with a card that still shows a secret', () => {
    const setProtection = vi.fn().mockResolvedValue(null);
    const props = editProps(bankCard(), { onSetWindowProtection: setProtection });
    const { rerender } = render(<EditCredentialDialog {...props} />);
    expect(setProtection.mock.calls).toEqual([[true]]);
    const releaseCard = holdWindowProtection(setProtection);
    rerender(<EditCredentialDialog {...props} credential={null} />);
    expect(setProtection.mock.calls).toEqual([[true]]);
    releaseCard();
    expect(setProtection.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ['es', 'Deja vacío para conservar número de tarjeta'],
    ['en', 'Leave blank to keep card number'],
  ])('in %s the card number placeholder reads "%s"', (language, placeholder) => {
    setLanguageSilently(language);
    render(<EditCredentialDialog {...editProps(bankCard())} />);
    expect(screen.getByPlaceholderText(placeholder)).toBeTruthy();
  });
});

const HISTORY: PasswordHistoryItem[] = [
  { id: 'h1', changedAt: '2026-03-01T10:00:00Z' },
  { id: 'h2', changedAt: '2026-02-01T10:00:00Z' },
];

describe('PasswordHistoryPanel in the edit form', () => {
  it.each([
    [0, 0],
    [3, 3],
    [5, 5],
    [7, 5],
  ])('a history count of %i reads "Últimas %i versiones anteriores."', (count, shown) => {
    render(<EditCredentialDialog {...editProps(webCredential({ passwordHistoryCount: count }))} />);
    expect(screen.getByText(`Últimas ${shown} versiones anteriores.`)).toBeTruthy();
  });

  it('an empty history, once opened, says so', async () => {
    render(<EditCredentialDialog {...editProps(webCredential())} />);
    fireEvent.click(screen.getByRole('button', { name: /Historial de contraseñas/ }));
    expect(await screen.findByText('Todavía no hay versiones anteriores.')).toBeTruthy();
  });

  it('reveals and hides a row without a second request; a failed reveal keeps it masked', async () => {
    const onReveal = vi.fn().mockResolvedValueOnce('old-pass').mockRejectedValueOnce({ code: 'X' });
    render(
      <EditCredentialDialog
        {...editProps(webCredential({ passwordHistoryCount: 2 }), {
          onListPasswordHistory: vi.fn().mockResolvedValue(HISTORY),
          onRevealPasswordHistory: onReveal,
        })}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: /Historial de contraseñas/ }));
    const [first, second] = await screen.findAllByTestId('history-row');
    fireEvent.click(within(first!).getByRole('button', { name: 'Mostrar contraseña histórica' }));
    expect(await within(first!).findByText('old-pass')).toBeTruthy();
    fireEvent.click(within(first!).getByRole('button', { name: 'Ocultar contraseña histórica' }));
    expect(within(first!).getByText('••••••••••••')).toBeTruthy();
    fireEvent.click(within(second!).getByRole('button', { name: 'Mostrar contraseña histórica' }));
    expect(await screen.findByText('No fue posible revelar esta versión.')).toBeTruthy();
    expect(within(second!).getByText('••••••••••••')).toBeTruthy();
    expect(onReveal).toHaveBeenCalledTimes(2);
    expect(onReveal).toHaveBeenLastCalledWith(webCredential().id, 'h2');
  });

  it('restores in two presses, reloads the list and starts the form again from the answered summary', async () => {
    const before = webCredential({ passwordHistoryCount: 2 });
    const after = webCredential({ passwordHistoryCount: 3, name: 'GitHub restaurado' });
    const onList = vi.fn().mockResolvedValue(HISTORY);
    const onRestore = vi.fn().mockResolvedValue(after);
    function Workspace() {
      const [credential, setCredential] = useState<CredentialSummary | null>(before);
      return (
        <EditCredentialDialog
          {...editProps(before, { onListPasswordHistory: onList })}
          credential={credential}
          onRestorePasswordHistory={async (id, historyId) => setCredential(await onRestore(id, historyId))}
        />
      );
    }
    render(<Workspace />);
    type('Contraseña', 'typed but not saved');
    fireEvent.click(screen.getByRole('button', { name: /Historial de contraseñas/ }));
    const [, second] = await screen.findAllByTestId('history-row');
    fireEvent.click(within(second!).getByRole('button', { name: 'Restaurar contraseña histórica' }));
    expect(within(second!).getByText('La contraseña actual pasará automáticamente al historial.')).toBeTruthy();
    expect(onRestore).not.toHaveBeenCalled();
    fireEvent.click(within(second!).getByRole('button', { name: 'Confirmar' }));
    await waitFor(() => expect(valueOf('Nombre')).toBe('GitHub restaurado'));
    expect(onRestore).toHaveBeenCalledWith(before.id, 'h2');
    expect(valueOf('Contraseña')).toBe('');
    await settle();
    expect(onList.mock.calls.length).toBeGreaterThanOrEqual(2);
    expect(screen.queryByText('La contraseña actual pasará automáticamente al historial.')).toBeNull();
  });

  it.each([
    [{ code: 'X' }, 'No fue posible restaurar la contraseña seleccionada.'],
    [
      { code: 'VAULT_CHANGED_EXTERNALLY', message: 'x' },
      'La bóveda cambió fuera de Quillora, así que tu último cambio no se guardó. Se cargó la bóveda como quedó; vuelve a hacer el cambio si aún lo necesitas.',
    ],
  ])('a failed restore (%o) keeps the row armed with its error', async (failure, text) => {
    render(
      <EditCredentialDialog
        {...editProps(webCredential({ passwordHistoryCount: 2 }), {
          onListPasswordHistory: vi.fn().mockResolvedValue(HISTORY),
          onRestorePasswordHistory: vi.fn().mockRejectedValue(failure),
        })}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: /Historial de contraseñas/ }));
    const [first] = await screen.findAllByTestId('history-row');
    fireEvent.click(within(first!).getByRole('button', { name: 'Restaurar contraseña histórica' }));
    fireEvent.click(within(first!).getByRole('button', { name: 'Confirmar' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(within(first!).getByRole('button', { name: 'Confirmar' })).toBeTruthy();
  });
});
