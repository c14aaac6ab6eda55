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

// The vault settings `get_vault_settings` answers: sharing allowed, no session open yet.
export const DEMO_VAULT_SETTINGS = {
  allowCredentialSharing: true,
  clipboardTtlSeconds: 45,
  allowOneDriveSync: false,
  useWindowsHello: false,
  shareSessionActive: false,
  shareSessionExpiresAt: null,
};

/**
 * What a bridge double answers for a vault that is open at start-up, holding `credentials` and
 * `folders`, in `language` and `theme`; `answers` adds to them or replaces some.
 */
export function openVaultAnswers({ language = 'es', theme = 'dark', credentials = [], folders = [] }, answers = {}) {
  return {
    get_app_settings: { value: { language, theme } },
    get_vault_status: { value: { state: 'unlocked', session: { vaultId: 'vault', unlockedAt: '2026-03-01T10:00:00Z' } } },
    list_credentials: { value: credentials },
    list_folders: { value: folders },
    get_vault_settings: { value: DEMO_VAULT_SETTINGS },
    get_user_profile: { value: { name: 'Ana', email: 'ana@example.com', avatarDataUrl: null } },
    ...answers,
  };
}

const LARGE_VAULT_SERVICES = ['GitHub', 'Google', 'Netflix', 'Amazon', 'Spotify', 'Banco', 'Correo', 'Nube', 'Foro', 'Tienda'];

const idOf = (prefix, index) => `${prefix}-0000-4000-8000-${String(index).padStart(12, '0')}`;

/**
 * A large vault as `list_credentials` and `list_folders` would answer it: `count` credentials, in
 * every eighth a bank card and every eighth (from the fifth) a secure note, the rest web logins;
 * notes and web logins spread over `folderCount` folders, every seventh a favourite, every
 * eleventh recent. Numbered names ("GitHub 0042") let a test find a credential by its position.
 */
export function largeVault(count, folderCount = 50) {
  const folders = Array.from({ length: folderCount }, (_, index) => ({
    id: idOf('f0000000', index),
    name: `Carpeta ${String(index).padStart(3, '0')}`,
  }));
  const credentials = Array.from({ length: count }, (_, index) => {
    const service = LARGE_VAULT_SERVICES[index % LARGE_VAULT_SERVICES.length];
    const common = {
      id: idOf('c0000000', index),
      name: `${service} ${String(index).padStart(4, '0')}`,
      ownerLabel: 'Solo tú',
      isFavorite: index % 7 === 0,
      isRecent: index % 11 === 0,
    };
    const folderId = index % 3 === 0 ? null : folders[index % folderCount]?.id ?? null;
    if (index % 8 === 0) {
      return {
        type: 'bankCard',
        ...common,
        cardholderName: `TITULAR ${index}`,
        maskedCardNumber: `**** **** **** ${String(index % 10_000).padStart(4, '0')}`,
        expiration: `${String((index % 12) + 1).padStart(2, '0')}/3${index % 10}`,
      };
    }
    if (index % 8 === 4) return { type: 'secureNote', ...common, folderId };
    return {
      type: 'web',
      ...common,
      url: `${service.toLowerCase()}.example.com/cuenta/${index}`,
      username: index % 13 === 0 ? '' : `usuario${index}@example.com`,
      description: index % 5 === 0 ? '' : `Cuenta número ${index} de ${service}, con una descripción algo más larga`,
      folderId,
      passwordHistoryCount: index % 4,
    };
  });
  return { credentials, folders };
}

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

const repeatTo = (length, piece) => piece.repeat(Math.ceil(length / piece.length)).slice(0, length);

// A name that a right-to-left override turns around: it reads "exe.png".
export const OVERRIDDEN_NAME = '\u202Egnp.exe';

/**
 * A vault of texts as long as the back end lets them be, none with a space to break at: a
 * 300-character address, a 120-character name, a 4,096-character description, a long user name
 * and cardholder; one name and one folder carry a right-to-left override. The demo's three plain
 * credentials come first, the long ones after them.
 */
export function longTextVault() {
  const folders = [{ id: 'cccccccc-cccc-4ccc-8ccc-cccccccccccc', name: OVERRIDDEN_NAME }, ...DEMO_FOLDERS];
  const web = (index, fields) => ({ ...DEMO_WEB, id: `d0000000-0000-4000-8000-00000000000${index}`, isFavorite: false, ...fields });
  const credentials = [
    DEMO_WEB,
    DEMO_BANK_CARD,
    DEMO_SECURE_NOTE,
    web(1, { name: 'Portal', url: `https://${repeatTo(292, 'portal.example.')}` }),
    web(2, { name: repeatTo(120, 'NombreSinEspacios') }),
    web(3, { name: 'Notas largas', description: repeatTo(4096, 'descripción') }),
    { ...DEMO_BANK_CARD, id: 'd0000000-0000-4000-8000-000000000004', name: 'Tarjeta', cardholderName: repeatTo(120, 'TITULAR') },
    web(5, { name: OVERRIDDEN_NAME, username: `${repeatTo(200, 'usuario.')}@example.com` }),
    { ...DEMO_SECURE_NOTE, id: 'd0000000-0000-4000-8000-000000000006', name: repeatTo(120, 'NotaSinEspacios') },
  ];
  return { credentials, folders };
}
