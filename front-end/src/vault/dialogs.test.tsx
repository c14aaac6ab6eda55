import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setLanguageSilently } from '../i18n';
import { ProfileDialog } from '../profile';
import { type FeedbackTone, useFeedbackStore } from '../shell';
import { DeleteCredentialDialog } from './DeleteCredentialDialog';
import { EditCredentialDialog } from './EditCredentialDialog';
import { CreateFolderDialog, DeleteFolderDialog, RenameFolderDialog } from './folderDialogs';
import { FolderPicker } from './FolderPicker';
import { StepUpDialog } from './StepUpDialog';
import { bankCard, deferred, fakeFolderGateway, webCredential } from './testFixtures';
import { useFolders } from './useFolders';
import { useReloadRunning } from './useExternalChangeReload';
import { useVaultStore } from './vaultStore';

const FOLDER = { id: 'f1', name: 'Trabajo' };
const message = () => useFeedbackStore.getState().feedback?.message ?? null;

beforeEach(() => {
  setLanguageSilently('es');
  useVaultStore.getState().reset();
  useFeedbackStore.setState({ feedback: null });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mountFolders() {
  const gateway = fakeFolderGateway();
  const hook = renderHook(() => useFolders(gateway));
  await waitFor(() => expect(gateway.listFolders).toHaveBeenCalledTimes(1));
  return { gateway, hook };
}

describe('useFolders and the folder dialogs', () => {
  it('"  Bancos  " is sent trimmed from the new-folder dialog, which closes with the toast', async () => {
    const { gateway, hook } = await mountFolders();
    gateway.createFolder.mockResolvedValue({ id: 'f2', name: 'Bancos' });
    const onClose = vi.fn();
    render(<CreateFolderDialog open onClose={onClose} onCreate={hook.result.current.createFolder} />);
    fireEvent.change(screen.getByPlaceholderText('Ej. Trabajo, Bancos, Personal'), { target: { value: '  Bancos  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Crear folder' }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(gateway.createFolder).toHaveBeenCalledWith('Bancos');
    // The name is isolated for direction inside the message.
    expect(message()).toBe('Folder “\u2068Bancos\u2069” creado.');
    expect(useVaultStore.getState().folders).toEqual([{ id: 'f2', name: 'Bancos' }]);
  });

  it.each([
    [3, 'Folder eliminado. 3 credencial(es) quedaron sin folder.'],
    [0, 'Folder eliminado.'],
  ])('deleting a folder that held %i credentials reads "%s"', async (count, text) => {
    const { gateway, hook } = await mountFolders();
    gateway.deleteFolder.mockResolvedValue({ folderId: FOLDER.id, unassignedCredentials: count });
    const onClose = vi.fn();
    render(<DeleteFolderDialog folder={FOLDER} onClose={onClose} onDelete={hook.result.current.deleteFolder} />);
    expect(screen.getByRole('heading', { name: 'Eliminar folder “Trabajo”' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Eliminar folder' }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(gateway.deleteFolder).toHaveBeenCalledWith(FOLDER.id);
    expect(message()).toBe(text);
  });

  it('renaming to the current name sends it; the refusal stays in the open dialog', async () => {
    const { gateway, hook } = await mountFolders();
    gateway.renameFolder.mockRejectedValue({ code: 'FOLDER_NAME_TAKEN', message: 'x' });
    const onClose = vi.fn();
    render(<RenameFolderDialog folder={FOLDER} onClose={onClose} onRename={hook.result.current.renameFolder} />);
    const input = screen.getByDisplayValue('Trabajo');
    expect(document.activeElement).toBe(input);
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('No fue posible renombrar el folder.'));
    expect(gateway.renameFolder).toHaveBeenCalledWith(FOLDER.id, 'Trabajo');
    expect(onClose).not.toHaveBeenCalled();
    expect(message()).toBeNull();
  });

  // The back end runs a list and a save side by side and answers each as it ends, so the answers can
  // come back in either order whichever ran first.
  it.each([
    ['the list, read after the save, answers before it', 'list'],
    ['the save answers before the list read before it', 'save'],
  ])('a folder saved beside a reload of the list shows once: %s', async (_case, first) => {
    const { gateway, hook } = await mountFolders();
    const added = { id: 'f2', name: 'Aquí' };
    const list = deferred<(typeof FOLDER)[]>();
    const save = deferred<typeof added>();
    gateway.listFolders.mockReturnValueOnce(list.promise).mockResolvedValue([added, FOLDER]);
    gateway.createFolder.mockReturnValueOnce(save.promise);
    const reloaded = hook.result.current.reloadFolders();
    const created = hook.result.current.createFolder(added.name);
    await act(async () => {
      if (first === 'list') {
        list.resolve([added, FOLDER]);
        await reloaded;
        save.resolve(added);
        await created;
      } else {
        save.resolve(added);
        await created;
        list.resolve([FOLDER]);
        await reloaded;
      }
    });
    expect(useVaultStore.getState().folders).toEqual([added, FOLDER]);
  });

  it('a failing list read keeps the list and shows the toast', async () => {
    useVaultStore.getState().setFolders([FOLDER]);
    const gateway = fakeFolderGateway();
    gateway.listFolders.mockRejectedValue({ code: 'VAULT_LOCKED', message: 'x' });
    renderHook(() => useFolders(gateway));
    await waitFor(() => expect(message()).toBe('No fue posible cargar los folders.'));
    expect(useVaultStore.getState().folders).toEqual([FOLDER]);
  });

  it.each<[string, () => ReactElement, string, string]>([
    ['the picker', () => <FolderPicker folderId={null} folders={[]} onChange={vi.fn()} onCreateFolder={vi.fn()} />, 'Nombre del folder', 'Crear'],
    ['the new-folder dialog', () => <CreateFolderDialog open onClose={vi.fn()} onCreate={vi.fn()} />, 'Ej. Trabajo, Bancos, Personal', 'Crear folder'],
    ['the rename dialog', () => <RenameFolderDialog folder={FOLDER} onClose={vi.fn()} onRename={vi.fn()} />, '', 'Guardar'],
  ])('%s refuses a name of blanks and sends nothing', (_case, element, placeholder, submit) => {
    render(element());
    if (placeholder === 'Nombre del folder') fireEvent.click(screen.getByRole('button', { name: 'Crear nuevo folder' }));
    const input = placeholder === '' ? screen.getByDisplayValue('Trabajo') : screen.getByPlaceholderText(placeholder);
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: submit }));
    expect(screen.getByText('Ingresa un nombre para el folder.')).toBeTruthy();
    // Typing clears the error.
    fireEvent.change(input, { target: { value: '  x' } });
    expect(screen.queryByText('Ingresa un nombre para el folder.')).toBeNull();
  });
});

describe('FolderPicker', () => {
  it.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>]>([
    ['its button', (user) => user.click(screen.getByRole('button', { name: 'Crear' }))],
    ['Enter in its field', (user) => user.type(screen.getByPlaceholderText('Nombre del folder'), '{Enter}')],
  ])('a folder created inside a form by %s is chosen at once, with the toast of the answered name, and the form is not sent', async (_case, create) => {
    const user = userEvent.setup();
    const { gateway, hook } = await mountFolders();
    gateway.createFolder.mockResolvedValue({ id: 'f9', name: 'Viajes' });
    const onChange = vi.fn();
    const onSubmit = vi.fn((event: Event) => event.preventDefault());
    render(
      <form onSubmit={(event) => onSubmit(event.nativeEvent)}>
        <FolderPicker folderId={null} folders={[FOLDER]} onChange={onChange} onCreateFolder={hook.result.current.createFolder} />
        <button type="submit">GUARDAR CARD</button>
      </form>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Crear nuevo folder' }));
    fireEvent.change(screen.getByPlaceholderText('Nombre del folder'), { target: { value: ' viajes ' } });
    await create(user);
    await waitFor(() => expect(onChange).toHaveBeenCalledWith('f9'));
    expect(gateway.createFolder).toHaveBeenCalledWith('viajes');
    expect(message()).toBe('Folder “\u2068Viajes\u2069” creado.');
    expect(screen.queryByPlaceholderText('Nombre del folder')).toBeNull();
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it('keeps the box open with the typed name after a failure, and maps the empty option to null', async () => {
    const onChange = vi.fn();
    const onCreateFolder = vi.fn().mockRejectedValue({ code: 'FOLDER_NAME_TAKEN' });
    render(<FolderPicker folderId={FOLDER.id} folders={[FOLDER]} onChange={onChange} onCreateFolder={onCreateFolder} />);
    fireEvent.change(screen.getByLabelText('Folder'), { target: { value: '' } });
    expect(onChange).toHaveBeenCalledWith(null);
    fireEvent.click(screen.getByRole('button', { name: 'Crear nuevo folder' }));
    fireEvent.change(screen.getByPlaceholderText('Nombre del folder'), { target: { value: 'Trabajo' } });
    fireEvent.click(screen.getByRole('button', { name: 'Crear' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('No fue posible crear el folder.'));
    expect((screen.getByPlaceholderText('Nombre del folder') as HTMLInputElement).value).toBe('Trabajo');
  });
});

describe('DeleteCredentialDialog', () => {
  it('is an alert dialog naming the credential; a failure shows inline and keeps it open', async () => {
    const onDelete = vi.fn().mockRejectedValue({ code: 'CREDENTIAL_NOT_FOUND' });
    const onClose = vi.fn();
    render(<DeleteCredentialDialog credential={webCredential()} onClose={onClose} onDelete={onDelete} />);
    const dialog = screen.getByRole('alertdialog', { name: 'Eliminar credencial' });
    expect(dialog.getAttribute('aria-describedby')).toBe('delete-credential-description');
    expect(document.getElementById('delete-credential-description')?.textContent).toBe(
      'Se eliminará GitHub de la bóveda cifrada. Esta acción no se puede deshacer.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Eliminar' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('No fue posible eliminar la credencial.'));
    expect(onDelete).toHaveBeenCalledWith(webCredential().id);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('a delete confirmation over a reload of the vault file', () => {
  type Item = { id: string; name: string };
  type Props = { current: Item | null; onClose: () => void; onDelete: (id: string) => Promise<unknown> };
  // Each row: the confirmation, opened on `item`; its button; the item renamed elsewhere.
  type Row = [string, Item, (props: Props) => ReactElement, string, Item];
  const CREDENTIAL = webCredential();
  const rows: Row[] = [
    [
      'credential',
      CREDENTIAL,
      ({ current, ...props }) => <DeleteCredentialDialog credential={CREDENTIAL} current={current === null ? null : { ...CREDENTIAL, ...current }} {...props} />,
      'Eliminar',
      { id: CREDENTIAL.id, name: 'GitHub Org' },
    ],
    ['folder', FOLDER, (props) => <DeleteFolderDialog folder={FOLDER} {...props} />, 'Eliminar folder', { id: FOLDER.id, name: 'Oficina' }],
  ];
  const reloadRunning = (running: boolean) => act(() => useReloadRunning.setState({ running }));
  const confirmButton = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

  afterEach(() => useReloadRunning.setState({ running: false }));

  it.each(rows)('%s: names its item as the vault holds it, holds the press while a reload runs, then deletes it', async (_kind, item, dialog, confirm, renamed) => {
    const onClose = vi.fn();
    const answer = deferred<unknown>();
    const onDelete = vi.fn(() => answer.promise);
    const { rerender } = render(dialog({ current: item, onClose, onDelete }));
    reloadRunning(true);
    rerender(dialog({ current: renamed, onClose, onDelete }));
    expect(confirmButton(confirm).disabled).toBe(true);
    expect((screen.queryByRole('alertdialog') ?? screen.getByRole('dialog')).textContent).toContain(renamed.name);

    reloadRunning(false);
    fireEvent.click(confirmButton(confirm));
    expect(onDelete).toHaveBeenCalledExactlyOnceWith(item.id);
    // The vault drops the item as the delete answers, before the press settles.
    rerender(dialog({ current: null, onClose, onDelete }));
    await act(async () => answer.resolve(item.id));
    expect(onClose).toHaveBeenCalledOnce();
    expect(message()).toBeNull();
  });

  // What the slot holds when the reload ends. Its success notice gives way to the item's line; a
  // warning or an error of its own (what the session had was kept elsewhere, the refused save it
  // followed, what could not be read) stays, in its tone, with the item's line after it.
  const NOTICES: ReadonlyArray<[string, FeedbackTone, 'gives way' | 'stays']> = [
    ['Bóveda actualizada', 'success', 'gives way'],
    ['La bóveda se actualizó con el archivo de otra copia. Un backup del 11 de diciembre de 2026, 12:00 guarda lo que tenías.', 'warning', 'stays'],
    [
      'La bóveda cambió fuera de Quillora, así que tu último cambio no se guardó. Se cargó la bóveda como quedó; vuelve a hacer el cambio si aún lo necesitas.',
      'warning',
      'stays',
    ],
    ['No fue posible recargar la bóveda sincronizada.', 'error', 'stays'],
  ];
  it.each(rows.flatMap((row) => NOTICES.map(([notice, tone, after]) => [row[0], notice, row, tone, after] as const)))(
    '%s gone after a reload that said "%s": closes once the reload ends, naming its item',
    (_kind, notice, [, item, dialog], tone, noticeAfter) => {
      const onClose = vi.fn();
      const onDelete = vi.fn();
      const { rerender } = render(dialog({ current: item, onClose, onDelete }));
      reloadRunning(true);
      rerender(dialog({ current: null, onClose, onDelete }));
      expect(onClose).not.toHaveBeenCalled();

      useFeedbackStore.getState().showFeedback({ tone, message: notice });
      reloadRunning(false);
      expect(onClose).toHaveBeenCalledOnce();
      const gone = `“\u2068${item.name}\u2069” ya se eliminó fuera de Quillora, quizá en otro equipo.`;
      expect(useFeedbackStore.getState().feedback).toMatchObject(
        noticeAfter === 'stays' ? { tone, message: `${notice} ${gone}` } : { tone: 'warning', message: gone },
      );
      expect(onDelete).not.toHaveBeenCalled();
    },
  );
});

describe('backdrop and cancel while idle and while busy', () => {
  // Each row: the dialog, the button that starts its request and whether a press on the backdrop
  // closes it when idle. While a request runs, no backdrop closes its dialog.
  type Row = [string, (props: { onClose: () => void; action: () => Promise<unknown> }) => ReactElement, string, boolean];
  const rows: Row[] = [
    ['new folder', ({ onClose, action }) => <CreateFolderDialog open onClose={onClose} onCreate={action} />, 'Crear folder', true],
    ['rename folder', ({ onClose, action }) => <RenameFolderDialog folder={FOLDER} onClose={onClose} onRename={action} />, 'Guardar', false],
    ['delete folder', ({ onClose, action }) => <DeleteFolderDialog folder={FOLDER} onClose={onClose} onDelete={action} />, 'Eliminar folder', false],
    [
      'delete credential',
      ({ onClose, action }) => <DeleteCredentialDialog credential={webCredential()} onClose={onClose} onDelete={action} />,
      'Eliminar',
      true,
    ],
    ['step-up', ({ onClose, action }) => <StepUpDialog open title="T" onClose={onClose} onConfirm={action} />, 'CONFIRMAR', false],
  ];

  it.each(rows)('%s', async (_name, dialog, start, closesIdle) => {
    const onClose = vi.fn();
    const running = deferred<void>();
    render(dialog({ onClose, action: () => running.promise }));
    const backdrop = screen.getByTestId('dialog-backdrop');

    fireEvent.mouseDown(backdrop.firstElementChild as HTMLElement);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    expect(onClose).toHaveBeenCalledTimes(closesIdle ? 1 : 0);
    onClose.mockClear();

    const textbox = screen.queryByRole('textbox') ?? document.querySelector('input');
    if (textbox !== null) fireEvent.change(textbox, { target: { value: 'Bancos' } });
    fireEvent.click(screen.getByRole('button', { name: start }));
    fireEvent.mouseDown(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => running.resolve());
  });

  it.each([
    ['rename folder', true, <RenameFolderDialog folder={FOLDER} onClose={vi.fn()} onRename={() => new Promise(() => undefined)} />, 'Guardar'],
    ['delete folder', true, <DeleteFolderDialog folder={FOLDER} onClose={vi.fn()} onDelete={() => new Promise(() => undefined)} />, 'Eliminar folder'],
    ['new folder', false, <CreateFolderDialog open onClose={vi.fn()} onCreate={() => new Promise(() => undefined)} />, 'Crear folder'],
    [
      'delete credential',
      false,
      <DeleteCredentialDialog credential={webCredential()} onClose={vi.fn()} onDelete={() => new Promise(() => undefined)} />,
      'Eliminar',
    ],
  ])('%s: cancel while busy is enabled = %s', (_name, enabled, element, start) => {
    render(element);
    const textbox = screen.queryByRole('textbox');
    if (textbox !== null) fireEvent.change(textbox, { target: { value: 'Bancos' } });
    fireEvent.click(screen.getByRole('button', { name: start }));
    expect((screen.getByRole('button', { name: 'Cancelar' }) as HTMLButtonElement).disabled).toBe(!enabled);
  });
});

describe('a save the vault file held back, in the dialogs beside the editors', () => {
  // What was typed stays for the save once the file is put right, and the line says why.
  it.each<[string, string, string, (save: () => Promise<never>) => ReactElement]>([
    ['new folder', 'VAULT_NAME_FOLDER', 'En el lugar del archivo de la bóveda hay una carpeta.', (save) => <CreateFolderDialog open onClose={vi.fn()} onCreate={save} />],
    [
      'rename folder',
      'VAULT_NAME_SPECIAL_FILE',
      'En el lugar del archivo de la bóveda hay algo que no es un archivo',
      (save) => <RenameFolderDialog folder={FOLDER} onClose={vi.fn()} onRename={save} />,
    ],
    [
      'profile',
      'STORAGE_FAILURE',
      'No fue posible acceder al archivo cifrado de la bóveda.',
      (save) => <ProfileDialog open profile={{ name: 'Ana', email: '', avatarDataUrl: null }} isLoading={false} onSave={save} onClose={vi.fn()} />,
    ],
  ])('%s, failing with %s', async (_name, code, text, dialog) => {
    render(dialog(() => Promise.reject({ code, message: 'x' })));
    const field = screen.getAllByRole('textbox')[0] as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'Bancos' } });
    fireEvent.submit(field.closest('form') as HTMLFormElement);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain(text));
    expect(field.value).toBe('Bancos');
  });
});

describe('the keyboard focus after a save the vault file held back', () => {
  // The web engine's focus fix-up, which jsdom lacks: a control disabled while it has the focus
  // leaves it to the page's body. (jsdom blurs no disabled control, but gives the body the focus
  // of a control that goes.)
  function dropFocusOfDisabledControls(): () => void {
    const fixUp = new MutationObserver(() => {
      if ((document.activeElement as HTMLButtonElement | null)?.disabled !== true) return;
      const going = document.createElement('input');
      document.body.append(going);
      going.focus();
      going.remove();
    });
    fixUp.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['disabled'] });
    return () => fixUp.disconnect();
  }

  const refuse = (code: string) => vi.fn().mockRejectedValue({ code, message: 'x' });
  // Each row: the dialog, whose save fails; the control the person saves from; how they save.
  type Row = [string, () => ReactElement, () => HTMLElement, 'click' | 'Enter'];
  const rows: Row[] = [
    [
      'rename folder, its button pressed',
      () => <RenameFolderDialog folder={FOLDER} onClose={vi.fn()} onRename={refuse('VAULT_CHANGED_EXTERNALLY')} />,
      () => screen.getByRole('button', { name: 'Guardar' }),
      'click',
    ],
    [
      'new folder, Enter in its name',
      () => <CreateFolderDialog open onClose={vi.fn()} onCreate={refuse('VAULT_NAME_FOLDER')} />,
      () => screen.getByRole('textbox'),
      'Enter',
    ],
    [
      'profile, Enter in the name',
      () => <ProfileDialog open profile={{ name: 'Ana', email: '', avatarDataUrl: null }} isLoading={false} onSave={refuse('STORAGE_FAILURE')} onClose={vi.fn()} />,
      () => screen.getByLabelText('Nombre'),
      'Enter',
    ],
    [
      'card editor, its button pressed',
      () => (
        <EditCredentialDialog
          credential={bankCard()}
          onClose={vi.fn()}
          onUpdate={refuse('VAULT_CHANGED_EXTERNALLY')}
          folders={[]}
          onCreateFolder={vi.fn()}
          onListPasswordHistory={vi.fn()}
          onRevealPasswordHistory={vi.fn()}
          onCopyPasswordHistory={vi.fn()}
          onRestorePasswordHistory={vi.fn()}
          onRevealSecureNote={vi.fn()}
          onSetWindowProtection={vi.fn().mockResolvedValue(null)}
        />
      ),
      () => screen.getByRole('button', { name: 'GUARDAR CAMBIOS' }),
      'click',
    ],
  ];

  it.each(rows)('%s: the focus is back on that control once the error line shows', async (_name, dialog, control, press) => {
    const stopFixUp = dropFocusOfDisabledControls();
    try {
      const user = userEvent.setup();
      render(dialog());
      await user.type(screen.getAllByRole('textbox')[0] as HTMLElement, ' B');
      if (press === 'click') await user.click(control());
      else await user.type(control(), '{Enter}');
      await screen.findByRole('alert');
      await waitFor(() => expect(document.activeElement).toBe(control()));
      expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true);
    } finally {
      stopFixUp();
    }
  });
});

describe('StepUpDialog', () => {
  it('focuses the empty field by a zero-delay timer and empties it each time it opens', () => {
    vi.useFakeTimers();
    const props = { title: 'Confirma el acceso a información bancaria', onClose: vi.fn(), onConfirm: vi.fn() };
    const { rerender } = render(<StepUpDialog open {...props} />);
    const input = () => screen.getByPlaceholderText('Contraseña Maestra') as HTMLInputElement;
    act(() => vi.advanceTimersByTime(0));
    expect(document.activeElement).toBe(input());
    expect(screen.getByText('Step-up Authentication')).toBeTruthy();
    fireEvent.change(input(), { target: { value: 'typed' } });
    rerender(<StepUpDialog open={false} {...props} />);
    rerender(<StepUpDialog open {...props} />);
    expect(input().value).toBe('');
  });
});
