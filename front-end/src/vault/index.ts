export { CredentialCard, REVEAL_TIMEOUT_MS } from './CredentialCard';
export type { CredentialCardHandlers, CredentialCardProps } from './CredentialCard';
export { CredentialMenu, type CredentialMenuProps } from './CredentialMenu';
export { DeleteCredentialDialog, type DeleteCredentialDialogProps } from './DeleteCredentialDialog';
export { CreateCredentialDialog, type CreateCredentialDialogProps } from './CreateCredentialDialog';
export { BankCardFields, SecureNoteFields, TextField, WebCredentialFields } from './CredentialFields';
export type { BankCardFieldsProps, SecureNoteFieldsProps, WebCredentialFieldsProps } from './CredentialFields';
export type { BankCardValues, CredentialKind, SecureNoteValues, WebCredentialValues } from './credentialForms';
export { CredentialTypeChooser, type CredentialTypeChooserProps } from './CredentialTypeChooser';
export { DIALOG_LAYER, DialogActions, DialogFrame, DialogHeader, ErrorLine, useFocusLater } from './DialogFrame';
export type { DialogActionsProps, DialogFrameProps, DialogHeaderProps } from './DialogFrame';
export { EditCredentialDialog, type EditCredentialDialogProps } from './EditCredentialDialog';
export { type Draft, draftValues, useDraft } from './draft';
export { HISTORY_SHOWN_MAX, PasswordHistoryPanel, type PasswordHistoryPanelProps } from './PasswordHistoryPanel';
export { filterCredentials } from './filterCredentials';
export {
  CreateFolderDialog,
  DeleteFolderDialog,
  FOLDER_NAME_MAX_LENGTH,
  RenameFolderDialog,
  type CreateFolderDialogProps,
  type DeleteFolderDialogProps,
  type RenameFolderDialogProps,
} from './folderDialogs';
export { FolderPicker, type FolderPickerProps } from './FolderPicker';
export { IconButton, type IconButtonProps } from './IconButton';
export { ServiceBadge, serviceBadgeFor, serviceBadgeStyles, type ServiceBadgeStyle } from './ServiceBadge';
export { StepUpDialog, type StepUpDialogProps } from './StepUpDialog';
export { useExternalChangeReload, type ExternalChangeReloadOptions, type LostChangeCause } from './useExternalChangeReload';
export { useFolders } from './useFolders';
export { createVaultActions, useVault, type ShareOutcome, type VaultActions } from './useVault';
export { useVaultSettings } from './useVaultSettings';
export {
  INITIAL_VAULT_SETTINGS,
  useVaultSettingsStore,
  useVaultStore,
  type CredentialFilter,
  type VaultSettingsState,
  type VaultState,
} from './vaultStore';
export { holdWindowProtection, type SetWindowProtection } from './windowProtection';
export { DANGER_BUTTON, PRIMARY_BUTTON, SECONDARY_BUTTON, TEXT_INPUT } from './buttons';
export { notify, notifyCopied, reported } from './feedback';
export { asksForStepUp } from './stepUp';
export { describeFailure, type DialogOutcome, useDialogAction } from './useDialogAction';
