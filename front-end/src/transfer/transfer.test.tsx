import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type {
  CredentialSummary,
  DataTransferGateway,
  ExportResult,
  FolderSummary,
  ImportPreview,
  ImportResult,
} from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useFeedbackStore } from '../shell';
import { ExportDialog } from './ExportDialog';
import { ImportDialog } from './ImportDialog';
import { useDataTransfer } from './useDataTransfer';

const WORK: FolderSummary = { id: 'f-work', name: 'Trabajo' };
const HOME: FolderSummary = { id: 'f-home', name: 'Casa' };
const EMPTY: FolderSummary = { id: 'f-empty', name: 'Vacío' };

const common = { ownerLabel: 'Solo tú', isFavorite: false, isRecent: false } as const;
const GITHUB: CredentialSummary = {
  ...common,
  type: 'web',
  id: 'c-github',
  name: 'GitHub',
  url: 'github.com',
  username: 'ana@example.com',
  description: '',
  folderId: WORK.id,
  passwordHistoryCount: 0,
};
const MAIL: CredentialSummary = { ...GITHUB, id: 'c-mail', name: 'Correo', username: 'ana', folderId: HOME.id };
const CARD: CredentialSummary = {
  ...common,
  type: 'bankCard',
  id: 'c-card',
  name: 'Visa',
  cardholderName: 'ANA PÉREZ',
  maskedCardNumber: '**** **** **** 4242',
  expiration: '12/29',
};
const NOTE: CredentialSummary = { ...common, type: 'secureNote', id: 'c-note', name: 'Códigos', folderId: WORK.id };
// Its folder is not in the list: shown in no group.
const STRAY: CredentialSummary = { ...GITHUB, id: 'c-stray', name: 'Perdida', folderId: 'f-gone' };

const CREDENTIALS = [GITHUB, MAIL, CARD, NOTE];
const FOLDERS = [HOME, WORK, EMPTY];

const GOOD_PASSWORD = 'portable-pass-1';
const SESSION = 'session-1';

const PREVIEW: ImportPreview = {
  cancelled: false,
  importSessionId: SESSION,
  fileName: 'respaldo.qz',
  totalCredentials: 3,
  duplicateCredentials: 1,
  credentials: [
    { index: 0, credentialType: 'web', name: 'GitHub', url: 'github.com', username: 'ana', folder: null, duplicate: true },
    { index: 1, credentialType: 'bankCard', name: 'Visa', url: '', username: '', folder: null, duplicate: false },
    { index: 2, credentialType: 'secureNote', name: 'Códigos', url: '', username: '', folder: 'Trabajo', duplicate: false },
  ],
};
const CANCELLED_PREVIEW: ImportPreview = {
  cancelled: true,
  importSessionId: null,
  fileName: null,
  totalCredentials: 0,
  duplicateCredentials: 0,
  credentials: [],
};
const IMPORTED: ImportResult = { importedCredentials: 2, overwrittenCredentials: 1, skippedCredentials: 0, createdFolders: 1 };

type Answer<T> = { value: T } | { error: unknown };
const answerWith = <T,>(answer: Answer<T>) => ('value' in answer ? Promise.resolve(answer.value) : Promise.reject(answer.error));
const failure = (code: string) => ({ error: { code, message: 'mensaje del back end' } });

function fakeGateway(overrides: Partial<DataTransferGateway> = {}) {
  return {
    exportCredentials: vi.fn<DataTransferGateway['exportCredentials']>().mockResolvedValue({ cancelled: false, fileName: 'x.qz', exportedCredentials: 1 }),
    prepareImport: vi.fn<DataTransferGateway['prepareImport']>().mockResolvedValue(PREVIEW),
    cancelImport: vi.fn<DataTransferGateway['cancelImport']>().mockResolvedValue(undefined),
    commitImport: vi.fn<DataTransferGateway['commitImport']>().mockResolvedValue(IMPORTED),
    ...overrides,
  };
}

/** Both dialogs on the hook, as the workspace wires them; `closed` counts the closes. */
function Transfer({
  gateway,
  dialog,
  credentials = CREDENTIALS,
  onImported,
  onClosed,
}: {
  gateway: DataTransferGateway;
  dialog: 'export' | 'import';
  credentials?: CredentialSummary[];
  onImported?: () => Promise<void>;
  onClosed: () => void;
}) {
  const transfer = useDataTransfer({ gateway, onImported });
  const [open, setOpen] = useState(true);
  const close = () => {
    onClosed();
    setOpen(false);
  };
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      {dialog === 'export' ? (
        <ExportDialog
          open={open}
          onClose={close}
          credentials={credentials}
          folders={FOLDERS}
          isExporting={transfer.isExporting}
          onExport={transfer.exportCredentials}
        />
      ) : (
        <ImportDialog
          open={open}
          onClose={close}
          isImporting={transfer.isImporting}
          onPrepare={transfer.prepareImport}
          onCancel={transfer.cancelImport}
          onCommit={transfer.commitImport}
        />
      )}
    </>
  );
}

function mount(dialog: 'export' | 'import', gateway = fakeGateway(), extra: { credentials?: CredentialSummary[]; onImported?: () => Promise<void> } = {}) {
  const onClosed = vi.fn();
  render(<Transfer gateway={gateway} dialog={dialog} onClosed={onClosed} {...extra} />);
  return { gateway, onClosed };
}

const toast = () => useFeedbackStore.getState().feedback;
const dialogError = () => screen.queryByRole('alert')?.textContent ?? null;
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const tick = (name: string | RegExp) => fireEvent.click(screen.getByRole('checkbox', { name }));
const exportButton = () => screen.getByRole('button', { name: /^Exportar/ });

beforeEach(() => {
  setLanguageSilently('es');
  useFeedbackStore.setState({ feedback: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('ExportDialog on useDataTransfer', () => {
  it.each<{
    case: string;
    pick: string[];
    password: string;
    confirmation?: string;
    answer?: Answer<ExportResult>;
    message: string | null;
    toast: string | null;
    sent: boolean;
  }>([
    { case: 'nothing selected', pick: [], password: GOOD_PASSWORD, message: 'Selecciona al menos una credencial o folder.', toast: null, sent: false },
    { case: 'an 11-character password', pick: ['GitHub'], password: 'elevenchars', message: 'La contraseña de exportación debe contener al menos 12 caracteres.', toast: null, sent: false },
    { case: 'a different confirmation', pick: ['GitHub'], password: GOOD_PASSWORD, confirmation: 'otra-cosa-12345', message: 'La contraseña de exportación y su confirmación no coinciden.', toast: null, sent: false },
    { case: 'EXPORT_PASSWORD_TOO_WEAK (over 1024 characters)', pick: ['GitHub'], password: 'x'.repeat(1025), answer: failure('EXPORT_PASSWORD_TOO_WEAK'), message: 'La contraseña de exportación debe contener al menos 12 caracteres.', toast: null, sent: true },
    { case: 'EXPORT_PASSWORD_MATCHES_MASTER', pick: ['GitHub'], password: GOOD_PASSWORD, answer: failure('EXPORT_PASSWORD_MATCHES_MASTER'), message: 'Usa una contraseña de exportación distinta a la contraseña maestra.', toast: null, sent: true },
    { case: 'EXPORT_PASSWORD_CONFIRMATION_MISMATCH', pick: ['GitHub'], password: GOOD_PASSWORD, answer: failure('EXPORT_PASSWORD_CONFIRMATION_MISMATCH'), message: 'La contraseña de exportación y su confirmación no coinciden.', toast: null, sent: true },
    { case: 'DATA_EXPORT_FAILED', pick: ['GitHub'], password: GOOD_PASSWORD, answer: failure('DATA_EXPORT_FAILED'), message: 'No fue posible generar el archivo .qz.', toast: null, sent: true },
    { case: 'any other code', pick: ['GitHub'], password: GOOD_PASSWORD, answer: failure('VAULT_LOCKED'), message: 'No fue posible exportar las credenciales seleccionadas.', toast: null, sent: true },
    { case: 'a refusal text', pick: ['GitHub'], password: GOOD_PASSWORD, answer: { error: 'invalid type: null' }, message: 'No fue posible exportar las credenciales seleccionadas.', toast: null, sent: true },
    { case: 'the save dialog dismissed', pick: ['GitHub'], password: GOOD_PASSWORD, answer: { value: { cancelled: true, fileName: null, exportedCredentials: 0 } }, message: null, toast: null, sent: true },
    { case: 'one credential to a named file', pick: ['GitHub'], password: GOOD_PASSWORD, answer: { value: { cancelled: false, fileName: 'bóveda.qz', exportedCredentials: 1 } }, message: null, toast: '1 credencial exportada a bóveda.qz.', sent: true },
    { case: 'one credential without a file name', pick: ['GitHub'], password: GOOD_PASSWORD, answer: { value: { cancelled: false, fileName: null, exportedCredentials: 1 } }, message: null, toast: '1 credencial exportada.', sent: true },
    { case: 'several credentials', pick: ['GitHub', 'Visa'], password: GOOD_PASSWORD, answer: { value: { cancelled: false, fileName: 'b.qz', exportedCredentials: 2 } }, message: null, toast: '2 credenciales exportadas a b.qz.', sent: true },
  ])('$case', async ({ pick, password, confirmation = password, answer, message, toast: expectedToast, sent }) => {
    const gateway = fakeGateway({ exportCredentials: vi.fn(() => answerWith(answer ?? { value: { cancelled: true, fileName: null, exportedCredentials: 0 } })) });
    const { onClosed } = mount('export', gateway);
    for (const name of pick) tick(new RegExp(`^${name} ·`));
    type('Contraseña de exportación', password);
    type('Confirmación', confirmation);
    fireEvent.click(exportButton());

    const succeeds = answer !== undefined && 'value' in answer;
    if (succeeds) await waitFor(() => expect(onClosed).toHaveBeenCalledTimes(1));
    else await waitFor(() => expect(dialogError()).toBe(message));
    expect(toast()?.message ?? null).toBe(expectedToast);
    expect(gateway.exportCredentials).toHaveBeenCalledTimes(sent ? 1 : 0);
    if (sent) {
      expect(gateway.exportCredentials).toHaveBeenCalledWith({
        exportPassword: password,
        exportPasswordConfirmation: confirmation,
        credentialIds: pick.map((name) => CREDENTIALS.find((credential) => credential.name === name)!.id),
      });
    }
    if (!succeeds) {
      // A refusal keeps what the user typed, so they can mend it.
      expect((screen.getByLabelText('Contraseña de exportación') as HTMLInputElement).value).toBe(password);
      expect(onClosed).not.toHaveBeenCalled();
    }
  });

  it('groups by folder in the folders’ order, puts bank cards and unfiled credentials under "Sin folder" and leaves out a credential of an unknown folder', () => {
    mount('export', fakeGateway(), { credentials: [...CREDENTIALS, STRAY] });
    const groups = screen.getAllByRole('group').map((group) =>
      within(group)
        .getAllByRole('checkbox')
        .map((box) => box.closest('label')!.textContent),
    );
    expect(groups).toEqual([
      ['Casa (1)', 'Correo · ana'],
      ['Trabajo (2)', 'GitHub · ana@example.com', 'Códigos · Nota segura'],
      ['Visa · ANA PÉREZ'],
    ]);
    expect(screen.getAllByRole('group')[2]!.textContent).toContain('Sin folder');
    expect(screen.queryByText(/Perdida/)).toBeNull();
  });

  it('sends the ids in the order they were picked; a folder box adds its missing members, then removes them all', async () => {
    const { gateway } = mount('export');
    tick(/^Códigos ·/);
    tick(/^Correo ·/);
    tick('Trabajo (2)');
    expect((screen.getByRole('checkbox', { name: 'Trabajo (2)' }) as HTMLInputElement).checked).toBe(true);
    expect(exportButton().textContent).toBe('Exportar 3');
    type('Contraseña de exportación', GOOD_PASSWORD);
    type('Confirmación', GOOD_PASSWORD);
    fireEvent.click(exportButton());
    await waitFor(() => expect(gateway.exportCredentials).toHaveBeenCalledTimes(1));
    expect(vi.mocked(gateway.exportCredentials).mock.calls[0]![0].credentialIds).toEqual(['c-note', 'c-mail', 'c-github']);
  });

  it('a full folder box empties the folder; select all includes a credential no group shows; clear empties', () => {
    mount('export', fakeGateway(), { credentials: [...CREDENTIALS, STRAY] });
    tick('Trabajo (2)');
    tick('Trabajo (2)');
    expect(exportButton().textContent).toBe('Exportar 0');
    fireEvent.click(screen.getByRole('button', { name: 'Seleccionar todo' }));
    expect(exportButton().textContent).toBe('Exportar 5');
    fireEvent.click(screen.getByRole('button', { name: 'Limpiar' }));
    expect(exportButton().textContent).toBe('Exportar 0');
  });

  it('with no credentials the button reads "Limpiar" and submitting asks for a selection', () => {
    mount('export', fakeGateway(), { credentials: [] });
    expect(screen.getByRole('button', { name: 'Limpiar' })).toBeTruthy();
    type('Contraseña de exportación', GOOD_PASSWORD);
    type('Confirmación', GOOD_PASSWORD);
    fireEvent.click(exportButton());
    expect(dialogError()).toBe('Selecciona al menos una credencial o folder.');
  });

  it('while exporting, ×, cancel and submit are disabled; a dismissed save dialog closes it and the next opening starts empty', async () => {
    let finish: (result: ExportResult) => void = () => undefined;
    const gateway = fakeGateway({ exportCredentials: vi.fn(() => new Promise<ExportResult>((resolve) => (finish = resolve))) });
    const { onClosed } = mount('export', gateway);
    tick(/^GitHub ·/);
    type('Contraseña de exportación', GOOD_PASSWORD);
    type('Confirmación', GOOD_PASSWORD);
    fireEvent.click(exportButton());
    const busy = screen.getByRole('button', { name: 'Exportando…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Cancelar' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: '×' }) as HTMLButtonElement).disabled).toBe(true);
    // No key and no press outside closes it.
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.mouseDown(screen.getByTestId('dialog-backdrop'));
    expect(onClosed).not.toHaveBeenCalled();

    await act(async () => finish({ cancelled: true, fileName: null, exportedCredentials: 0 }));
    expect(onClosed).toHaveBeenCalledTimes(1);
    expect(toast()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'reopen' }));
    expect(exportButton().textContent).toBe('Exportar 0');
    expect((screen.getByLabelText('Contraseña de exportación') as HTMLInputElement).value).toBe('');
  });
});

describe('ImportDialog on useDataTransfer', () => {
  it.each<{
    case: string;
    password: string;
    answer?: Answer<ImportPreview>;
    message: string | null;
    closed: boolean;
  }>([
    { case: 'an empty password', password: '', message: 'Ingresa la contraseña de exportación del archivo .qz.', closed: false },
    { case: 'a password the back end finds too short', password: 'short', answer: failure('EXPORT_PASSWORD_TOO_WEAK'), message: 'No se pudo abrir el archivo .qz. Verifica el archivo y la contraseña de exportación.', closed: false },
    { case: 'another extension', password: GOOD_PASSWORD, answer: failure('INVALID_IMPORT_EXTENSION'), message: 'Selecciona un archivo con extensión .qz.', closed: false },
    { case: 'a file that does not open', password: GOOD_PASSWORD, answer: failure('INVALID_IMPORT_FILE'), message: 'No se pudo abrir el archivo .qz. Verifica el archivo y la contraseña de exportación.', closed: false },
    { case: 'the open dialog dismissed', password: GOOD_PASSWORD, answer: { value: CANCELLED_PREVIEW }, message: null, closed: true },
  ])('$case', async ({ password, answer, message, closed }) => {
    const gateway = fakeGateway({ prepareImport: vi.fn(() => answerWith(answer ?? { value: PREVIEW })) });
    const { onClosed } = mount('import', gateway);
    type('Contraseña de exportación', password);
    fireEvent.click(screen.getByRole('button', { name: 'Seleccionar archivo' }));

    if (closed) await waitFor(() => expect(onClosed).toHaveBeenCalledTimes(1));
    else await waitFor(() => expect(dialogError()).toBe(message));
    expect(gateway.prepareImport).toHaveBeenCalledTimes(answer === undefined ? 0 : 1);
    if (answer !== undefined) expect(gateway.prepareImport).toHaveBeenCalledWith(password);
    // The password never outlives the attempt.
    if (!closed) expect((screen.getByLabelText('Contraseña de exportación') as HTMLInputElement).value).toBe('');
    expect(toast()).toBeNull();
  });

  async function openPreview(gateway = fakeGateway(), extra: { onImported?: () => Promise<void> } = {}) {
    const mounted = mount('import', gateway, extra);
    type('Contraseña de exportación', GOOD_PASSWORD);
    fireEvent.click(screen.getByRole('button', { name: 'Seleccionar archivo' }));
    await screen.findByText('respaldo.qz');
    return mounted;
  }

  it('shows the file, the counts and a row per credential with its badge', async () => {
    await openPreview();
    const rows = screen.getAllByRole('listitem').map((row) => row.textContent);
    expect(rows).toEqual([
      'GitHubgithub.com · anaPosible duplicado',
      'VisaTarjeta bancariaNuevo',
      'CódigosNota seguraNuevo',
    ]);
    expect(screen.getByText('Registros').nextElementSibling?.textContent).toBe('3');
    expect(screen.getByText('Coincidencias sitio/usuario').nextElementSibling?.textContent).toBe('1');
  });

  it.each<{ case: string; choose: (() => void)[]; sent: { detectDuplicates: boolean; duplicateStrategy: 'skip' | 'overwrite' } }>([
    { case: 'the defaults', choose: [], sent: { detectDuplicates: true, duplicateStrategy: 'skip' } },
    { case: 'overwrite chosen', choose: [() => fireEvent.click(screen.getByRole('radio', { name: 'Sobrescribir coincidencias' }))], sent: { detectDuplicates: true, duplicateStrategy: 'overwrite' } },
    { case: 'detection off', choose: [() => tick(/^Detectar duplicados/)], sent: { detectDuplicates: false, duplicateStrategy: 'skip' } },
    {
      case: 'overwrite chosen, then detection off',
      choose: [
        () => fireEvent.click(screen.getByRole('radio', { name: 'Sobrescribir coincidencias' })),
        () => tick(/^Detectar duplicados/),
      ],
      sent: { detectDuplicates: false, duplicateStrategy: 'overwrite' },
    },
  ])('commit with $case sends the last chosen strategy', async ({ choose, sent }) => {
    const onImported = vi.fn(async () => {
      // The list is reloaded before the message.
      expect(toast()).toBeNull();
    });
    const { gateway, onClosed } = await openPreview(fakeGateway(), { onImported });
    for (const step of choose) step();
    if (!sent.detectDuplicates) expect(screen.queryByRole('radiogroup')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Importar' }));
    await waitFor(() => expect(onClosed).toHaveBeenCalledTimes(1));
    expect(gateway.commitImport).toHaveBeenCalledWith({ importSessionId: SESSION, ...sent });
    expect(onImported).toHaveBeenCalledTimes(1);
    expect(toast()).toMatchObject({ tone: 'success', message: 'Importación completada: 2 nuevas, 1 sobrescritas y 0 omitidas.' });
    expect(gateway.cancelImport).not.toHaveBeenCalled();
  });

  it('a reload that fails after the commit leaves the import reported as done', async () => {
    const { onClosed } = await openPreview(fakeGateway(), { onImported: () => Promise.reject(new Error('reload')) });
    fireEvent.click(screen.getByRole('button', { name: 'Importar' }));
    await waitFor(() => expect(onClosed).toHaveBeenCalledTimes(1));
    expect(toast()?.tone).toBe('success');
  });

  it('a commit after 600 seconds shows the expiry in the dialog and as a message, and the preview stays until Back', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    // The back end's rule: a pending import lives 600 seconds.
    let preparedAt = 0;
    const gateway = fakeGateway({
      prepareImport: vi.fn(() => {
        preparedAt = Date.now();
        return Promise.resolve(PREVIEW);
      }),
      commitImport: vi.fn(() =>
        Date.now() - preparedAt > 600_000 ? Promise.reject({ code: 'IMPORT_SESSION_EXPIRED', message: 'x' }) : Promise.resolve(IMPORTED),
      ),
    });
    const { onClosed } = await openPreview(gateway);
    vi.advanceTimersByTime(600_001);
    fireEvent.click(screen.getByRole('button', { name: 'Importar' }));
    await waitFor(() => expect(dialogError()).toBe('La vista previa expiró. Selecciona el archivo nuevamente.'));
    expect(toast()).toMatchObject({ tone: 'error', message: 'La vista previa expiró. Selecciona el archivo nuevamente.' });
    expect(screen.getByText('respaldo.qz')).toBeTruthy();
    expect(onClosed).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Volver' }));
    await screen.findByRole('button', { name: 'Seleccionar archivo' });
    expect(gateway.cancelImport).toHaveBeenCalledWith(SESSION);
    // Back keeps the error line.
    expect(dialogError()).toBe('La vista previa expiró. Selecciona el archivo nuevamente.');
  });

  it('any other commit failure shows the general text and keeps the preview', async () => {
    const { onClosed } = await openPreview(fakeGateway({ commitImport: vi.fn().mockRejectedValue({ code: 'STORAGE_FAILURE', message: 'x' }) }));
    fireEvent.click(screen.getByRole('button', { name: 'Importar' }));
    await waitFor(() => expect(dialogError()).toBe('No fue posible integrar las credenciales al Vault.'));
    expect(toast()).toBeNull();
    expect(screen.getByText('respaldo.qz')).toBeTruthy();
    expect(onClosed).not.toHaveBeenCalled();
  });

  it('a commit refused because the vault file changed outside goes back to choosing the file, the duplicate choices kept', async () => {
    const { gateway, onClosed } = await openPreview(fakeGateway({ commitImport: vi.fn().mockRejectedValueOnce({ code: 'VAULT_CHANGED_EXTERNALLY', message: 'x' }).mockResolvedValue(IMPORTED) }));
    fireEvent.click(screen.getByRole('radio', { name: 'Sobrescribir coincidencias' }));
    fireEvent.click(screen.getByRole('button', { name: 'Importar' }));
    await waitFor(() =>
      expect(dialogError()).toBe('El archivo de la bóveda cambió fuera de Quillora, así que la importación no se guardó. Elige el archivo de nuevo para importarlo en la bóveda como quedó.'),
    );
    expect(screen.getByRole('button', { name: 'Seleccionar archivo' })).toBeTruthy();
    expect(gateway.cancelImport).toHaveBeenCalledWith(SESSION);
    expect(onClosed).not.toHaveBeenCalled();

    type('Contraseña de exportación', GOOD_PASSWORD);
    fireEvent.click(screen.getByRole('button', { name: 'Seleccionar archivo' }));
    await screen.findByText('respaldo.qz');
    fireEvent.click(screen.getByRole('button', { name: 'Importar' }));
    await waitFor(() => expect(onClosed).toHaveBeenCalledTimes(1));
    expect(gateway.commitImport).toHaveBeenLastCalledWith({ importSessionId: SESSION, detectDuplicates: true, duplicateStrategy: 'overwrite' });
  });

  it('× on a preview cancels the session first, even when cancelling fails, then closes; reopening starts at the password', async () => {
    const { gateway, onClosed } = await openPreview(fakeGateway({ cancelImport: vi.fn().mockRejectedValue({ code: 'STORAGE_FAILURE', message: 'x' }) }));
    fireEvent.click(screen.getByRole('radio', { name: 'Sobrescribir coincidencias' }));
    fireEvent.click(screen.getByRole('button', { name: '×' }));
    await waitFor(() => expect(onClosed).toHaveBeenCalledTimes(1));
    expect(gateway.cancelImport).toHaveBeenCalledWith(SESSION);
    fireEvent.click(screen.getByRole('button', { name: 'reopen' }));
    expect(screen.getByRole('button', { name: 'Seleccionar archivo' })).toBeTruthy();
    type('Contraseña de exportación', GOOD_PASSWORD);
    fireEvent.click(screen.getByRole('button', { name: 'Seleccionar archivo' }));
    await screen.findByText('respaldo.qz');
    expect((screen.getByRole('radio', { name: 'Omitir coincidencias' }) as HTMLInputElement).checked).toBe(true);
  });

  it('while a commit runs, ×, Back and Import are disabled', async () => {
    const { gateway } = await openPreview(fakeGateway({ commitImport: vi.fn(() => new Promise<ImportResult>(() => undefined)) }));
    fireEvent.click(screen.getByRole('button', { name: 'Importar' }));
    for (const name of ['×', 'Volver', 'Importando…']) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect(gateway.commitImport).toHaveBeenCalledTimes(1);
  });
});
