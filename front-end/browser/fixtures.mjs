// The demo vault that the browser tests' bridge doubles answer with: a web login, a bank card and
// a secure note, and two folders.

export const DEMO_FOLDERS = [
  { id: 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', name: 'Trabajo' },
  { id: 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb', name: 'Personal' },
];

export const DEMO_WEB = {
  type: 'web',
  id: '11111111-1111-4111-8111-111111111111',
  name: 'GitHub',
  url: 'github.com',
  username: 'ana@example.com',
  description: 'Cuenta personal de desarrollo',
  folderId: DEMO_FOLDERS[0].id,
  passwordHistoryCount: 1,
  ownerLabel: 'Solo tú',
  isFavorite: true,
  isRecent: true,
};

export const DEMO_BANK_CARD = {
  type: 'bankCard',
  id: '22222222-2222-4222-8222-222222222222',
  name: 'Amazon',
  cardholderName: 'ANA PÉREZ',
  maskedCardNumber: '**** **** **** 4242',
  expiration: '08/29',
  ownerLabel: 'Solo tú',
  isFavorite: false,
  isRecent: false,
};

export const DEMO_SECURE_NOTE = {
  type: 'secureNote',
  id: '33333333-3333-4333-8333-333333333333',
  name: 'Códigos de respaldo',
  folderId: null,
  ownerLabel: 'Solo tú',
  isFavorite: false,
  isRecent: false,
};

export const DEMO_MASTER_PASSWORD = 'demo master password';

// The load's answers that put the program's page on each sign-in screen, by screen.
export const SIGN_IN_SCREENS = {
  'first-run': { get_vault_status: { value: { state: 'notInitialized' } } },
  unlock: {
    get_vault_status: { value: { state: 'locked' } },
    get_windows_hello_status: { value: { supported: false, enabled: false, masterPasswordRequired: false } },
  },
  'windows-hello': {
    get_vault_status: { value: { state: 'locked' } },
    get_windows_hello_status: { value: { supported: true, enabled: true, masterPasswordRequired: false } },
  },
  recovery: {
    get_vault_status: { value: { state: 'notInitialized' } },
    probe_onedrive_sync: { value: { available: true, vaultFound: true } },
  },
};
