import { translate } from '../../i18n';
import type {
  BankCardSummary,
  BankSecretRequest,
  CredentialSummary,
  SecureNoteSummary,
  WebCredentialSummary,
} from '../contract';
import type { CredentialGateway } from '../credentialGateway';
import { BANK_SECRET_TTL_SECONDS, copyWithTtl, previewCopy } from './previewClipboard';
import {
  CARD_MASK_PREFIX,
  nowText,
  type PreviewHistoryEntry,
  previewState,
  previewVaultData,
  previewVaultSettings,
} from './previewState';

const MAX_HISTORY_ENTRIES = 5;

// The credential twin's failures carry a code and nothing else, as the page reads only the code.
function failure(code: string): { code: string } {
  return { code };
}

function indexOf(credentialId: string): number {
  const index = previewVaultData.summaries.findIndex((summary) => summary.id === credentialId);
  if (index < 0) throw failure('CREDENTIAL_NOT_FOUND');
  return index;
}

function lookup(credentialId: string): CredentialSummary {
  return previewVaultData.summaries[indexOf(credentialId)] as CredentialSummary;
}

function lookupWeb(credentialId: string): WebCredentialSummary {
  const summary = lookup(credentialId);
  if (summary.type !== 'web') throw failure('CREDENTIAL_TYPE_MISMATCH');
  return summary;
}

function lookupBank(credentialId: string): BankCardSummary {
  const summary = lookup(credentialId);
  if (summary.type !== 'bankCard') throw failure('CREDENTIAL_TYPE_MISMATCH');
  return summary;
}

function lookupNote(credentialId: string): SecureNoteSummary {
  const summary = lookup(credentialId);
  if (summary.type !== 'secureNote') throw failure('CREDENTIAL_TYPE_MISMATCH');
  return summary;
}

/** Puts `summary` where the credential of the same id stands and gives a copy. */
function replace(summary: CredentialSummary): CredentialSummary {
  previewVaultData.summaries[indexOf(summary.id)] = summary;
  return { ...summary };
}

function prepend(summary: CredentialSummary): CredentialSummary {
  previewVaultData.summaries.unshift(summary);
  return { ...summary };
}

function maskOf(cardNumber: string): string {
  return CARD_MASK_PREFIX + cardNumber.replace(/\D/g, '').slice(-4);
}

function historyOf(credentialId: string): PreviewHistoryEntry[] {
  return previewVaultData.histories.get(credentialId) ?? [];
}

/** Keeps the password being replaced as the newest history entry, at most five in all. */
function rememberPassword(credentialId: string, password: string): PreviewHistoryEntry[] {
  const history = [...historyOf(credentialId), { id: crypto.randomUUID(), changedAt: nowText(), password }];
  const kept = history.slice(-MAX_HISTORY_ENTRIES);
  previewVaultData.histories.set(credentialId, kept);
  return kept;
}

function historyEntry(credentialId: string, historyId: string): PreviewHistoryEntry {
  const entry = historyOf(credentialId).find((item) => item.id === historyId);
  if (entry === undefined) throw failure('PASSWORD_HISTORY_NOT_FOUND');
  return entry;
}

function bankSecret({ credentialId, field, masterPassword }: BankSecretRequest): string {
  lookupBank(credentialId);
  // The preview has no Windows Hello step: the security code and the PIN always need the password.
  if (masterPassword === undefined || masterPassword !== previewState.masterPassword) {
    throw failure('SENSITIVE_AUTHENTICATION_REQUIRED');
  }
  const secrets = previewVaultData.bankSecrets.get(credentialId);
  return (field === 'cvv' ? secrets?.cvv : secrets?.pin) ?? '';
}

function noteContent(credentialId: string): string {
  lookupNote(credentialId);
  return previewVaultData.notes.get(credentialId) ?? '';
}

async function copied(text: string): Promise<null> {
  await previewCopy(text);
  return null;
}

function forget(credentialId: string): void {
  previewVaultData.passwords.delete(credentialId);
  previewVaultData.notes.delete(credentialId);
  previewVaultData.bankSecrets.delete(credentialId);
  previewVaultData.histories.delete(credentialId);
}

export const previewCredentialGateway: CredentialGateway = {
  listCredentials: async () => previewVaultData.summaries.map((summary) => ({ ...summary })),

  revealPassword: async (credentialId) => {
    lookupWeb(credentialId);
    return previewVaultData.passwords.get(credentialId) ?? '';
  },

  listPasswordHistory: async (credentialId) => {
    lookupWeb(credentialId);
    return historyOf(credentialId)
      .map(({ id, changedAt }) => ({ id, changedAt }))
      .reverse();
  },

  revealPasswordHistory: async (credentialId, historyId) => historyEntry(credentialId, historyId).password,

  copyPasswordHistory: async (credentialId, historyId) => copied(historyEntry(credentialId, historyId).password),

  restorePasswordHistory: async (credentialId, historyId) => {
    const summary = lookupWeb(credentialId);
    const entry = historyEntry(credentialId, historyId);
    previewVaultData.histories.set(
      credentialId,
      historyOf(credentialId).filter((item) => item.id !== historyId),
    );
    const history = rememberPassword(credentialId, previewVaultData.passwords.get(credentialId) ?? '');
    previewVaultData.passwords.set(credentialId, entry.password);
    return replace({ ...summary, passwordHistoryCount: history.length, isRecent: true });
  },

  copyCredentialUsername: async (credentialId) => copied(lookupWeb(credentialId).username),

  copyCredentialPassword: async (credentialId) => {
    lookupWeb(credentialId);
    return copied(previewVaultData.passwords.get(credentialId) ?? '');
  },

  copyCredentialShareText: async (credentialId) => {
    const settings = previewVaultSettings();
    if (!settings.allowCredentialSharing) throw failure('SHARING_DISABLED');
    if (!settings.shareSessionActive) throw failure('SHARING_SESSION_REQUIRED');
    const { name, url, username } = lookupWeb(credentialId);
    const password = previewVaultData.passwords.get(credentialId) ?? '';
    return copied(`Nombre: ${name}\nSitio: ${url}\nUsuario: ${username}\nPass: ${password}`);
  },

  revealSecureNote: async (credentialId) => noteContent(credentialId),

  copySecureNote: async (credentialId) => copied(noteContent(credentialId)),

  copyBankCardNumber: async (credentialId) => {
    lookupBank(credentialId);
    return copied(previewVaultData.bankSecrets.get(credentialId)?.cardNumber ?? '');
  },

  copyBankCardholder: async (credentialId) => copied(lookupBank(credentialId).cardholderName),

  copyBankExpiration: async (credentialId) => copied(lookupBank(credentialId).expiration),

  revealBankSecret: async (request) => ({ value: bankSecret(request) }),

  copyBankSecret: async (request) => {
    const value = bankSecret(request);
    // A security code or PIN stays on the clipboard for 15 s at most, whatever the setting says.
    await copyWithTtl(value, Math.min(previewState.clipboardTtlSeconds, BANK_SECRET_TTL_SECONDS));
    return null;
  },

  setWindowContentProtection: async () => null,

  createCredential: async (request) => {
    const id = crypto.randomUUID();
    const ownerLabel = translate('auth.onlyYou');
    if (request.type === 'web') {
      previewVaultData.passwords.set(id, request.password);
      return prepend({
        type: 'web',
        id,
        name: request.name,
        url: request.url,
        username: request.username,
        description: request.description ?? '',
        folderId: request.folderId ?? null,
        ownerLabel,
        isFavorite: request.favorite,
        isRecent: true,
        passwordHistoryCount: 0,
      });
    }
    if (request.type === 'bankCard') {
      previewVaultData.bankSecrets.set(id, { cardNumber: request.cardNumber, cvv: request.cvv, pin: request.pin });
      return prepend({
        type: 'bankCard',
        id,
        name: request.name,
        cardholderName: request.cardholderName,
        maskedCardNumber: maskOf(request.cardNumber),
        expiration: request.expiration,
        ownerLabel,
        isFavorite: request.favorite,
        isRecent: true,
      });
    }
    previewVaultData.notes.set(id, request.content);
    return prepend({
      type: 'secureNote',
      id,
      name: request.name,
      folderId: request.folderId ?? null,
      ownerLabel,
      isFavorite: request.favorite,
      isRecent: true,
    });
  },

  updateCredential: async (request) => {
    const { credentialId } = request;
    const stored = lookup(credentialId);
    if (stored.type !== request.type) throw failure('CREDENTIAL_TYPE_MISMATCH');
    if (stored.type === 'web' && request.type === 'web') {
      const current = previewVaultData.passwords.get(credentialId) ?? '';
      if (request.password !== null && request.password !== '' && request.password !== current) {
        rememberPassword(credentialId, current);
        previewVaultData.passwords.set(credentialId, request.password);
      }
      return replace({
        ...stored,
        name: request.name,
        url: request.url,
        username: request.username,
        description: request.description ?? '',
        folderId: request.folderId ?? null,
        isFavorite: request.favorite,
        passwordHistoryCount: historyOf(credentialId).length,
      });
    }
    if (stored.type === 'bankCard' && request.type === 'bankCard') {
      const secrets = previewVaultData.bankSecrets.get(credentialId) ?? { cardNumber: '', cvv: '', pin: '' };
      const given = (value: string | null, kept: string) => (value === null || value === '' ? kept : value);
      const next = {
        cardNumber: given(request.cardNumber, secrets.cardNumber),
        cvv: given(request.cvv, secrets.cvv),
        pin: given(request.pin, secrets.pin),
      };
      previewVaultData.bankSecrets.set(credentialId, next);
      return replace({
        ...stored,
        name: request.name,
        cardholderName: request.cardholderName,
        expiration: request.expiration,
        isFavorite: request.favorite,
        maskedCardNumber: maskOf(next.cardNumber),
      });
    }
    if (stored.type === 'secureNote' && request.type === 'secureNote') {
      previewVaultData.notes.set(credentialId, request.content);
      return replace({ ...stored, name: request.name, folderId: request.folderId ?? null, isFavorite: request.favorite });
    }
    throw failure('CREDENTIAL_TYPE_MISMATCH');
  },

  setCredentialFavorite: async (credentialId, favorite) => replace({ ...lookup(credentialId), isFavorite: favorite }),

  cloneCredential: async (credentialId) => {
    const source = lookup(credentialId);
    const id = crypto.randomUUID();
    const password = previewVaultData.passwords.get(credentialId);
    if (password !== undefined) previewVaultData.passwords.set(id, password);
    const secrets = previewVaultData.bankSecrets.get(credentialId);
    if (secrets !== undefined) previewVaultData.bankSecrets.set(id, { ...secrets });
    const note = previewVaultData.notes.get(credentialId);
    if (note !== undefined) previewVaultData.notes.set(id, note);
    const copy: CredentialSummary =
      source.type === 'web' ? { ...source, id, isRecent: true, passwordHistoryCount: 0 } : { ...source, id, isRecent: true };
    return prepend(copy);
  },

  deleteCredential: async (credentialId) => {
    previewVaultData.summaries.splice(indexOf(credentialId), 1);
    forget(credentialId);
    return credentialId;
  },
};
