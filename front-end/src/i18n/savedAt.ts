import { currentLanguage } from './engine';

/**
 * The date and time of `savedAt` (an RFC 3339 text) as the person reads them in the current language:
 * to the second and with the zone they are told in, so that they can be matched with a backup's
 * name, which carries the time in UTC.
 */
export function savedAtText(savedAt: string): string {
  return new Date(savedAt).toLocaleString(currentLanguage() === 'en' ? 'en-US' : 'es-MX', { dateStyle: 'long', timeStyle: 'long' });
}
