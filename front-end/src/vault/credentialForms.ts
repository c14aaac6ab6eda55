import type {
  BankCardSummary,
  CreateCredentialRequest,
  CredentialSummary,
  SecureNoteSummary,
  UpdateCredentialRequest,
  WebCredentialSummary,
} from '../gateways';

export type CredentialKind = 'web' | 'bankCard' | 'secureNote';

export interface WebCredentialValues {
  name: string;
  url: string;
  username: string;
  password: string;
  description: string;
  folderId: string | null;
  favorite: boolean;
}

/** A card's form holds exactly what its create request sends. */
export type BankCardValues = Omit<Extract<CreateCredentialRequest, { type: 'bankCard' }>, 'type'>;

export interface SecureNoteValues {
  name: string;
  content: string;
  folderId: string | null;
  favorite: boolean;
}

export interface CredentialFormValues {
  web: WebCredentialValues;
  bankCard: BankCardValues;
  secureNote: SecureNoteValues;
}

export const EMPTY_FORM_VALUES: Readonly<CredentialFormValues> = Object.freeze({
  web: { name: '', url: '', username: '', password: '', description: '', folderId: null, favorite: false },
  bankCard: { name: '', cardholderName: '', cardNumber: '', expiration: '', cvv: '', pin: '', favorite: false },
  secureNote: { name: '', content: '', folderId: null, favorite: false },
});

/** The values of one kind of credential, tagged with that kind. */
export type KindValues =
  | { kind: 'web'; values: WebCredentialValues }
  | { kind: 'bankCard'; values: BankCardValues }
  | { kind: 'secureNote'; values: SecureNoteValues };

export function valuesOfKind(kind: CredentialKind, all: CredentialFormValues): KindValues {
  if (kind === 'web') return { kind, values: all.web };
  if (kind === 'bankCard') return { kind, values: all.bankCard };
  return { kind, values: all.secureNote };
}

/** The typed secrets that never outlive an attempt to save: emptied after every create or update. */
export function withoutSecrets(form: KindValues): KindValues {
  if (form.kind === 'web') return { kind: form.kind, values: { ...form.values, password: '' } };
  if (form.kind === 'bankCard') return { kind: form.kind, values: { ...form.values, cardNumber: '', cvv: '', pin: '' } };
  return { kind: form.kind, values: { ...form.values, content: '' } };
}

export function createRequest(form: KindValues): CreateCredentialRequest {
  if (form.kind === 'web') {
    const web = form.values;
    return {
      type: 'web',
      name: web.name.trim(),
      url: web.url.trim(),
      username: web.username.trim(),
      password: web.password,
      description: web.description.trim(),
      folderId: web.folderId,
      favorite: web.favorite,
    };
  }
  if (form.kind === 'bankCard') {
    const card = form.values;
    return {
      type: 'bankCard',
      name: card.name.trim(),
      cardholderName: card.cardholderName.trim(),
      cardNumber: card.cardNumber,
      expiration: card.expiration.trim(),
      cvv: card.cvv,
      pin: card.pin,
      favorite: card.favorite,
    };
  }
  const note = form.values;
  return { type: 'secureNote', name: note.name.trim(), content: note.content, folderId: note.folderId, favorite: note.favorite };
}

// An empty secret asks the back end to keep the stored one.
const keptWhenEmpty = (typed: string): string | null => (typed === '' ? null : typed);

export function updateRequest(credentialId: string, form: KindValues): UpdateCredentialRequest {
  const created = createRequest(form);
  switch (created.type) {
    case 'web':
      return {
        type: 'web',
        credentialId,
        name: created.name,
        url: created.url,
        username: created.username,
        password: keptWhenEmpty(created.password),
        description: created.description ?? '',
        folderId: created.folderId ?? null,
        favorite: created.favorite,
      };
    case 'bankCard':
      return {
        type: 'bankCard',
        credentialId,
        name: created.name,
        cardholderName: created.cardholderName,
        cardNumber: keptWhenEmpty(created.cardNumber),
        expiration: created.expiration,
        cvv: keptWhenEmpty(created.cvv),
        pin: keptWhenEmpty(created.pin),
        favorite: created.favorite,
      };
    case 'secureNote':
      return {
        type: 'secureNote',
        credentialId,
        name: created.name,
        content: created.content,
        folderId: created.folderId ?? null,
        favorite: created.favorite,
      };
  }
}

/** The edit form's starting values: the summary's visible fields, every secret empty. */
export function webValuesOf(summary: WebCredentialSummary): WebCredentialValues {
  return {
    name: summary.name,
    url: summary.url,
    username: summary.username,
    password: '',
    description: summary.description,
    folderId: summary.folderId,
    favorite: summary.isFavorite,
  };
}

export function bankValuesOf(summary: BankCardSummary): BankCardValues {
  return {
    name: summary.name,
    cardholderName: summary.cardholderName,
    cardNumber: '',
    expiration: summary.expiration,
    cvv: '',
    pin: '',
    favorite: summary.isFavorite,
  };
}

export function noteValuesOf(summary: SecureNoteSummary, content: string): SecureNoteValues {
  return { name: summary.name, content, folderId: summary.folderId, favorite: summary.isFavorite };
}

/** The values of any one kind of credential. */
export type FormValues = KindValues['values'];

/** Tags `values` with the kind of credential they belong to. */
export function kindValues(kind: CredentialKind, values: FormValues): KindValues {
  return { kind, values } as KindValues;
}

/** The edit form's values for `summary` as the vault holds it; a note's with its revealed content. */
export function editValuesOf(summary: CredentialSummary, noteContent: string): FormValues {
  if (summary.type === 'web') return webValuesOf(summary);
  if (summary.type === 'bankCard') return bankValuesOf(summary);
  return noteValuesOf(summary, noteContent);
}

/** A note's content in `values`; any other kind has none. */
export function noteContentOf(values: FormValues): string {
  return 'content' in values ? values.content : '';
}

// Fields sent trimmed: blanks typed around their text change nothing.
const TRIMMED_FIELDS: ReadonlySet<string> = new Set(['name', 'url', 'username', 'description', 'cardholderName', 'expiration']);

/**
 * Whether `values` would change what `base` holds. A secret is empty in the base unless it was
 * revealed (a note's content, compared exactly: a blank added to a note is a change), so any secret
 * typed is a change.
 */
export function formChanged<T extends FormValues>(values: T, base: T): boolean {
  return (Object.keys(values) as (keyof T & string)[]).some((key) => {
    const typed = values[key];
    const held = base[key];
    if (typeof typed === 'string' && TRIMMED_FIELDS.has(key)) return typed.trim() !== held;
    return typed !== held;
  });
}
