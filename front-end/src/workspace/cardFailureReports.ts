import type { BankSecretRequest } from '../gateways';
import { translate } from '../i18n';
import { asksForStepUp, notify, reported, type VaultActions } from '../vault';

type ReportedAction =
  | 'revealPassword'
  | 'copySecureNote'
  | 'copyBankCardNumber'
  | 'copyBankCardholder'
  | 'copyBankExpiration'
  | 'revealBankSecret'
  | 'copyBankSecret';

const fieldName = (request: BankSecretRequest) => translate(request.field === 'cvv' ? 'vault.cvv' : 'vault.pin');

/**
 * A security-code or PIN request whose failure is reported unless the card deals with it itself:
 * a first attempt answered with a step-up code opens the master-password prompt, and every failure
 * of an attempt with the master password shows in that prompt.
 */
async function bankSecretReported<T>(
  call: () => Promise<T>,
  request: BankSecretRequest,
  errorKey: 'errors.revealBankSecret' | 'errors.copyBankSecret',
): Promise<T> {
  try {
    return await call();
  } catch (failure) {
    if (request.masterPassword === undefined && !asksForStepUp(failure)) {
      notify('error', errorKey, { field: fieldName(request) });
    }
    throw failure;
  }
}

/**
 * The card actions whose failures the vault hook passes on without a word, each reporting its
 * failure with a message that names what could not be done; the failure is still passed on.
 */
export function withFailureReports(vault: Pick<VaultActions, ReportedAction>) {
  return {
    revealPassword: (credentialId: string) =>
      reported(() => vault.revealPassword(credentialId), 'errors.revealPassword'),
    copySecureNote: (credentialId: string) =>
      reported(() => vault.copySecureNote(credentialId), 'errors.copySecureNote'),
    copyBankCardNumber: (credentialId: string) =>
      reported(() => vault.copyBankCardNumber(credentialId), 'errors.copyCardNumber'),
    copyBankCardholder: (credentialId: string) =>
      reported(() => vault.copyBankCardholder(credentialId), 'errors.copyCardholder'),
    copyBankExpiration: (credentialId: string) =>
      reported(() => vault.copyBankExpiration(credentialId), 'errors.copyExpiration'),
    revealBankSecret: (request: BankSecretRequest) =>
      bankSecretReported(() => vault.revealBankSecret(request), request, 'errors.revealBankSecret'),
    copyBankSecret: (request: BankSecretRequest) =>
      bankSecretReported(() => vault.copyBankSecret(request), request, 'errors.copyBankSecret'),
  };
}
