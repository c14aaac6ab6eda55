import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { GeneratePasswordRequest, PasswordGeneratorGateway, SecurityAuditGateway, SecurityAuditResult } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useFeedbackStore } from '../shell';
import { useVaultSettingsStore } from '../vault';
import { PasswordGeneratorDialog, rangeProgress } from './PasswordGeneratorDialog';
import { DEFAULT_GENERATED_LENGTH, usePasswordGeneratorStore } from './passwordGeneratorStore';
import { SecurityAuditSection } from './SecurityAuditSection';
import { usePasswordGenerator } from './usePasswordGenerator';
import { useSecurityAudit } from './useSecurityAudit';

const ALL_GROUPS = { includeUppercase: true, includeLowercase: true, includeNumbers: true, includeSymbols: true };

/** A gateway whose answers the test releases one by one, in any order. */
function heldGateway() {
  const pending: { options: GeneratePasswordRequest; resolve: (password: string) => void; reject: (failure: unknown) => void }[] = [];
  const gateway: PasswordGeneratorGateway = {
    generatePassword: vi.fn(
      (options: GeneratePasswordRequest) => new Promise<string>((resolve, reject) => pending.push({ options, resolve, reject })),
    ),
    copyPassword: vi.fn().mockResolvedValue(null),
  };
  return { gateway, pending };
}

beforeEach(() => {
  setLanguageSilently('es');
  useFeedbackStore.setState({ feedback: null });
  usePasswordGeneratorStore.setState({ length: DEFAULT_GENERATED_LENGTH, ...ALL_GROUPS });
});
afterEach(cleanup);

describe('the generator options', () => {
  it.each([
    [-5, 0],
    [0, 0],
    [16, 16],
    [60, 60],
    [61, 60],
  ])('setLength(%i) stores %i', (given, stored) => {
    usePasswordGeneratorStore.getState().setLength(given);
    expect(usePasswordGeneratorStore.getState().length).toBe(stored);
  });

  it.each([
    [0, '0%'],
    [16, '26.666666666666668%'],
    [60, '100%'],
  ])('the range bar of %i of 60 is filled to %s', (length, progress) => expect(rangeProgress(length)).toBe(progress));
});

describe('usePasswordGenerator', () => {
  it('an older answer that arrives after a newer one is ignored', async () => {
    const { gateway, pending } = heldGateway();
    const { result } = renderHook(() => usePasswordGenerator(gateway));
    let first!: Promise<string>;
    let second!: Promise<string>;
    act(() => {
      first = result.current.generatePassword();
      second = result.current.generatePassword();
    });
    await act(async () => pending[1]!.resolve('newer-password'));
    await act(async () => pending[0]!.resolve('older-password'));
    await expect(first).resolves.toBe('older-password');
    await expect(second).resolves.toBe('newer-password');
    expect(result.current.password).toBe('newer-password');
    expect(result.current.isGenerating).toBe(false);
  });

  it('an older failure after a newer success leaves no error; clearing voids what is in flight', async () => {
    const { gateway, pending } = heldGateway();
    const { result } = renderHook(() => usePasswordGenerator(gateway));
    act(() => {
      void result.current.generatePassword().catch(() => undefined);
      void result.current.generatePassword();
    });
    await act(async () => pending[1]!.resolve('newer'));
    await act(async () => pending[0]!.reject({ code: 'CRYPTO_FAILURE', message: 'x' }));
    expect(result.current.error).toBeNull();

    act(() => void result.current.generatePassword());
    act(() => result.current.clearPassword());
    await act(async () => pending[2]!.resolve('too-late'));
    expect(result.current.password).toBe('');
    expect(result.current.isGenerating).toBe(false);
  });

  it('sends the options as they stand in the store', async () => {
    const { gateway, pending } = heldGateway();
    usePasswordGeneratorStore.setState({ length: 24, includeSymbols: false });
    const { result } = renderHook(() => usePasswordGenerator(gateway));
    act(() => void result.current.generatePassword());
    expect(pending[0]!.options).toEqual({ length: 24, includeUppercase: true, includeLowercase: true, includeNumbers: true, includeSymbols: false });
  });

  it.each([
    ['a copy', { value: null }, 'success', 'Contraseña copiado. Se limpiará automáticamente en 30 segundos si el portapapeles no cambia.'],
    ['a failed copy', { error: { code: 'CLIPBOARD_FAILURE', message: 'x' } }, 'error', 'No fue posible copiar la contraseña.'],
  ] as const)('%s of the edited text shows its message', async (_case, answer, tone, message) => {
    useVaultSettingsStore.getState().patchSettings({ clipboardTtlSeconds: 30 });
    const gateway: PasswordGeneratorGateway = {
      generatePassword: vi.fn(),
      copyPassword: vi.fn(() => ('error' in answer ? Promise.reject(answer.error) : Promise.resolve(null))),
    };
    const { result } = renderHook(() => usePasswordGenerator(gateway));
    act(() => result.current.setPassword('typed by hand'));
    await act(() => result.current.copyPassword().catch(() => undefined));
    expect(gateway.copyPassword).toHaveBeenCalledWith('typed by hand');
    expect(useFeedbackStore.getState().feedback).toMatchObject({ tone, message });
    expect(result.current.isCopying).toBe(false);
  });
});

describe('PasswordGeneratorDialog', () => {
  function mountDialog(answer: (options: GeneratePasswordRequest) => Promise<string>) {
    const gateway: PasswordGeneratorGateway = { generatePassword: vi.fn(answer), copyPassword: vi.fn().mockResolvedValue(null) };
    const onClose = vi.fn();
    const view = render(<PasswordGeneratorDialog open onClose={onClose} gateway={gateway} />);
    const requests = () => vi.mocked(gateway.generatePassword).mock.calls.map(([options]) => options);
    return { gateway, requests, onClose, view };
  }

  const field = () => screen.getByLabelText('Contraseña generada') as HTMLInputElement;
  const copyButton = () => screen.getByRole('button', { name: 'Copiar contraseña' }) as HTMLButtonElement;

  it('opens with one fresh request; length 0 gives an empty password and a disabled copy button', async () => {
    usePasswordGeneratorStore.setState({ length: 0 });
    const { requests } = mountDialog(async ({ length }) => 'x'.repeat(length));
    await waitFor(() => expect(requests()).toHaveLength(1));
    expect(field().value).toBe('');
    expect(copyButton().disabled).toBe(true);
    expect((screen.getByLabelText('Longitud') as HTMLInputElement).style.getPropertyValue('--range-progress')).toBe('0%');
  });

  it('all four groups off: the back end refuses and the error line shows the generator text', async () => {
    const { requests } = mountDialog(async (options) => {
      const any = options.includeUppercase || options.includeLowercase || options.includeNumbers || options.includeSymbols;
      if (!any) throw { code: 'INVALID_PASSWORD_GENERATOR', message: 'Selecciona al menos un grupo' };
      return 'Ab1!Ab1!Ab1!Ab1!';
    });
    await waitFor(() => expect(field().value).toBe('Ab1!Ab1!Ab1!Ab1!'));
    for (const name of ['Incluir mayúsculas (A-Z)', 'Incluir minúsculas (a-z)', 'Incluir números (0-9)', 'Incluir símbolos (@#*&!)']) {
      fireEvent.click(screen.getByRole('checkbox', { name }));
    }
    fireEvent.click(screen.getByRole('button', { name: 'Regenerar contraseña' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('No fue posible generar la contraseña.'));
    expect(field().getAttribute('aria-describedby')).toBe('password-generator-error');
    expect(requests().at(-1)).toEqual({ length: 16, includeUppercase: false, includeLowercase: false, includeNumbers: false, includeSymbols: false });
  });

  it('closing while a request is in flight drops its answer; the next opening starts empty with a fresh request', async () => {
    const answers: ((password: string) => void)[] = [];
    const { gateway, requests, view } = mountDialog(() => new Promise((resolve) => answers.push(resolve)));
    await waitFor(() => expect(answers).toHaveLength(1));
    view.rerender(<PasswordGeneratorDialog open={false} onClose={vi.fn()} gateway={gateway} />);
    await act(async () => answers[0]!('late-answer'));
    view.rerender(<PasswordGeneratorDialog open onClose={vi.fn()} gateway={gateway} />);
    expect(field().value).toBe('');
    await waitFor(() => expect(answers).toHaveLength(2));
    expect((screen.getByRole('button', { name: 'Regenerar contraseña' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answers[1]!('fresh-answer'));
    expect(field().value).toBe('fresh-answer');
    expect(requests()).toHaveLength(2);
  });

  it('the range bar for 16 of 60, and a press on the backdrop closes while one inside does not', async () => {
    const { onClose } = mountDialog(async () => 'p');
    const range = screen.getByLabelText('Longitud') as HTMLInputElement;
    expect(range.style.getPropertyValue('--range-progress')).toBe('26.666666666666668%');
    fireEvent.change(range, { target: { value: '60' } });
    expect(range.style.getPropertyValue('--range-progress')).toBe('100%');
    expect(usePasswordGeneratorStore.getState().length).toBe(60);
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('dialog-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(field().value).toBe('p'));
  });
});

const ALERT = { credentialId: 'c-1', name: 'Correo', username: '', reasons: ['TOO_SHORT', 'MISSING_SYMBOL', 'NEW_RULE'], reuseCount: 1 };
const RESULT: SecurityAuditResult = {
  analyzedCredentials: 4,
  weakCredentials: [ALERT],
  reusedCredentials: [
    { credentialId: 'c-2', name: 'GitHub', username: 'ana', reasons: ['REUSED_PASSWORD'], reuseCount: 2 },
    { credentialId: 'c-3', name: 'GitLab', username: 'ana', reasons: ['REUSED_PASSWORD'], reuseCount: 2 },
  ],
};

describe('useSecurityAudit', () => {
  it('keeps the last result under the error when a run fails, and never rejects', async () => {
    const run = vi.fn<SecurityAuditGateway['run']>().mockResolvedValueOnce(RESULT).mockRejectedValueOnce({ code: 'VAULT_LOCKED', message: 'x' });
    const { result } = renderHook(() => useSecurityAudit({ run }));
    expect(await act(() => result.current.run())).toEqual(RESULT);
    expect(await act(() => result.current.run())).toBeNull();
    expect(result.current).toMatchObject({ result: RESULT, error: 'No fue posible completar la auditoría local de seguridad.', isLoading: false });
  });
});

describe('SecurityAuditSection', () => {
  const section = (props: Partial<Parameters<typeof SecurityAuditSection>[0]> = {}) => {
    const handlers = { onRun: vi.fn(), onEdit: vi.fn() };
    render(<SecurityAuditSection result={null} isLoading={false} error={null} {...handlers} {...props} />);
    return handlers;
  };
  const counters = () => ['Analizadas', 'Débiles', 'Reutilizadas'].map((label) => screen.getByText(label).nextElementSibling?.textContent);

  it.each([
    ['no result', {}, 'Ejecuta el análisis para revisar las credenciales actuales.', 'Ejecutar análisis'],
    ['no result while loading', { isLoading: true }, null, 'Analizando…'],
  ])('%s', (_case, props, intro, button) => {
    section(props);
    expect(screen.queryByText('Ejecuta el análisis para revisar las credenciales actuales.')?.textContent ?? null).toBe(intro);
    expect((screen.getByRole('button', { name: button }) as HTMLButtonElement).disabled).toBe(button === 'Analizando…');
  });

  it('an audit without alerts shows the counters and twice the no-alerts text', () => {
    section({ result: { analyzedCredentials: 3, weakCredentials: [], reusedCredentials: [] } });
    expect(counters()).toEqual(['3', '0', '0']);
    expect(screen.getAllByText('Sin alertas en esta categoría.')).toHaveLength(2);
  });

  it('lists each alert with its reasons in order, an empty user and an unknown code by its key; edit names the credential', () => {
    const { onEdit, onRun } = section({ result: RESULT, error: 'No fue posible completar la auditoría local de seguridad.' });
    expect(counters()).toEqual(['4', '1', '2']);
    expect(screen.getByRole('alert').textContent).toBe('No fue posible completar la auditoría local de seguridad.');
    expect(screen.getByText('Usuario vacío')).toBeTruthy();
    expect(screen.getByText('Tiene menos de 8 caracteres. No contiene símbolos. audit.NEW_RULE')).toBeTruthy();
    expect(screen.getAllByText('La misma contraseña se usa en otra credencial Web.')).toHaveLength(2);
    fireEvent.click(screen.getAllByRole('button', { name: 'Editar' })[2]!);
    expect(onEdit).toHaveBeenCalledWith('c-3');
    fireEvent.click(screen.getByRole('button', { name: 'Ejecutar análisis' }));
    expect(onRun).toHaveBeenCalledTimes(1);
  });
});
