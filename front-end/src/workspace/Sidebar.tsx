import { type ReactNode, useState } from 'react';

import type { FolderSummary } from '../gateways';
import { translate } from '../i18n';
import {
  BrandMark,
  ChevronDownIcon,
  EditIcon,
  FolderLockIcon,
  GridIcon,
  KeyIcon,
  LogoImage,
  LogoutIcon,
  PlusIcon,
  SettingsIcon,
  ShieldCheckIcon,
  StarIcon,
  StatusPill,
  TrashIcon,
  UserIcon,
  joinClassNames,
} from '../shell';
import { type CredentialFilter, useVaultStore } from '../vault';
import type { WorkspaceSection } from './workspaceRules';

export interface SidebarProps {
  activeSection: WorkspaceSection;
  credentialCount: number;
  filter: CredentialFilter;
  selectedFolderId: string | null;
  folders: readonly FolderSummary[];
  onSelectSection: (section: WorkspaceSection) => void;
  onSelectFilter: (filter: CredentialFilter) => void;
  onSelectFolder: (folderId: string) => void;
  onCreateFolder: () => void;
  onRenameFolder: (folder: FolderSummary) => void;
  onDeleteFolder: (folder: FolderSummary) => void;
  onOpenPasswordGenerator: () => void;
  onLogout: () => void;
  isLocking?: boolean;
}

const FILTERS: ReadonlyArray<{ filter: CredentialFilter; label: 'common.all' | 'common.recent' | 'common.favorites'; icon: ReactNode }> = [
  { filter: 'all', label: 'common.all', icon: <GridIcon size={16} /> },
  { filter: 'recent', label: 'common.recent', icon: <KeyIcon size={16} /> },
  { filter: 'favorites', label: 'common.favorites', icon: <StarIcon size={16} /> },
];

const SMALL_BUTTON =
  'inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-lg text-text-muted transition-colors hover:bg-surface-raised hover:text-text-primary';

interface EntryProps {
  icon: ReactNode;
  label: string;
  active: boolean;
  onClick: () => void;
  trailing?: ReactNode;
  indented?: boolean;
  /**
   * A folder's name is cut with an ellipsis and takes its own direction; the fixed entries wrap
   * rather than lose words.
   */
  truncated?: boolean;
}

/** One line of the navigation; the highlighted one is marked as the current place. */
function Entry({ icon, label, active, onClick, trailing, indented = false, truncated = false }: EntryProps) {
  return (
    <button
      type="button"
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
      className={joinClassNames(
        'flex w-full min-w-0 items-center gap-3 rounded-xl py-2 pr-3 text-left text-sm font-medium transition-colors',
        indented ? 'pl-6' : 'pl-3',
        active ? 'bg-accent/15 text-accent' : 'text-text-secondary hover:bg-surface-raised hover:text-text-primary',
      )}
    >
      <span className="flex shrink-0 items-center">{icon}</span>
      <span dir={truncated ? 'auto' : undefined} className={joinClassNames('min-w-0 flex-1', truncated && 'truncate')}>
        {label}
      </span>
      {trailing}
    </button>
  );
}

/** The "<<" that hides the sidebar, or the ">>" that shows it again. */
function CollapseButton({ collapse }: { collapse: boolean }) {
  const setCollapsed = useVaultStore((state) => state.setSidebarCollapsed);
  const label = translate(collapse ? 'sidebar.hide' : 'sidebar.show');
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className={joinClassNames(SMALL_BUTTON, 'font-mono text-sm')}
      onClick={() => setCollapsed(collapse)}
    >
      {collapse ? '<<' : '>>'}
    </button>
  );
}

/** Navigation of the open vault: its views and filters, its folders, the tools and the lock. */
export function Sidebar({
  activeSection,
  credentialCount,
  filter,
  selectedFolderId,
  folders,
  onSelectSection,
  onSelectFilter,
  onSelectFolder,
  onCreateFolder,
  onRenameFolder,
  onDeleteFolder,
  onOpenPasswordGenerator,
  onLogout,
  isLocking = false,
}: SidebarProps) {
  const collapsed = useVaultStore((state) => state.sidebarCollapsed);
  // Not kept anywhere: every newly shown workspace starts with the group open.
  const [groupExpanded, setGroupExpanded] = useState(true);
  const inMyVault = activeSection === 'myVault';

  return (
    <aside
      className={joinClassNames(
        'relative flex shrink-0 flex-col border-r border-border bg-surface transition-[width] duration-300',
        collapsed ? 'w-14 items-center py-4' : 'w-64 gap-5 p-4',
      )}
    >
      {collapsed ? (
        <CollapseButton collapse={false} />
      ) : (
        <>
          <div className="flex items-center justify-between gap-2">
            <BrandMark compact icon={<LogoImage size={20} />} />
            <CollapseButton collapse />
          </div>
          <nav aria-label={translate('sidebar.navigation')} className="scrollbar-hidden -mx-1 flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-1">
            <button
              type="button"
              aria-expanded={groupExpanded}
              onClick={() => setGroupExpanded((expanded) => !expanded)}
              className="flex w-full items-center gap-3 rounded-xl px-3 py-2 text-left text-sm font-semibold text-text-primary transition-colors hover:bg-surface-raised"
            >
              <FolderLockIcon size={16} />
              <span className="flex-1">{translate('sidebar.vaultGroup')}</span>
              <ChevronDownIcon size={16} className={joinClassNames('transition-transform', groupExpanded && 'rotate-180')} />
            </button>
            {groupExpanded && (
              <>
                <Entry
                  icon={<UserIcon size={16} />}
                  label={translate('vault.title')}
                  active={inMyVault}
                  indented
                  onClick={() => {
                    onSelectSection('myVault');
                    onSelectFilter('all');
                  }}
                  trailing={
                    <span className="rounded-full bg-surface-raised px-2 py-0.5 text-xs font-semibold text-text-secondary">
                      {credentialCount}
                    </span>
                  }
                />
                {FILTERS.map(({ filter: own, label, icon }) => (
                  <Entry
                    key={own}
                    icon={icon}
                    label={translate(label)}
                    active={inMyVault && selectedFolderId === null && filter === own}
                    indented
                    onClick={() => {
                      onSelectSection('myVault');
                      onSelectFilter(own);
                    }}
                  />
                ))}
                <div className="mt-3 flex items-center justify-between pr-1 pl-3">
                  <h2 className="text-xs font-semibold tracking-widest text-text-muted uppercase">{translate('common.folders')}</h2>
                  <button
                    type="button"
                    aria-label={translate('folders.create')}
                    title={translate('folders.create')}
                    className={SMALL_BUTTON}
                    onClick={onCreateFolder}
                  >
                    <PlusIcon size={14} />
                  </button>
                </div>
                {folders.length === 0 ? (
                  <p className="px-3 py-1 text-sm text-text-muted italic">{translate('common.noFolders')}</p>
                ) : (
                  <ul className="flex flex-col gap-0.5">
                    {folders.map((folder) => (
                      <li key={folder.id} className="group flex items-center gap-1">
                        <Entry
                          icon={<FolderLockIcon size={16} />}
                          label={folder.name}
                          active={inMyVault && selectedFolderId === folder.id}
                          indented
                          truncated
                          onClick={() => {
                            onSelectSection('myVault');
                            onSelectFolder(folder.id);
                          }}
                        />
                        <span className="flex opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
                          <button
                            type="button"
                            aria-label={translate('sidebar.renaming', { name: folder.name })}
                            title={translate('sidebar.renaming', { name: folder.name })}
                            className={SMALL_BUTTON}
                            onClick={() => onRenameFolder(folder)}
                          >
                            <EditIcon size={14} />
                          </button>
                          <button
                            type="button"
                            aria-label={translate('sidebar.deleting', { name: folder.name })}
                            title={translate('sidebar.deleting', { name: folder.name })}
                            className={joinClassNames(SMALL_BUTTON, 'hover:text-red-400')}
                            onClick={() => onDeleteFolder(folder)}
                          >
                            <TrashIcon size={14} />
                          </button>
                        </span>
                      </li>
                    ))}
                  </ul>
                )}
              </>
            )}
            <div className="mt-3 flex flex-col gap-1 border-t border-border pt-3">
              <Entry
                icon={<ShieldCheckIcon size={16} />}
                label={translate('audit.title')}
                active={activeSection === 'securityAudit'}
                onClick={() => onSelectSection('securityAudit')}
              />
              <Entry
                icon={
                  <span className="relative flex">
                    <KeyIcon size={16} />
                    <SettingsIcon size={9} className="absolute -right-1 -bottom-1 rounded-full bg-surface" />
                  </span>
                }
                label={translate('generator.title')}
                active={false}
                onClick={onOpenPasswordGenerator}
              />
            </div>
          </nav>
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
        </>
      )}
    </aside>
  );
}
