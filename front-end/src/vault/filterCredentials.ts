import type { CredentialSummary } from '../gateways';
import { translate } from '../i18n';
import type { CredentialFilter } from './vaultStore';

// The search ignores case as Spanish and English do. Neither has case mappings of its own (the
// language-specific ones are Turkish, Azeri and Lithuanian), so the plain lower-casing gives the
// same text as the locale's, without the engine resolving the locale on every call, which costs
// several times the mapping itself.
const lowerCased = (text: string) => text.toLowerCase();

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

// The search runs on every keystroke over every credential, and lower-casing its texts costs the
// browser more than the rest of it. Summaries are never changed in place (the store replaces them),
// so each one's lower-cased haystack is kept for as long as the secure-note label it was made with,
// which changes with the language.
let loweredFor: string | null = null;
let lowered = new WeakMap<CredentialSummary, string>();

function loweredHaystacks(secureNoteLabel: string): (credential: CredentialSummary) => string {
  if (secureNoteLabel !== loweredFor) {
    loweredFor = secureNoteLabel;
    lowered = new WeakMap();
  }
  const held = lowered;
  return (credential) => {
    let text = held.get(credential);
    if (text === undefined) {
      text = lowerCased(haystack(credential, secureNoteLabel));
      held.set(credential, text);
    }
    return text;
  };
}

// Longest stretch of warming up done at once; a keystroke arriving meanwhile waits at most this long.
const WARM_UP_SLICE_MS = 4;

type IdleScheduler = (work: () => void) => () => void;

// Idle callbacks where the engine has them; otherwise a task, which still lets input go first.
const whenIdle: IdleScheduler = (work) => {
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(work);
    return () => window.cancelIdleCallback(handle);
  }
  const handle = window.setTimeout(work, 0);
  return () => window.clearTimeout(handle);
};

/**
 * Lower-cases the search texts of `credentials` ahead of the first keystroke, a few milliseconds
 * at a time while the page is idle: made on that keystroke instead, the texts of a large vault
 * hold it up for tens of milliseconds. Results never depend on it; the search makes whatever is
 * missing. Returns a way to stop.
 */
export function prepareSearchTexts(credentials: readonly CredentialSummary[], schedule: IdleScheduler = whenIdle): () => void {
  const haystackOf = loweredHaystacks(translate('data.secureNoteType'));
  let next = 0;
  let cancel: () => void = () => undefined;
  const slice = () => {
    const end = performance.now() + WARM_UP_SLICE_MS;
    while (next < credentials.length) {
      haystackOf(credentials[next] as CredentialSummary);
      next += 1;
      if (next % 64 === 0 && performance.now() >= end) break;
    }
    if (next < credentials.length) cancel = schedule(slice);
  };
  if (credentials.length > 0) cancel = schedule(slice);
  return () => cancel();
}

/** The credentials that pass the search text, the filter and the folder, in their given order. */
export function filterCredentials(
  credentials: readonly CredentialSummary[],
  search: string,
  filter: CredentialFilter,
  selectedFolderId: string | null,
): CredentialSummary[] {
  const needle = lowerCased(search.trim());
  // How the vault opens: nothing to sift out, and the page's code not yet warmed up enough for a
  // pass over every credential to be cheap.
  if (needle === '' && filter === 'all' && selectedFolderId === null) return credentials.slice();
  const haystackOf = needle === '' ? null : loweredHaystacks(translate('data.secureNoteType'));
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
