import { en } from './en';
import { type CatalogueKey, es } from './es';

export type TranslateParams = Readonly<Record<string, unknown>>;
type LanguageListener = (language: string) => void;

const catalogues: Readonly<Record<string, Readonly<Record<string, string>>>> = { es, en };

let language = 'es';
const listeners = new Set<LanguageListener>();

const PLACEHOLDER = /\{\{(\w+)\}\}/g;

function lookup(key: string): string {
  // Only `en` selects English; any other value reads Spanish, which also backs up a missing text.
  const current = language === 'en' ? catalogues.en : catalogues.es;
  return current?.[key] ?? catalogues.es?.[key] ?? key;
}

/**
 * The text of `key` in the current language, else in Spanish, else the key itself. With `params`,
 * each `{{name}}` is replaced by that parameter as text; a missing, null or undefined parameter
 * leaves its placeholder as it is, so a forgotten value shows up instead of vanishing.
 */
export function translate(key: CatalogueKey | (string & {}), params?: TranslateParams): string {
  const text = lookup(key);
  if (params === undefined) return text;
  return text.replace(PLACEHOLDER, (placeholder, name: string) => {
    const value = Object.hasOwn(params, name) ? params[name] : undefined;
    return value === null || value === undefined ? placeholder : String(value);
  });
}

function writeDocumentLanguage(next: string): void {
  // Other pieces read the html `lang` attribute for date and number formats: it must always agree.
  if (typeof document !== 'undefined') document.documentElement.lang = next;
}

export function changeLanguage(next: string): void {
  if (next === language) return;
  language = next;
  writeDocumentLanguage(next);
  for (const listener of listeners) listener(next);
}

/** Sets the language at boot, before anything has rendered: no comparison and no listeners. */
export function setLanguageSilently(next: string): void {
  language = next;
  writeDocumentLanguage(next);
}

export function currentLanguage(): string {
  return language;
}

/** Registers a listener of `changeLanguage`; gives the function that removes it. */
export function onLanguageChange(listener: LanguageListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
