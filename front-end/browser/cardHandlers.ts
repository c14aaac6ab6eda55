// The card handlers of the browser test pages, backed by the vault's actions as the workspace backs
// them; each page says what editing and deleting do.

import type { CredentialCardHandlers, VaultActions } from '../src/vault';

export function vaultCardHandlers(
  vault: VaultActions,
  own: Pick<CredentialCardHandlers, 'onEdit' | 'onDelete'>,
): CredentialCardHandlers {
  return {
    onRevealPassword: vault.revealPassword,
    onCopyUsername: vault.copyCredentialUsername,
    onCopyPassword: vault.copyCredentialPassword,
    onShare: vault.copyCredentialShareText,
    onCopySecureNote: vault.copySecureNote,
    onCopyBankCardholder: vault.copyBankCardholder,
    onCopyBankCardNumber: vault.copyBankCardNumber,
    onCopyBankExpiration: vault.copyBankExpiration,
    onRevealBankSecret: vault.revealBankSecret,
    onCopyBankSecret: vault.copyBankSecret,
    onSetWindowProtection: vault.setWindowContentProtection,
    onToggleFavorite: vault.setCredentialFavorite,
    onClone: vault.cloneCredential,
    ...own,
  };
}
