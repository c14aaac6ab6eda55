export { CLIPBOARD_TTL_CHOICES, MIN_MASTER_PASSWORD_LENGTH, SettingsDialog, type SettingsDialogProps } from './SettingsDialog';
export { ShareAuthorizationDialog, type ShareAuthorizationDialogProps } from './ShareAuthorizationDialog';
