import type { CredentialSummary } from '../gateways';
import { currentLanguage, translate } from '../i18n';
import type { CredentialFilter } from './vaultStore';

function searchLocale(): string {
  return currentLanguage() === 'en' ? 'en-US' : 'es-MX';
}

// Fields joined by single spaces, so a search across the end of one field and the start of the
// next matches. Secrets are never part of it: the page does not hold them.
function haystack(credential: CredentialSummary, secureNoteLabel: string): string {
  switch (credential.type) {
    case 'web':
      return [credential.name, credential.url, credential.username, credential.description].join(' ');
    case 'bankCard':
      return [credential.name, credential.cardholderName, credential.maskedCardNumber, credential.expiration].join(' ');
    case 'secureNote':
      return [credential.name, secureNoteLabel].join(' ');
  }
}

// Lower-casing for a locale costs the browser about as much as the whole rest of a keystroke, and
// the search runs on every keystroke over every credential. Summaries are never changed in place
// (the store replaces them), so each one's lower-cased haystack is kept for as long as the locale
// and the secure-note label it was made with.
let loweredFor = '';
let lowered = new WeakMap<CredentialSummary, string>();

function loweredHaystacks(locale: string, secureNoteLabel: string): (credential: CredentialSummary) => string {
  const made = `${locale}\n${secureNoteLabel}`;
  if (made !== loweredFor) {
    loweredFor = made;
    lowered = new WeakMap();
  }
  const held = lowered;
  return (credential) => {
    let text = held.get(credential);
    if (text === undefined) {
      text = haystack(credential, secureNoteLabel).toLocaleLowerCase(locale);
      held.set(credential, text);
    }
    return text;
  };
}

/** The credentials that pass the search text, the filter and the folder, in their given order. */
export function filterCredentials(
  credentials: readonly CredentialSummary[],
  search: string,
  filter: CredentialFilter,
  selectedFolderId: string | null,
): CredentialSummary[] {
  const locale = searchLocale();
  const needle = search.trim().toLocaleLowerCase(locale);
  const haystackOf = needle === '' ? null : loweredHaystacks(locale, translate('data.secureNoteType'));
  return credentials.filter((credential) => {
    if (filter === 'recent' && !credential.isRecent) return false;
    if (filter === 'favorites' && !credential.isFavorite) return false;
    // Bank cards have no folder, so a selected folder never shows one.
    if (selectedFolderId !== null && (credential.type === 'bankCard' || credential.folderId !== selectedFolderId)) {
      return false;
    }
    return haystackOf === null || haystackOf(credential).includes(needle);
  });
}
