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

// A missing, null or undefined parameter leaves its placeholder as it is, so a forgotten value
// shows up instead of vanishing.
function parameter(params: TranslateParams, name: string): unknown {
  const value = Object.hasOwn(params, name) ? params[name] : undefined;
  return value === null ? undefined : value;
}

/**
 * The text of `key` in the current language, else in Spanish, else the key itself. With `params`,
 * each `{{name}}` is replaced by that parameter as text.
 */
export function translate(key: CatalogueKey | (string & {}), params?: TranslateParams): string {
  if (params === undefined) return lookup(key);
  return translateParts(key, params).map(String).join('');
}

/**
 * The text of `key` as `translate` gives it, cut at its placeholders: the pieces of catalogue text
 * and, in their places, the parameters themselves, so a screen can draw a value as an element of
 * its own (a name isolated for direction) inside a translated sentence.
 */
export function translateParts<T>(key: CatalogueKey | (string & {}), params: Readonly<Record<string, T>>): (string | T)[] {
  const text = lookup(key);
  const parts: (string | T)[] = [];
  let from = 0;
  for (const match of text.matchAll(PLACEHOLDER)) {
    const [placeholder, name = ''] = match;
    if (match.index > from) parts.push(text.slice(from, match.index));
    const value = parameter(params, name);
    parts.push(value === undefined ? placeholder : (value as T));
    from = match.index + placeholder.length;
  }
  if (from < text.length) parts.push(text.slice(from));
  return parts;
}

/**
 * A value to quote inside a plain text (a message, a tooltip), between the Unicode marks that
 * isolate it for direction: a right-to-left override in a folder's name cannot reorder the words
 * of the sentence around it. Where the page draws elements, it uses `<bdi>` instead.
 */
export function isolateText(value: string): string {
  return `\u2068${value}\u2069`;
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
