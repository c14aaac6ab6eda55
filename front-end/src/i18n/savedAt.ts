import { currentLanguage } from './engine';

/** The date and time of `savedAt` (an RFC 3339 text) as the person reads them in the current language. */
export function savedAtText(savedAt: string): string {
  return new Date(savedAt).toLocaleString(currentLanguage() === 'en' ? 'en-US' : 'es-MX', { dateStyle: 'long', timeStyle: 'short' });
}
