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

// Every source file of the page, the tests and their helpers aside.
const SOURCES: Readonly<Record<string, string>> = import.meta.glob(
  ['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!../**/test*.{ts,tsx}'],
  { query: '?raw', import: 'default', eager: true },
);

// A key built from a template, by the values its placeholder can take: the card secrets the
// bank-card fields label, and the audit's reason codes as the back end sends them.
const TEMPLATE_KEYS: Readonly<Record<string, readonly string[]>> = {
  'vault.${key}': ['cardNumber', 'cvv', 'pin'],
  'audit.${code}': ['TOO_SHORT', 'MISSING_UPPERCASE', 'MISSING_LOWERCASE', 'MISSING_NUMBER', 'MISSING_SYMBOL', 'REUSED_PASSWORD'],
};

const CLOSERS: Readonly<Record<string, string>> = { '(': ')', '[': ']', '{': '}' };

/** The text of the first argument of the call whose opening parenthesis ends just before `start`. */
function firstArgument(source: string, start: number): string {
  const open: string[] = [];
  let quote: string | null = null;
  for (let index = start; index < source.length; index += 1) {
    const char = source[index] as string;
    if (quote !== null) {
      if (char === '\\') index += 1;
      else if (char === quote) quote = null;
    } else if (char === "'" || char === '"' || char === '`') quote = char;
    else if (char in CLOSERS) open.push(CLOSERS[char] as string);
    else if (open.length > 0 && char === open.at(-1)) open.pop();
    else if (open.length === 0 && (char === ',' || char === ')')) return source.slice(start, index);
  }
  return source.slice(start);
}

/**
 * The keys that the calls of `translate` in `source` name as written: every dotted literal of
 * their first argument (both branches of a choice; codes compared on the way have no dot), and
 * each template literal through `TEMPLATE_KEYS`, or itself when it is not there to be resolved.
 */
function keysNamedIn(source: string): string[] {
  const keys: string[] = [];
  for (const call of source.matchAll(/(?<![\w.])translate\(/g)) {
    const argument = firstArgument(source, (call.index ?? 0) + call[0].length);
    for (const [, single, double, template] of argument.matchAll(/'([^']*)'|"([^"]*)"|`([^`]*)`/g)) {
      if (template !== undefined && template.includes('${')) {
        const [prefix] = template.split('${');
        keys.push(...(TEMPLATE_KEYS[template]?.map((value) => `${prefix}${value}`) ?? [template]));
      } else {
        const text = single ?? double ?? template ?? '';
        if (/^[a-z]+(\.[A-Za-z0-9_]+)+$/.test(text)) keys.push(text);
      }
    }
  }
  return keys;
}

describe('the keys the page uses', () => {
  it('are in both catalogues', () => {
    expect(Object.keys(SOURCES)).toContain('../vault/CredentialFields.tsx');
    const missing = Object.entries(SOURCES).flatMap(([file, source]) =>
      keysNamedIn(source)
        .filter((key) => !Object.hasOwn(es, key) || !Object.hasOwn(en, key))
        .map((key) => `${file}: ${key}`),
    );
    expect(missing).toEqual([]);
  });

  it.each<[string, string, string[]]>([
    ['a plain key', "translate('common.hide')", ['common.hide']],
    ['both branches of a choice, not the code compared', "translate(code === 'NOT_FOUND' ? 'errors.a' : \"errors.b\", { name: 'x.y' })", ['errors.a', 'errors.b']],
    ['a template resolved by its values', 'translate(`vault.${key}`)', ['vault.cardNumber', 'vault.cvv', 'vault.pin']],
    ['a template nobody resolved, as written', 'translate(`vault.${other}`)', ['vault.${other}']],
    ['a nested call in the first argument', "translate(pick(a, 'b.c'), { x: 'd.e' })", ['b.c']],
  ])('are read from %s', (_case, source, keys) => {
    expect(keysNamedIn(source)).toEqual(keys);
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
