import { afterEach, describe, expect, it } from 'vitest';

import { setLanguageSilently } from '../i18n';
import { AuthError, authErrorText, KNOWN_AUTH_ERROR_CODES, readErrorCode, toAuthError } from './errors';

afterEach(() => {
  setLanguageSilently('es');
});

describe('readErrorCode', () => {
  it.each([
    [{ code: 'VAULT_LOCKED', message: 'x' }, 'VAULT_LOCKED'],
    [{ code: 'SOMETHING_NEW' }, 'SOMETHING_NEW'],
    [new AuthError('VAULT_NOT_FOUND', 'x'), 'VAULT_NOT_FOUND'],
    ['VAULT_LOCKED', null],
    [{ code: 7 }, null],
    [null, null],
    [undefined, null],
    [new Error('CLIPBOARD_FAILURE'), null],
    [{ message: 'no code' }, null],
  ])('%o gives %s', (failure, code) => {
    expect(readErrorCode(failure)).toBe(code);
  });
});

describe('toAuthError', () => {
  const unexpected = 'Ocurrió un error inesperado al procesar la bóveda.';
  it.each([
    [{ code: 'VAULT_CORRUPTED', message: 'texto del núcleo' }, 'VAULT_CORRUPTED', 'La bóveda no pudo validarse. El archivo puede estar dañado o haber sido modificado.'],
    [{ code: 'MASTER_PASSWORD_TOO_WEAK' }, 'MASTER_PASSWORD_TOO_WEAK', 'Usa una contraseña maestra de al menos 12 caracteres.'],
    [{ code: 'VAULT_CHANGED_EXTERNALLY', message: 'x' }, 'VAULT_CHANGED_EXTERNALLY', 'El archivo de la bóveda cambió fuera de Quillora mientras se abría. Inténtalo de nuevo.'],
    [{ code: 'VAULT_NAME_FOLDER', message: 'texto del núcleo' }, 'VAULT_NAME_FOLDER', 'En el lugar del archivo de la bóveda hay una carpeta. Quillora no leyó ni escribió nada ahí: mueve o renombra esa carpeta y vuelve a intentarlo.'],
    [{ code: 'FOLDER_NOT_FOUND', message: 'x' }, 'UNEXPECTED_AUTH_ERROR', unexpected],
    [{ code: 7 }, 'UNEXPECTED_AUTH_ERROR', unexpected],
    // An object with an unknown code is never read as a text.
    [{ code: ' vault_not_found' }, 'UNEXPECTED_AUTH_ERROR', unexpected],
    [null, 'UNEXPECTED_AUTH_ERROR', unexpected],
    [undefined, 'UNEXPECTED_AUTH_ERROR', unexpected],
    ['invalid args `request` for command `unlock_vault`: missing field `masterPassword`', 'UNEXPECTED_AUTH_ERROR', unexpected],
    ['  vault_not_found \n', 'VAULT_NOT_FOUND', 'No se encontró una bóveda local para desbloquear.'],
    ['BACKEND_UNAVAILABLE', 'BACKEND_UNAVAILABLE', 'No fue posible comunicarse con el núcleo seguro de Quillora.'],
    [new Error('VAULT_NOT_FOUND'), 'UNEXPECTED_AUTH_ERROR', unexpected],
    [42, 'UNEXPECTED_AUTH_ERROR', unexpected],
  ])('%o gives %s', (failure, code, message) => {
    const error = toAuthError(failure);
    expect(error).toBeInstanceOf(AuthError);
    expect(error).toBeInstanceOf(Error);
    expect({ name: error.name, code: error.code, message: error.message }).toEqual({ name: 'AuthError', code, message });
  });

  it('gives an AuthError back unchanged, so it may be applied twice', () => {
    const error = new AuthError('VAULT_ALREADY_EXISTS', 'texto propio');
    expect(toAuthError(error)).toBe(error);
    expect(toAuthError(toAuthError({ code: 'SAME_MASTER_PASSWORD' })).message).toBe(
      'La nueva contraseña debe ser distinta de la actual.',
    );
  });

  it('has a catalogue text for every known code in both languages', () => {
    for (const language of ['es', 'en']) {
      setLanguageSilently(language);
      for (const code of KNOWN_AUTH_ERROR_CODES) expect(authErrorText(code)).not.toMatch(/^[a-z]+\./);
    }
    expect(KNOWN_AUTH_ERROR_CODES).toHaveLength(25);
  });
});
