import type { CredentialSummary } from '../gateways';
import { translate } from '../i18n';
import { SearchIcon } from '../shell';
import { CredentialCard, type CredentialCardHandlers } from '../vault';

export interface CredentialListProps extends CredentialCardHandlers {
  credentials: CredentialSummary[];
  search: string;
  isLoading: boolean;
  loadError: string | null;
  emptyMessage?: string;
}

/** The credential grid with its loading, error and empty states. */
export function CredentialList({ credentials, search, isLoading, loadError, emptyMessage, ...handlers }: CredentialListProps) {
  if (isLoading) {
    return <p className="py-16 text-center text-sm text-text-muted">{translate('vault.loadingCredentials')}</p>;
  }
  if (loadError !== null) {
    return <p className="py-16 text-center text-sm text-red-400">{loadError}</p>;
  }
  if (credentials.length === 0) {
    return (
      <div className="flex flex-col items-center gap-3 py-16 text-center text-sm text-text-muted">
        <SearchIcon size={40} />
        <p>{emptyMessage ?? translate('vault.noSearchResults', { search })}</p>
      </div>
    );
  }
  return (
    <div className="scrollbar-hidden grid grid-cols-1 gap-4 overflow-y-auto sm:grid-cols-2 xl:grid-cols-3 2xl:grid-cols-4">
      {credentials.map((credential) => (
        <CredentialCard key={credential.id} credential={credential} {...handlers} />
      ))}
    </div>
  );
}
