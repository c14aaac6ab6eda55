import { type ReactNode, useEffect, useRef, useState } from 'react';

import type { CredentialSummary } from '../gateways';
import { translate } from '../i18n';
import { CloneIcon, EditIcon, StarIcon, TrashIcon, joinClassNames } from '../shell';

export interface CredentialMenuProps {
  open: boolean;
  credential: CredentialSummary;
  onClose: () => void;
  onToggleFavorite: (credentialId: string, favorite: boolean) => Promise<unknown>;
  onEdit: (credential: CredentialSummary) => void;
  onClone: (credentialId: string) => Promise<unknown>;
  onDelete: (credential: CredentialSummary) => void;
  /** The id of the button that opens the menu: a press on it is not a press outside. */
  triggerElementId: string;
}

interface MenuItemProps {
  icon: ReactNode;
  label: string;
  danger?: boolean;
  disabled: boolean;
  onSelect: () => void;
}

function MenuItem({ icon, label, danger = false, disabled, onSelect }: MenuItemProps) {
  return (
    <button
      type="button"
      role="menuitem"
      className={joinClassNames(
        'flex w-full items-center gap-2 rounded-lg px-3 py-2 text-left text-sm transition-colors hover:bg-surface-raised disabled:opacity-50',
        danger && 'text-red-400',
      )}
      disabled={disabled}
      onClick={onSelect}
    >
      {icon}
      {label}
    </button>
  );
}

export function CredentialMenu({
  open,
  credential,
  onClose,
  onToggleFavorite,
  onEdit,
  onClone,
  onDelete,
  triggerElementId,
}: CredentialMenuProps) {
  const [busy, setBusy] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target === null) return;
      if (menu.current?.contains(target)) return;
      if (document.getElementById(triggerElementId)?.contains(target)) return;
      close.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close.current();
    };
    document.addEventListener('mousedown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, triggerElementId]);

  if (!open) return null;

  // The failure is not shown here: the vault hook has already put its message in the slot.
  const runThenClose = async (action: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await action();
      onClose();
    } catch {
      // The menu stays open with its items enabled again.
    } finally {
      setBusy(false);
    }
  };

  const selectThenClose = (open: (credential: CredentialSummary) => void) => {
    open(credential);
    onClose();
  };

  return (
    <div
      ref={menu}
      role="menu"
      aria-label={translate('vault.optionsFor', { name: credential.name })}
      // The menu closes as it opens a dialog: its button is where the focus returns afterwards.
      data-popup-trigger={triggerElementId}
      className="absolute right-3 bottom-12 z-30 w-52 rounded-xl border border-border bg-surface p-1.5 shadow-2xl"
    >
      <MenuItem
        icon={<StarIcon className={joinClassNames(credential.isFavorite && 'fill-amber-400 text-amber-400')} />}
        label={translate(credential.isFavorite ? 'vault.removeFavorite' : 'common.favorite')}
        disabled={busy}
        onSelect={() => void runThenClose(() => onToggleFavorite(credential.id, !credential.isFavorite))}
      />
      <MenuItem icon={<EditIcon />} label={translate('common.edit')} disabled={busy} onSelect={() => selectThenClose(onEdit)} />
      <MenuItem
        icon={<CloneIcon />}
        label={translate('vault.clone')}
        disabled={busy}
        onSelect={() => void runThenClose(() => onClone(credential.id))}
      />
      <div role="separator" className="my-1 h-px bg-border" />
      <MenuItem
        icon={<TrashIcon />}
        label={translate('common.delete')}
        danger
        disabled={busy}
        onSelect={() => selectThenClose(onDelete)}
      />
    </div>
  );
}
