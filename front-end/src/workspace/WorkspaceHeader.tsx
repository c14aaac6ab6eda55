import type { UserProfile } from '../gateways';
import { translate } from '../i18n';
import { PlusIcon, SearchIcon, SettingsIcon } from '../shell';
import { ProfileAvatar } from '../profile';
import { IconButton, PRIMARY_BUTTON } from '../vault';

export interface WorkspaceHeaderProps {
  sectionLabel: string;
  search: string;
  profile: UserProfile;
  onSearchChange: (search: string) => void;
  onNewCredential: () => void;
  onOpenSettings: () => void;
  onOpenProfile: () => void;
}

/** The breadcrumb, the search box, and the settings, new-credential and profile buttons. */
export function WorkspaceHeader({
  sectionLabel,
  search,
  profile,
  onSearchChange,
  onNewCredential,
  onOpenSettings,
  onOpenProfile,
}: WorkspaceHeaderProps) {
  return (
    <header className="relative flex items-center gap-4 border-b border-border px-6 py-4">
      <p data-testid="workspace-breadcrumb" className="flex max-w-64 shrink-0 items-center gap-2 text-sm">
        <span className="shrink-0 text-text-muted">{translate('sidebar.vaultGroup')}</span>{' '}
        <span aria-hidden="true" className="text-text-subtle">
          ›
        </span>{' '}
        {/* A folder's name, in its own direction. */}
        <span dir="auto" className="truncate font-semibold text-text-primary">
          {sectionLabel}
        </span>
      </p>
      <label className="mx-auto flex max-w-md min-w-0 flex-1 items-center gap-2 rounded-xl border border-border bg-surface-deep px-3 py-2 text-text-muted focus-within:border-accent">
        <SearchIcon size={16} className="shrink-0" />
        <input
          type="search"
          aria-label={translate('vault.searchCredentials')}
          placeholder={translate('vault.searchPlaceholder')}
          value={search}
          onChange={(event) => onSearchChange(event.target.value)}
          className="w-full min-w-0 bg-transparent text-sm text-text-primary placeholder:text-text-muted focus:outline-none"
        />
      </label>
      <div className="flex shrink-0 items-center gap-2">
        <IconButton label={translate('common.settingsShort')} onClick={onOpenSettings}>
          <SettingsIcon size={18} />
        </IconButton>
        <button type="button" className={PRIMARY_BUTTON} onClick={onNewCredential}>
          <PlusIcon size={16} />
          {translate('vault.newCredential')}
        </button>
        <button
          type="button"
          title={translate('vault.openProfile')}
          className="rounded-full transition hover:ring-2 hover:ring-accent/40"
          onClick={onOpenProfile}
        >
          {/* Named by its text rather than a label, so the initials it shows never contradict the name. */}
          <span className="sr-only">{translate('vault.openProfile')}</span>
          {/* A flex box, not a line: a photo sits on the line's baseline, and the room kept below it
              for descenders made the button 42 px high. */}
          <span aria-hidden="true" className="flex">
            <ProfileAvatar name={profile.name} avatarDataUrl={profile.avatarDataUrl} className="h-9 w-9 text-sm" />
          </span>
        </button>
      </div>
    </header>
  );
}
