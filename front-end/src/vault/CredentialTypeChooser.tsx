import type { ReactNode } from 'react';

import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';
import { CardIcon, KeyIcon, NoteIcon } from '../shell';
import type { CredentialKind } from './credentialForms';

export interface CredentialTypeChooserProps {
  onSelect: (kind: CredentialKind) => void;
  disabled?: boolean;
}

const KINDS: ReadonlyArray<{ kind: CredentialKind; title: CatalogueKey; description: CatalogueKey; icon: ReactNode }> = [
  { kind: 'web', title: 'vault.webCredential', description: 'vault.webDescription', icon: <KeyIcon size={22} /> },
  { kind: 'secureNote', title: 'vault.secureNote', description: 'vault.noteDescription', icon: <NoteIcon size={22} /> },
  // Offered so that a card can be saved from the page, not only brought in by an import.
  { kind: 'bankCard', title: 'vault.bankCard', description: 'vault.bankDescription', icon: <CardIcon size={22} /> },
];

export function CredentialTypeChooser({ onSelect, disabled = false }: CredentialTypeChooserProps) {
  return (
    <div className="grid gap-3 sm:grid-cols-3">
      {KINDS.map(({ kind, title, description, icon }) => (
        <button
          key={kind}
          type="button"
          disabled={disabled}
          className="flex flex-col items-start gap-2 rounded-2xl border border-border bg-surface-deep p-4 text-left transition-colors hover:border-accent disabled:opacity-50"
          onClick={() => onSelect(kind)}
        >
          <span className="text-accent">{icon}</span>
          <span className="text-sm font-semibold text-text-primary">{translate(title)}</span>
          <span className="text-xs text-text-secondary">{translate(description)}</span>
        </button>
      ))}
    </div>
  );
}
