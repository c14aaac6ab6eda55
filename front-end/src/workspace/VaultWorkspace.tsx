import { translate } from '../i18n';
import {
  AmbientBackground,
  BrandMark,
  LogoImage,
  LogoutIcon,
  StatusPill,
  Toast,
  useFeedbackStore,
} from '../shell';

export interface VaultWorkspaceProps {
  onLogout: () => void;
  onChangeMasterPassword: (
    currentMasterPassword: string,
    newMasterPassword: string,
    newMasterPasswordConfirmation: string,
  ) => Promise<void>;
  isLocking?: boolean;
}

/**
 * The open vault's screen: for now its frame, with the sidebar's lock button and status line and
 * the header's breadcrumb, and the one message slot of the unlocked state.
 */
export function VaultWorkspace({ onLogout, isLocking = false }: VaultWorkspaceProps) {
  const feedback = useFeedbackStore((state) => state.feedback);
  const clearFeedback = useFeedbackStore((state) => state.clearFeedback);
  return (
    <div className="relative flex h-screen overflow-hidden bg-base">
      <AmbientBackground />
      <aside className="relative flex w-64 shrink-0 flex-col gap-6 border-r border-border bg-surface p-4">
        <BrandMark compact icon={<LogoImage size={20} />} />
        <div className="flex-1" />
        <button
          type="button"
          onClick={onLogout}
          disabled={isLocking}
          className="flex items-center gap-3 rounded-xl px-3 py-2.5 text-sm font-medium text-text-secondary transition hover:bg-surface-raised hover:text-text-primary disabled:opacity-60"
        >
          <LogoutIcon />
          {translate(isLocking ? 'sidebar.locking' : 'vault.block')}
        </button>
        <StatusPill compact />
      </aside>
      <div className="relative flex min-w-0 flex-1 flex-col">
        <header className="flex items-center gap-2 border-b border-border px-6 py-4 text-sm">
          <span className="text-text-muted">{translate('sidebar.vaultGroup')}</span>
          <span aria-hidden="true" className="text-text-subtle">
            ›
          </span>
          <span className="font-semibold text-text-primary">{translate('vault.title')}</span>
        </header>
        <main className="flex-1 overflow-y-auto" />
      </div>
      <Toast feedback={feedback} onDismiss={clearFeedback} />
    </div>
  );
}
