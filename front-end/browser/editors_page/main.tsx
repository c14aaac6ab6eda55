// A page built only for the browser tests: the credential editors, the settings and sharing
// dialogs and the profile dialog, on the real gateways and hooks, answered by the test's bridge
// double. The test opens one dialog at a time through `window.openEditor(name)`.

import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

import { authGateway, type CredentialSummary } from '../../src/gateways';
import { ProfileAvatar, ProfileDialog, useProfile } from '../../src/profile';
import { SettingsDialog, ShareAuthorizationDialog } from '../../src/settings';
import { bootstrapAppSettings, Toast, useAppSettings } from '../../src/shell';
import '../../src/shell/styles.css';
import { CreateCredentialDialog, EditCredentialDialog, useFolders, useVault, useVaultSettings } from '../../src/vault';

type Editor = 'create' | 'edit-web' | 'edit-bank' | 'edit-note' | 'settings' | 'share' | 'profile' | null;

declare global {
  interface Window {
    openEditor?: (editor: Editor) => void;
  }
}

const EDITED: Partial<Record<NonNullable<Editor>, CredentialSummary['type']>> = {
  'edit-web': 'web',
  'edit-bank': 'bankCard',
  'edit-note': 'secureNote',
};

function EditorsPage() {
  const vault = useVault();
  const { folders, createFolder } = useFolders();
  const vaultSettings = useVaultSettings();
  const app = useAppSettings();
  const profile = useProfile();
  const [editor, setEditor] = useState<Editor>(null);
  const [editing, setEditing] = useState<CredentialSummary | null>(null);
  // The vault's own credential of a kind, not one the test created (those go first).
  const ownOfKind = (kind: CredentialSummary['type'] | undefined) =>
    [...vault.credentials].reverse().find((credential) => credential.type === kind) ?? null;
  useEffect(() => {
    window.openEditor = (next) => {
      setEditor(next);
      setEditing(ownOfKind(next === null ? undefined : EDITED[next]));
    };
  });
  const sharing = ownOfKind('web');

  return (
    <main className="min-h-screen bg-base p-6 text-text-primary">
      <div className="flex items-center gap-3">
        <ProfileAvatar name={profile.profile.name} avatarDataUrl={profile.profile.avatarDataUrl} className="h-10 w-10" />
        <p className="text-sm text-text-secondary">{vault.credentials.map((credential) => credential.name).join(' · ')}</p>
      </div>
      <CreateCredentialDialog
        open={editor === 'create'}
        onClose={() => setEditor(null)}
        onCreate={vault.createCredential}
        folders={folders}
        onCreateFolder={createFolder}
        onSetWindowProtection={vault.setWindowContentProtection}
      />
      <EditCredentialDialog
        credential={editing}
        onClose={() => setEditing(null)}
        onUpdate={vault.updateCredential}
        folders={folders}
        onCreateFolder={createFolder}
        onListPasswordHistory={vault.listPasswordHistory}
        onRevealPasswordHistory={vault.revealPasswordHistory}
        onCopyPasswordHistory={vault.copyPasswordHistory}
        onRestorePasswordHistory={async (credentialId, historyId) => setEditing(await vault.restorePasswordHistory(credentialId, historyId))}
        onRevealSecureNote={vault.revealSecureNote}
        onSetWindowProtection={vault.setWindowContentProtection}
      />
      <SettingsDialog
        open={editor === 'settings'}
        settings={vaultSettings.settings}
        isLoading={vaultSettings.isLoading}
        appLanguage={app.settings.language}
        appTheme={app.settings.theme}
        onSetAppLanguage={app.setLanguage}
        onSetAppTheme={app.setTheme}
        onSetAllowSharing={vaultSettings.setAllowCredentialSharing}
        onSetClipboardTtl={vaultSettings.setClipboardTtl}
        onSetOneDriveSync={vaultSettings.setOneDriveSync}
        onSetWindowsHello={vaultSettings.setWindowsHelloEnabled}
        onChangeMasterPassword={(currentMasterPassword, newMasterPassword, newMasterPasswordConfirmation) =>
          authGateway.changeMasterPassword({ currentMasterPassword, newMasterPassword, newMasterPasswordConfirmation })
        }
        onOpenExport={() => setEditor(null)}
        onOpenImport={() => setEditor(null)}
        onClose={() => setEditor(null)}
      />
      <ShareAuthorizationDialog
        open={editor === 'share' && sharing !== null}
        onAuthorize={async (masterPassword) => {
          await vaultSettings.beginShareSession(masterPassword);
          if (sharing !== null) await vault.copyCredentialShareText(sharing.id);
        }}
        onClose={() => setEditor(null)}
      />
      <ProfileDialog
        open={editor === 'profile'}
        profile={profile.profile}
        isLoading={profile.isLoading}
        onSave={profile.updateProfile}
        onClose={() => setEditor(null)}
      />
      <Toast feedback={vault.feedback} onDismiss={vault.dismissFeedback} />
    </main>
  );
}

void bootstrapAppSettings().then(() => {
  const root = document.getElementById('root');
  if (root !== null) createRoot(root).render(<StrictMode><EditorsPage /></StrictMode>);
});
