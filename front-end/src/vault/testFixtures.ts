import { vi } from 'vitest';

import type {
  BankCardSummary,
  BankSecretRequest,
  CredentialGateway,
  FolderGateway,
  SecureNoteSummary,
  SyncGateway,
  WebCredentialSummary,
} from '../gateways';

export const WORK_FOLDER = 'f0000000-0000-4000-8000-000000000001';

export function webCredential(overrides: Partial<WebCredentialSummary> = {}): WebCredentialSummary {
  return {
    type: 'web',
    id: 'c0000000-0000-4000-8000-000000000001',
    name: 'GitHub',
    url: 'github.com/ana',
    username: 'ana@example.com',
    description: 'Cuenta de trabajo',
    folderId: WORK_FOLDER,
    passwordHistoryCount: 0,
    ownerLabel: 'Solo tú',
    isFavorite: false,
    isRecent: true,
    ...overrides,
  };
}

export function bankCard(overrides: Partial<BankCardSummary> = {}): BankCardSummary {
  return {
    type: 'bankCard',
    id: 'c0000000-0000-4000-8000-000000000002',
    name: 'Tarjeta principal',
    cardholderName: 'ANA PÉREZ',
    maskedCardNumber: '**** **** **** 4242',
    expiration: '12/29',
    ownerLabel: 'Solo tú',
    isFavorite: true,
    isRecent: false,
    ...overrides,
  };
}

export function secureNote(overrides: Partial<SecureNoteSummary> = {}): SecureNoteSummary {
  return {
    type: 'secureNote',
    id: 'c0000000-0000-4000-8000-000000000003',
    name: 'Códigos de respaldo',
    folderId: null,
    ownerLabel: 'Solo tú',
    isFavorite: false,
    isRecent: false,
    ...overrides,
  };
}

const PROTECTION_REFUSED = { code: 'WINDOW_PROTECTION_FAILURE', message: 'x' };

/** Every card handler as a mock: reveals answer, copies succeed, switching protection on is refused as on Linux. */
export function fakeCardHandlers() {
  return {
    onRevealPassword: vi.fn().mockResolvedValue('s3cret-pass'),
    onCopyUsername: vi.fn().mockResolvedValue(null),
    onCopyPassword: vi.fn().mockResolvedValue(null),
    onShare: vi.fn().mockResolvedValue('shared'),
    onCopySecureNote: vi.fn().mockResolvedValue(null),
    onCopyBankCardholder: vi.fn().mockResolvedValue(null),
    onCopyBankCardNumber: vi.fn().mockResolvedValue(null),
    onCopyBankExpiration: vi.fn().mockResolvedValue(null),
    onRevealBankSecret: vi.fn(async ({ field }: BankSecretRequest) => ({ value: field === 'cvv' ? '123' : '9876' })),
    onCopyBankSecret: vi.fn().mockResolvedValue(null),
    // As on Linux: switching protection on is always refused.
    onSetWindowProtection: vi.fn((enabled: boolean) => (enabled ? Promise.reject(PROTECTION_REFUSED) : Promise.resolve(null))),
    onToggleFavorite: vi.fn().mockResolvedValue(null),
    onEdit: vi.fn(),
    onDelete: vi.fn(),
    onClone: vi.fn().mockResolvedValue(null),
  };
}

type Mocked<T> = { [K in keyof T]: T[K] extends (...args: infer A) => infer R ? ReturnType<typeof vi.fn<(...args: A) => R>> : T[K] };

/** Every credential command as a mock answering null; a test scripts the ones it needs. */
export function fakeCredentialGateway(): Mocked<CredentialGateway> {
  const answer = () => vi.fn().mockResolvedValue(null);
  return {
    listCredentials: vi.fn().mockResolvedValue([]),
    revealPassword: answer(),
    listPasswordHistory: vi.fn().mockResolvedValue([]),
    revealPasswordHistory: answer(),
    copyPasswordHistory: answer(),
    restorePasswordHistory: answer(),
    copyCredentialUsername: answer(),
    copyCredentialPassword: answer(),
    copyCredentialShareText: answer(),
    revealSecureNote: answer(),
    copySecureNote: answer(),
    copyBankCardNumber: answer(),
    copyBankCardholder: answer(),
    copyBankExpiration: answer(),
    revealBankSecret: answer(),
    copyBankSecret: answer(),
    setWindowContentProtection: answer(),
    createCredential: answer(),
    updateCredential: answer(),
    setCredentialFavorite: answer(),
    cloneCredential: answer(),
    deleteCredential: answer(),
  } as Mocked<CredentialGateway>;
}

export function fakeFolderGateway(): Mocked<FolderGateway> {
  return {
    listFolders: vi.fn().mockResolvedValue([]),
    createFolder: vi.fn(),
    renameFolder: vi.fn(),
    deleteFolder: vi.fn(),
  } as Mocked<FolderGateway>;
}

/** A sync gateway whose event, and refusal of a save, the test fires by hand. */
export function fakeSyncGateway() {
  let handler: ((payload: string) => void) | null = null;
  let onRefused: ((shownInPlace: boolean) => void) | null = null;
  const unlisten = vi.fn();
  const gateway = {
    probeOneDrive: vi.fn(),
    recoverOneDriveVault: vi.fn(),
    reloadSyncedVault: vi.fn().mockResolvedValue({ vaultId: 'v', updatedAt: '2026-01-01T00:00:00+00:00', writtenBack: false, keptAt: null, keptIn: null, keptRetired: false }),
    listenForExternalChanges: vi.fn(async (onChange: (payload: string) => void) => {
      handler = onChange;
      return unlisten;
    }),
    listenForRefusedSaves: vi.fn((listener: (shownInPlace: boolean) => void) => {
      onRefused = listener;
      return () => {
        onRefused = null;
      };
    }),
  } satisfies SyncGateway;
  return { gateway, unlisten, fire: () => handler?.('oneDrive'), refuseSave: (shownInPlace = false) => onRefused?.(shownInPlace) };
}

/** A promise the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}
