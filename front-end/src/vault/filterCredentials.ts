import type { CredentialSummary } from '../gateways';
import { currentLanguage, translate } from '../i18n';
import type { CredentialFilter } from './vaultStore';

function searchLocale(): string {
  return currentLanguage() === 'en' ? 'en-US' : 'es-MX';
}

// Fields joined by single spaces, so a search across the end of one field and the start of the
// next matches. Secrets are never part of it: the page does not hold them.
function haystack(credential: CredentialSummary): string {
  switch (credential.type) {
    case 'web':
      return [credential.name, credential.url, credential.username, credential.description].join(' ');
    case 'bankCard':
      return [credential.name, credential.cardholderName, credential.maskedCardNumber, credential.expiration].join(' ');
    case 'secureNote':
      return [credential.name, translate('data.secureNoteType')].join(' ');
  }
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
  return credentials.filter((credential) => {
    if (filter === 'recent' && !credential.isRecent) return false;
    if (filter === 'favorites' && !credential.isFavorite) return false;
    // Bank cards have no folder, so a selected folder never shows one.
    if (selectedFolderId !== null && (credential.type === 'bankCard' || credential.folderId !== selectedFolderId)) {
      return false;
    }
    return needle === '' || haystack(credential).toLocaleLowerCase(locale).includes(needle);
  });
}
