// A page built only for the browser tests: the export and import dialogs, the password generator
// and the security audit on the real gateways and hooks. Without a bridge double the gateways are
// the browser preview's; with one, the test answers them. The test opens one dialog at a time
// through `window.openTool(name)`.

import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

import { type CredentialSummary, credentialGateway, folderGateway, type FolderSummary } from '../../src/gateways';
import { bootstrapAppSettings, Toast, useFeedbackStore } from '../../src/shell';
import '../../src/shell/styles.css';
import { PasswordGeneratorDialog, SecurityAuditSection, useSecurityAudit } from '../../src/tools';
import { ExportDialog, ImportDialog, useDataTransfer } from '../../src/transfer';

type Tool = 'export' | 'import' | 'generator' | null;

declare global {
  interface Window {
    openTool?: (tool: Tool) => void;
    editedCredentials?: string[];
  }
}

function ToolsPage() {
  const [tool, setTool] = useState<Tool>(null);
  const [credentials, setCredentials] = useState<CredentialSummary[]>([]);
  const [folders, setFolders] = useState<FolderSummary[]>([]);
  const audit = useSecurityAudit();
  const transfer = useDataTransfer({ onImported: () => undefined });
  const feedback = useFeedbackStore((state) => state.feedback);
  const clearFeedback = useFeedbackStore((state) => state.clearFeedback);

  useEffect(() => {
    window.openTool = setTool;
    window.editedCredentials = [];
    void Promise.all([credentialGateway.listCredentials(), folderGateway.listFolders()]).then(([loaded, loadedFolders]) => {
      setCredentials(loaded);
      setFolders(loadedFolders);
    });
  }, []);

  return (
    <main className="min-h-screen bg-base p-6 text-text-primary">
      <p className="mb-4 text-sm text-text-secondary" data-testid="loaded">
        {credentials.map((credential) => credential.name).join(' · ')}
      </p>
      <SecurityAuditSection
        result={audit.result}
        isLoading={audit.isLoading}
        error={audit.error}
        onRun={audit.run}
        onEdit={(id) => window.editedCredentials?.push(id)}
      />
      <ExportDialog
        open={tool === 'export'}
        onClose={() => setTool(null)}
        credentials={credentials}
        folders={folders}
        isExporting={transfer.isExporting}
        onExport={transfer.exportCredentials}
      />
      <ImportDialog
        open={tool === 'import'}
        onClose={() => setTool(null)}
        isImporting={transfer.isImporting}
        onPrepare={transfer.prepareImport}
        onCancel={transfer.cancelImport}
        onCommit={transfer.commitImport}
      />
      <PasswordGeneratorDialog open={tool === 'generator'} onClose={() => setTool(null)} />
      <Toast feedback={feedback} onDismiss={clearFeedback} />
    </main>
  );
}

void bootstrapAppSettings().then(() => {
  const root = document.getElementById('root');
  if (root !== null) createRoot(root).render(<StrictMode><ToolsPage /></StrictMode>);
});
