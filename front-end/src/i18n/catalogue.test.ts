import { afterEach, describe, expect, it, vi } from 'vitest';

import { en } from './en';
import { changeLanguage, currentLanguage, onLanguageChange, setLanguageSilently, translate } from './engine';
import { es } from './es';

afterEach(() => {
  setLanguageSilently('es');
});

const PLACEHOLDER = /\{\{\w+\}\}/g;

describe('the two catalogues', () => {
  it('hold the same keys, no empty text and the same placeholders', () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(es).sort());
    for (const [key, text] of Object.entries(es)) {
      const english = en[key as keyof typeof en];
      expect(text.trim(), key).not.toBe('');
      expect(english.trim(), key).not.toBe('');
      expect(english.match(PLACEHOLDER)?.sort(), key).toEqual(text.match(PLACEHOLDER)?.sort());
    }
  });

  it('keep the blanks of the texts that are joined to others', () => {
    for (const catalogue of [es, en]) {
      expect(catalogue['settings.oneDriveHelp']).toMatch(/ $/);
      expect(catalogue['auth.backupWarning']).toMatch(/^ /);
      expect(catalogue['data.exportedTo']).toMatch(/^ /);
    }
  });
});

describe('translate', () => {
  it.each([
    ['es', 'vault.owner', undefined, 'Propietario: {{owner}}'],
    ['es', 'vault.owner', { owner: null }, 'Propietario: {{owner}}'],
    ['es', 'vault.owner', { owner: undefined }, 'Propietario: {{owner}}'],
    ['es', 'vault.owner', {}, 'Propietario: {{owner}}'],
    ['es', 'vault.owner', { owner: 0 }, 'Propietario: 0'],
    ['es', 'vault.owner', { owner: '' }, 'Propietario: '],
    ['en', 'vault.owner', { owner: 'Ana' }, 'Owner: Ana'],
    ['es', 'no.such.key', undefined, 'no.such.key'],
    ['en', 'no.such.key', { name: 'x' }, 'no.such.key'],
    ['fr', 'common.cancel', undefined, 'Cancelar'],
    ['EN', 'common.cancel', undefined, 'Cancelar'],
    ['en', 'common.cancel', undefined, 'Cancel'],
    ['es', 'data.exportedOne', { file: '' }, '1 credencial exportada.'],
    ['en', 'data.exportedOne', { file: '' }, '1 credential exported.'],
    ['en', 'data.exportedMany', { count: 3, file: ' to vault.qz' }, '3 credentials exported to vault.qz.'],
    ['es', 'data.importCompleted', { imported: 2, overwritten: 0 }, 'Importación completada: 2 nuevas, 0 sobrescritas y {{skipped}} omitidas.'],
    ['es', 'audit.TOO_SHORT', undefined, 'Tiene menos de 8 caracteres.'],
  ])('in %s, %s with %o gives %s', (language, key, params, expected) => {
    setLanguageSilently(language);
    expect(translate(key, params)).toBe(expected);
  });

  it('fills a label that is itself a text of the current language', () => {
    setLanguageSilently('en');
    const label = translate('feedback.username');
    expect(translate('feedback.clipboardCopied', { label, seconds: 30 })).toBe(
      'Username copied. It will be cleared automatically in 30 seconds if the clipboard does not change.',
    );
  });

  it('does not read inherited properties as parameters', () => {
    expect(translate('vault.owner', Object.create({ owner: 'inherited' }) as Record<string, unknown>)).toBe('Propietario: {{owner}}');
  });
});

describe('language changes', () => {
  it('changeLanguage sets the language and html lang and tells the listeners only on a change', () => {
    const listener = vi.fn();
    const stop = onLanguageChange(listener);
    changeLanguage('es');
    expect(listener).not.toHaveBeenCalled();
    changeLanguage('en');
    expect(currentLanguage()).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    expect(listener).toHaveBeenCalledExactlyOnceWith('en');
    stop();
    changeLanguage('es');
    expect(listener).toHaveBeenCalledOnce();
    expect(document.documentElement.lang).toBe('es');
  });

  it('setLanguageSilently sets both without telling the listeners', () => {
    const listener = vi.fn();
    const stop = onLanguageChange(listener);
    setLanguageSilently('en');
    expect(currentLanguage()).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    expect(listener).not.toHaveBeenCalled();
    stop();
  });
});
