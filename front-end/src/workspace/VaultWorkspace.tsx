import { useCallback, useMemo, useRef, useState } from 'react';

import type { CredentialSummary, FolderSummary, UpdateCredentialRequest } from '../gateways';
import { ProfileDialog, useProfile } from '../profile';
import { SettingsDialog, ShareAuthorizationDialog } from '../settings';
import { Toast, useAppSettings } from '../shell';
import { PasswordGeneratorDialog, SecurityAuditSection, useSecurityAudit } from '../tools';
import { ExportDialog, ImportDialog, useDataTransfer } from '../transfer';
import {
  CreateCredentialDialog,
  type CredentialCardHandlers,
  CreateFolderDialog,
  DeleteCredentialDialog,
  DeleteFolderDialog,
  EditCredentialDialog,
  type LostChangeCause,
  RenameFolderDialog,
  useExternalChangeReload,
  useFolders,
  useVault,
  useVaultSettings,
} from '../vault';
import { withFailureReports } from './cardFailureReports';
import { CredentialList } from './CredentialList';
import { Sidebar } from './Sidebar';
import { WorkspaceHeader } from './WorkspaceHeader';
import { WorkspaceLayout } from './WorkspaceLayout';
import { emptyMessage, sectionLabel, type WorkspaceSection } from './workspaceRules';

export interface VaultWorkspaceProps {
  onLogout: () => void;
  /** Locks the vault whose file was re-keyed elsewhere, so that it is unlocked again with the new key. */
  onReauthenticationRequired: () => void;
  /**
   * Locks the vault after a save was refused because its file changed outside the program and the
   * file cannot be taken in under this session, or after its file was re-keyed elsewhere while a
   * dialog held an unsaved change: the sign-in says why the change was lost.
   */
  onChangeLost: (cause: LostChangeCause) => void;
  onChangeMasterPassword: (
    currentMasterPassword: string,
    newMasterPassword: string,
    newMasterPasswordConfirmation: string,
  ) => Promise<void>;
  isLocking?: boolean;
}

/** The item of `held`'s id as `items` hold it now: null once it is gone, or when nothing is held. */
function heldNow<T extends { readonly id: string }>(held: T | null, items: readonly T[]): T | null {
  return held === null ? null : (items.find((item) => item.id === held.id) ?? null);
}

type DialogFlag = 'createCredential' | 'createFolder' | 'settings' | 'profile' | 'generator' | 'export' | 'import';

/**
 * The open vault's screen. Everything it holds itself (the section, the open dialogs and what they
 * act on) goes when it unmounts, so a new unlock starts from a fresh screen.
 */
export function VaultWorkspace({
  onLogout,
  onReauthenticationRequired,
  onChangeLost,
  onChangeMasterPassword,
  isLocking = false,
}: VaultWorkspaceProps) {
  const vault = useVault();
  const folderHook = useFolders();
  const vaultSettings = useVaultSettings();
  const profile = useProfile();
  const app = useAppSettings();
  const audit = useSecurityAudit();

  const [section, setSection] = useState<WorkspaceSection>('myVault');
  // Read after an answer arrives: the section may have changed while the call ran.
  const sectionRef = useRef(section);
  sectionRef.current = section;
  const [openDialog, setOpenDialog] = useState<DialogFlag | null>(null);
  const [editing, setEditing] = useState<CredentialSummary | null>(null);
  const [deleting, setDeleting] = useState<CredentialSummary | null>(null);
  const [renamingFolder, setRenamingFolder] = useState<FolderSummary | null>(null);
  const [deletingFolder, setDeletingFolder] = useState<FolderSummary | null>(null);
  const [pendingShareId, setPendingShareId] = useState<string | null>(null);
  const pendingShareRef = useRef(pendingShareId);
  pendingShareRef.current = pendingShareId;

  const closeDialog = useCallback(() => setOpenDialog(null), []);
  const { run: runAudit } = audit;
  const auditAgainIfShown = useCallback(async () => {
    if (sectionRef.current === 'securityAudit') await runAudit();
  }, [runAudit]);

  const { reload, refresh, setSearch, setFilter, selectFolder } = vault;
  const { reloadFolders } = folderHook;
  const transfer = useDataTransfer({
    onImported: async () => {
      await Promise.all([reload(), reloadFolders()]);
      await auditAgainIfShown();
    },
  });

  useExternalChangeReload({
    enabled: true,
    onReload: async (afterRefusedSave) => {
      // The editor, the profile, the folder rename and the delete confirmations stay open over every
      // reload, each following its item as the file now holds it; a confirmation whose item the
      // reload took away closes, saying so. The share prompt acts on what may be gone: it closes,
      // but not after a refused save, which leaves every dialog as it was.
      if (!afterRefusedSave) setPendingShareId(null);
      // All four run to their end before the reload reports: a failure that ended it early would
      // let its message be replaced by a later load's and let the next reload start beside them.
      const loads = await Promise.allSettled([refresh(), reloadFolders(), vaultSettings.reload(), profile.reload()]);
      const failed = loads.find((load) => load.status === 'rejected');
      if (failed !== undefined) throw failed.reason;
      await auditAgainIfShown();
    },
    onReauthenticationRequired,
    onChangeLost,
  });

  const selectSection = useCallback(
    (next: WorkspaceSection) => {
      if (next === 'securityAudit' && sectionRef.current !== 'securityAudit') void runAudit();
      sectionRef.current = next;
      setSection(next);
    },
    [runAudit],
  );

  const { actions } = vault;
  // One set of handlers for the workspace's life, so a card need not redraw when the screen does.
  const cardHandlers: CredentialCardHandlers = useMemo(() => {
    const reported = withFailureReports(actions);
    return {
      onRevealPassword: reported.revealPassword,
      onCopyUsername: actions.copyCredentialUsername,
      onCopyPassword: actions.copyCredentialPassword,
      onShare: async (credentialId: string) => {
        const outcome = await actions.copyCredentialShareText(credentialId);
        if (outcome === 'reauth-required') setPendingShareId(credentialId);
        return outcome;
      },
      onCopySecureNote: reported.copySecureNote,
      onCopyBankCardNumber: reported.copyBankCardNumber,
      onCopyBankCardholder: reported.copyBankCardholder,
      onCopyBankExpiration: reported.copyBankExpiration,
      onRevealBankSecret: reported.revealBankSecret,
      onCopyBankSecret: reported.copyBankSecret,
      onSetWindowProtection: actions.setWindowContentProtection,
      onToggleFavorite: actions.setCredentialFavorite,
      onEdit: setEditing,
      onDelete: setDeleting,
      onClone: actions.cloneCredential,
    };
  }, [actions]);

  const { credentials, filter, selectedFolderId } = vault;
  const { folders } = folderHook;
  // What the editor, the folder rename and the delete confirmations act on, as the vault holds it
  // now: null once it is gone.
  const editedNow = useMemo(() => heldNow(editing, credentials), [editing, credentials]);
  const deletingNow = useMemo(() => heldNow(deleting, credentials), [deleting, credentials]);
  const renamedNow = useMemo(() => heldNow(renamingFolder, folders), [renamingFolder, folders]);
  const deletingFolderNow = useMemo(() => heldNow(deletingFolder, folders), [deletingFolder, folders]);
  const label = sectionLabel({ section, filter, selectedFolderId, folders });
  const empty = emptyMessage(section, credentials, selectedFolderId);

  return (
    <>
      <WorkspaceLayout
        sidebar={
          <Sidebar
            activeSection={section}
            credentialCount={credentials.length}
            filter={filter}
            selectedFolderId={selectedFolderId}
            folders={folders}
            onSelectSection={selectSection}
            onSelectFilter={setFilter}
            onSelectFolder={selectFolder}
            onCreateFolder={() => setOpenDialog('createFolder')}
            onRenameFolder={setRenamingFolder}
            onDeleteFolder={setDeletingFolder}
            onOpenPasswordGenerator={() => setOpenDialog('generator')}
            onLogout={onLogout}
            isLocking={isLocking}
          />
        }
      >
        <WorkspaceHeader
          sectionLabel={label}
          search={vault.search}
          profile={profile.profile}
          onSearchChange={setSearch}
          onNewCredential={() => setOpenDialog('createCredential')}
          onOpenSettings={() => setOpenDialog('settings')}
          onOpenProfile={() => setOpenDialog('profile')}
        />
        {/* The list scrolls itself, so it can draw only the cards near the view; the audit scrolls here. */}
        {/* Focusable from script only: where the focus lands when a closing dialog's opener is gone. */}
        <main tabIndex={-1} className="relative min-h-0 flex-1 outline-none">
          {section === 'securityAudit' ? (
            <div className="scrollbar-hidden h-full overflow-y-auto p-6">
              <SecurityAuditSection
                result={audit.result}
                isLoading={audit.isLoading}
                error={audit.error}
                onRun={() => void runAudit()}
                onEdit={(credentialId) => {
                  const credential = credentials.find((held) => held.id === credentialId);
                  if (credential !== undefined) setEditing(credential);
                }}
              />
            </div>
          ) : (
            <CredentialList
              credentials={section === 'shared' ? [] : vault.filteredCredentials}
              search={vault.search}
              isLoading={vault.isLoading}
              loadError={vault.loadError}
              {...(empty === undefined ? {} : { emptyMessage: empty })}
              {...cardHandlers}
            />
          )}
        </main>
      </WorkspaceLayout>

      <CreateCredentialDialog
        open={openDialog === 'createCredential'}
        onClose={closeDialog}
        onCreate={vault.createCredential}
        folders={folders}
        onCreateFolder={folderHook.createFolder}
        onSetWindowProtection={actions.setWindowContentProtection}
      />
      <EditCredentialDialog
        credential={editing}
        current={editedNow}
        onClose={() => setEditing(null)}
        onUpdate={async (request: UpdateCredentialRequest) => {
          const summary = await vault.updateCredential(request);
          await auditAgainIfShown();
          return summary;
        }}
        folders={folders}
        onCreateFolder={folderHook.createFolder}
        onListPasswordHistory={vault.listPasswordHistory}
        onRevealPasswordHistory={vault.revealPasswordHistory}
        onCopyPasswordHistory={vault.copyPasswordHistory}
        onRestorePasswordHistory={async (credentialId, historyId) => {
          const summary = await vault.restorePasswordHistory(credentialId, historyId);
          setEditing(summary);
          await auditAgainIfShown();
          return summary;
        }}
        onRevealSecureNote={vault.revealSecureNote}
        onSetWindowProtection={actions.setWindowContentProtection}
      />
      <DeleteCredentialDialog credential={deleting} current={deletingNow} onClose={() => setDeleting(null)} onDelete={vault.deleteCredential} />
      <CreateFolderDialog open={openDialog === 'createFolder'} onClose={closeDialog} onCreate={folderHook.createFolder} />
      <RenameFolderDialog folder={renamingFolder} current={renamedNow} onClose={() => setRenamingFolder(null)} onRename={folderHook.renameFolder} />
      <DeleteFolderDialog folder={deletingFolder} current={deletingFolderNow} onClose={() => setDeletingFolder(null)} onDelete={folderHook.deleteFolder} />
      <SettingsDialog
        open={openDialog === 'settings'}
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
        onChangeMasterPassword={onChangeMasterPassword}
        onOpenExport={() => setOpenDialog('export')}
        onOpenImport={() => setOpenDialog('import')}
        onClose={closeDialog}
      />
      <ExportDialog
        open={openDialog === 'export'}
        onClose={closeDialog}
        credentials={credentials}
        folders={folders}
        isExporting={transfer.isExporting}
        onExport={transfer.exportCredentials}
      />
      <ImportDialog
        open={openDialog === 'import'}
        onClose={closeDialog}
        isImporting={transfer.isImporting}
        onPrepare={transfer.prepareImport}
        onCancel={transfer.cancelImport}
        onCommit={transfer.commitImport}
      />
      <ProfileDialog
        open={openDialog === 'profile'}
        profile={profile.profile}
        isLoading={profile.isLoading}
        onSave={profile.updateProfile}
        onClose={closeDialog}
      />
      <ShareAuthorizationDialog
        open={pendingShareId !== null}
        onAuthorize={async (masterPassword) => {
          await vaultSettings.beginShareSession(masterPassword);
          const credentialId = pendingShareRef.current;
          if (credentialId === null) return;
          await actions.copyCredentialShareText(credentialId);
          setPendingShareId(null);
        }}
        onClose={() => setPendingShareId(null)}
      />
      <PasswordGeneratorDialog open={openDialog === 'generator'} onClose={closeDialog} />
      <Toast feedback={vault.feedback} onDismiss={vault.dismissFeedback} />
    </>
  );
}
