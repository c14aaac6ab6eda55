import type { AuthError, AuthRuntime, SessionResult, WindowsHelloStatus } from '../gateways';
import { type CatalogueKey, translate } from '../i18n';
import { AmbientBackground, StatusPill } from '../shell';
import { AuthPanel } from './AuthPanel';
import type { KeptBackup } from './authStore';
import { FeaturePanel } from './FeaturePanel';
import { OneDriveRecoveryDialog } from './OneDriveRecoveryDialog';
import { useOneDriveRecovery } from './useOneDriveRecovery';

export interface AuthScreenProps {
  onCreateVault: (masterPassword: string) => Promise<void>;
  onUnlock: (masterPassword: string) => Promise<void>;
  onInput: () => void;
  isSubmitting: boolean;
  needsSetup: boolean;
  error: AuthError | null;
  notice: string | null;
  /** What happened to the vault file (re-keyed, replaced, changed unfollowed, deleted), or null. */
  lockWarning: CatalogueKey | null;
  /** The backup that keeps what the session had over another copy's file, or null. */
  kept: KeptBackup | null;
  runtime: AuthRuntime;
  onRecoveredSession: (opened: SessionResult) => void;
  helloStatus: WindowsHelloStatus | null;
  onUnlockWithWindowsHello: () => Promise<void>;
}

/** What the main window shows while no vault is open. */
export function AuthScreen({ onRecoveredSession, ...panel }: AuthScreenProps) {
  const recovery = useOneDriveRecovery(onRecoveredSession);
  return (
    <main className="relative flex min-h-screen flex-col items-center justify-center gap-5 bg-base px-6 py-6">
      <AmbientBackground withGlow />
      <div className="relative grid w-full max-w-5xl grid-cols-1 gap-5 lg:grid-cols-2">
        <AuthPanel
          {...panel}
          onSyncWithOneDrive={() => void recovery.probe()}
          isSyncProbing={recovery.isProbing}
          syncError={recovery.error}
        />
        <FeaturePanel />
      </div>
      <div className="relative">
        <StatusPill label={translate(panel.runtime === 'browserMock' ? 'auth.browserPreview' : 'auth.secureCoreConnected')} />
      </div>
      <OneDriveRecoveryDialog
        open={recovery.dialogOpen}
        isSubmitting={recovery.isRecovering}
        error={recovery.error}
        onClose={recovery.close}
        onRecover={recovery.recover}
      />
    </main>
  );
}
