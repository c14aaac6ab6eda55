import { useEffect, useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';

import {
  type BankSecretRequest,
  type CreateCredentialRequest,
  type CredentialGateway,
  credentialGateway,
  isHeldSave,
  readErrorCode,
  type UpdateCredentialRequest,
} from '../gateways';
import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';
import { useAppSettingsStore, useFeedbackStore } from '../shell';
import { notify, notifyCopied, reported } from './feedback';
import { filterCredentials, prepareSearchTexts } from './filterCredentials';
import { useVaultStore } from './vaultStore';

export type ShareOutcome = 'shared' | 'disabled' | 'reauth-required';

/** A copy whose success shows the clipboard message; a failure is passed on, or reported first. */
async function copied(call: () => Promise<unknown>, labelKey: CatalogueKey, errorKey?: CatalogueKey): Promise<void> {
  if (errorKey === undefined) await call();
  else await reported(call, errorKey);
  notifyCopied(labelKey);
}

/** Every credential command of the open vault, with its store change and its messages. */
export function createVaultActions(gateway: CredentialGateway) {
  const store = () => useVaultStore.getState();
  // The back end runs a list beside a credential's save and answers each as it ends: a list answered
  // after the save's answer may have been read before the save, and would take its change away. A
  // list read while a change was answered is read again.
  let changesAnswered = 0;
  const changed = async <T>(save: Promise<T>): Promise<T> => {
    const answer = await save;
    changesAnswered += 1;
    return answer;
  };
  const listed = async () => {
    for (;;) {
      const answeredBefore = changesAnswered;
      const credentials = await gateway.listCredentials();
      if (changesAnswered === answeredBefore) return credentials;
    }
  };

  return {
    /** Loads the list; never rejects. */
    async reload(): Promise<void> {
      store().setLoading(true);
      store().setLoadError(null);
      try {
        store().setCredentials(await listed());
      } catch {
        store().setLoadError(translate('errors.credentialsLoad'));
      } finally {
        store().setLoading(false);
      }
    },
    /**
     * Loads the list again over the one shown, which stays in view, where it was scrolled, until the
     * new one replaces it: after a change made outside the program the person goes on looking at
     * what they were. Every card is drawn anew at once, so no value revealed before stays shown.
     * Never rejects.
     */
    async refresh(): Promise<void> {
      store().redrawCards();
      try {
        store().setCredentials(await listed());
        store().setLoadError(null);
      } catch {
        store().setLoadError(translate('errors.credentialsLoad'));
      }
    },
    revealPassword: (credentialId: string) => gateway.revealPassword(credentialId),
    copyCredentialUsername: (credentialId: string) =>
      copied(() => gateway.copyCredentialUsername(credentialId), 'feedback.username', 'errors.copyUsername'),
    copyCredentialPassword: (credentialId: string) =>
      copied(() => gateway.copyCredentialPassword(credentialId), 'feedback.password', 'errors.copyPassword'),
    async copyCredentialShareText(credentialId: string): Promise<ShareOutcome> {
      try {
        await gateway.copyCredentialShareText(credentialId);
      } catch (failure) {
        const code = readErrorCode(failure);
        if (code === 'SHARING_DISABLED') {
          notify('warning', 'share.enableFirst');
          return 'disabled';
        }
        if (code === 'SHARING_SESSION_REQUIRED') return 'reauth-required';
        notify('error', 'errors.copyCredential');
        throw failure;
      }
      notifyCopied('feedback.credential');
      return 'shared';
    },
    revealSecureNote: (credentialId: string) => gateway.revealSecureNote(credentialId),
    copySecureNote: (credentialId: string) => copied(() => gateway.copySecureNote(credentialId), 'feedback.secureNote'),
    copyBankCardNumber: (credentialId: string) =>
      copied(() => gateway.copyBankCardNumber(credentialId), 'feedback.cardNumber'),
    copyBankCardholder: (credentialId: string) =>
      copied(() => gateway.copyBankCardholder(credentialId), 'feedback.cardholder'),
    copyBankExpiration: (credentialId: string) =>
      copied(() => gateway.copyBankExpiration(credentialId), 'feedback.expiration'),
    revealBankSecret: (request: BankSecretRequest) => gateway.revealBankSecret(request),
    async copyBankSecret(request: BankSecretRequest): Promise<void> {
      await gateway.copyBankSecret(request);
      // The back end clears a security code or PIN after 15 seconds, whatever the setting.
      notify('success', 'vault.bankCopied15');
    },
    setWindowContentProtection: (enabled: boolean) => gateway.setWindowContentProtection(enabled),
    // The editors' saves: one the vault file's state held back is told in the dialog, beside what was
    // typed, and not again over it.
    async createCredential(request: CreateCredentialRequest) {
      let summary;
      try {
        summary = await changed(gateway.createCredential(request));
      } catch (failure) {
        if (!isHeldSave(failure)) notify('error', 'errors.credentialSave');
        throw failure;
      }
      store().addCredential(summary);
      notify('success', 'vault.saved');
      return summary;
    },
    async updateCredential(request: UpdateCredentialRequest) {
      let summary;
      try {
        summary = await changed(gateway.updateCredential(request));
      } catch (failure) {
        if (readErrorCode(failure) === 'NO_CHANGES_DETECTED') notify('warning', 'vault.noChanges');
        else if (!isHeldSave(failure)) notify('error', 'errors.credentialUpdate');
        throw failure;
      }
      store().replaceCredential(summary);
      notify('success', 'vault.updated');
      return summary;
    },
    async setCredentialFavorite(credentialId: string, favorite: boolean) {
      const summary = await reported(() => changed(gateway.setCredentialFavorite(credentialId, favorite)), 'errors.favorite');
      store().replaceCredential(summary);
      // The message follows what was asked for, not the answer.
      notify('success', favorite ? 'vault.favoriteAdded' : 'vault.favoriteRemoved');
      return summary;
    },
    async cloneCredential(credentialId: string) {
      const summary = await reported(() => changed(gateway.cloneCredential(credentialId)), 'errors.credentialClone');
      store().addCredential(summary);
      notify('success', 'vault.cloned');
      return summary;
    },
    async deleteCredential(credentialId: string) {
      const deletedId = await reported(() => changed(gateway.deleteCredential(credentialId)), 'errors.credentialDelete');
      store().removeCredential(deletedId);
      notify('success', 'vault.deleted');
      return deletedId;
    },
    listPasswordHistory: (credentialId: string) => gateway.listPasswordHistory(credentialId),
    revealPasswordHistory: (credentialId: string, historyId: string) =>
      gateway.revealPasswordHistory(credentialId, historyId),
    copyPasswordHistory: (credentialId: string, historyId: string) =>
      copied(() => gateway.copyPasswordHistory(credentialId, historyId), 'feedback.historyPassword'),
    async restorePasswordHistory(credentialId: string, historyId: string) {
      const summary = await changed(gateway.restorePasswordHistory(credentialId, historyId));
      store().replaceCredential(summary);
      notify('success', 'history.restored');
      return summary;
    },
  };
}

export type VaultActions = ReturnType<typeof createVaultActions>;

/** The open vault's credentials, their view state and every credential action; loads the list once. */
export function useVault(gateway: CredentialGateway = credentialGateway) {
  const actions = useMemo(() => createVaultActions(gateway), [gateway]);
  const view = useVaultStore(
    useShallow((state) => ({
      credentials: state.credentials,
      search: state.search,
      setSearch: state.setSearch,
      filter: state.filter,
      setFilter: state.setFilter,
      selectedFolderId: state.selectedFolderId,
      selectFolder: state.selectFolder,
      isLoading: state.isLoading,
      loadError: state.loadError,
    })),
  );
  const feedback = useFeedbackStore((state) => state.feedback);
  const dismissFeedback = useFeedbackStore((state) => state.dismissFeedback);
  // The search finds secure notes by their kind's name in the current language, so a language change
  // must search again.
  const language = useAppSettingsStore((state) => state.settings.language);
  const { credentials, search, filter, selectedFolderId } = view;
  const filteredCredentials = useMemo(
    () => filterCredentials(credentials, search, filter, selectedFolderId),
    [credentials, search, filter, selectedFolderId, language],
  );

  useEffect(() => prepareSearchTexts(credentials), [credentials, language]);

  useEffect(() => {
    void actions.reload();
  }, [actions]);

  // `actions` is the same object for the hook's life, for callers that build on all of them at once.
  return { ...view, ...actions, actions, filteredCredentials, feedback, dismissFeedback };
}
