import type { CredentialSummary, FolderSummary } from '../gateways';
import { translate } from '../i18n';
import type { CredentialFilter } from '../vault';

/** What the main area shows: the credential grid of the vault, the shared box or the security audit. */
export type WorkspaceSection = 'myVault' | 'securityAudit' | 'shared';

export interface SectionView {
  section: WorkspaceSection;
  filter: CredentialFilter;
  selectedFolderId: string | null;
  folders: readonly FolderSummary[];
}

/** The last step of the breadcrumb: the first rule that applies wins. */
export function sectionLabel({ section, filter, selectedFolderId, folders }: SectionView): string {
  if (section === 'shared') return translate('sidebar.sharedVault');
  if (section === 'securityAudit') return translate('audit.title');
  if (selectedFolderId !== null) {
    return folders.find((folder) => folder.id === selectedFolderId)?.name ?? translate('vault.title');
  }
  if (filter === 'recent') return translate('common.recent');
  if (filter === 'favorites') return translate('common.favorites');
  return translate('vault.title');
}

/**
 * The text of an empty grid, when the situation has one of its own; without it the list says that
 * the search found nothing.
 */
export function emptyMessage(
  section: WorkspaceSection,
  credentials: readonly CredentialSummary[],
  selectedFolderId: string | null,
): string | undefined {
  if (section === 'shared') return translate('vault.sharedEmpty');
  if (credentials.length === 0) return translate('vault.empty');
  if (selectedFolderId !== null) return translate('vault.folderEmpty');
  return undefined;
}
