import type { AuditAlert, SecurityAuditResult } from '../gateways';
import { translate } from '../i18n';
import { DirectionMarkedText, ShieldCheckIcon } from '../shell';
import { ErrorLine, PRIMARY_BUTTON, SECONDARY_BUTTON } from '../vault';

export interface AuditAlertListProps {
  title: string;
  description: string;
  alerts: readonly AuditAlert[];
  onEdit: (credentialId: string) => void;
}

/** Each reason code is shown by its own catalogue text; an unknown code shows its key. */
export function auditReasons(reasons: readonly string[]): string {
  return reasons.map((code) => translate(`audit.${code}`)).join(' ');
}

export function AuditAlertList({ title, description, alerts, onEdit }: AuditAlertListProps) {
  return (
    <section className="rounded-2xl border border-border bg-surface p-5">
      <h3 className="text-sm font-semibold text-text-primary">{title}</h3>
      <p className="mt-1 text-xs text-text-secondary">{description}</p>
      {alerts.length === 0 ? (
        <p className="mt-4 text-sm text-text-muted">{translate('audit.noAlerts')}</p>
      ) : (
        <ul className="mt-4 flex flex-col gap-2">
          {alerts.map((alert) => (
            <li
              key={alert.credentialId}
              className="flex items-center justify-between gap-4 rounded-xl border border-border bg-surface-deep px-4 py-3"
            >
              <div className="min-w-0">
                <p dir="auto" className="truncate text-sm font-semibold text-text-primary">
                  <DirectionMarkedText text={alert.name} />
                </p>
                <p dir="auto" className="truncate text-xs text-text-secondary">
                  {alert.username === '' ? translate('vault.userEmpty') : <DirectionMarkedText text={alert.username} />}
                </p>
                <p className="mt-1 text-xs text-amber-200">{auditReasons(alert.reasons)}</p>
              </div>
              <button type="button" className={SECONDARY_BUTTON} onClick={() => onEdit(alert.credentialId)}>
                {translate('common.edit')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export interface SecurityAuditSectionProps {
  result: SecurityAuditResult | null;
  isLoading: boolean;
  error: string | null;
  onRun: () => unknown;
  /** Opens the credential's edit dialog. */
  onEdit: (id: string) => void;
}

function Counter({ label, value }: { label: string; value: number }) {
  return (
    <div className="rounded-2xl border border-border bg-surface p-4">
      <p className="text-xs font-semibold tracking-widest text-text-muted uppercase">{label}</p>
      <p className="mt-1 text-2xl font-semibold text-text-primary">{value}</p>
    </div>
  );
}

export function SecurityAuditSection({ result, isLoading, error, onRun, onEdit }: SecurityAuditSectionProps) {
  return (
    <div className="flex flex-col gap-5">
      <header className="flex flex-wrap items-start justify-between gap-4 rounded-2xl border border-border bg-surface p-5">
        <div className="flex min-w-0 items-start gap-3">
          <span className="brand-icon h-10 w-10 shrink-0 rounded-xl">
            <ShieldCheckIcon size={20} />
          </span>
          <div className="min-w-0">
            <p className="text-xs font-semibold tracking-widest text-accent uppercase">{translate('audit.healthCheck')}</p>
            <h2 className="mt-1 text-lg font-semibold text-text-primary">{translate('audit.title')}</h2>
            <p className="mt-1 max-w-xl text-sm text-text-secondary">{translate('audit.localOnly')}</p>
          </div>
        </div>
        <button type="button" className={PRIMARY_BUTTON} disabled={isLoading} onClick={() => void onRun()}>
          {translate(isLoading ? 'audit.analyzing' : 'audit.run')}
        </button>
      </header>
      <ErrorLine text={error} />
      {result !== null ? (
        <>
          <div className="grid grid-cols-3 gap-3">
            <Counter label={translate('audit.analyzed')} value={result.analyzedCredentials} />
            <Counter label={translate('audit.weakShort')} value={result.weakCredentials.length} />
            <Counter label={translate('audit.reusedShort')} value={result.reusedCredentials.length} />
          </div>
          <AuditAlertList
            title={translate('audit.weak')}
            description={translate('audit.weakRule')}
            alerts={result.weakCredentials}
            onEdit={onEdit}
          />
          <AuditAlertList
            title={translate('audit.reused')}
            description={translate('audit.reusedRule')}
            alerts={result.reusedCredentials}
            onEdit={onEdit}
          />
        </>
      ) : (
        !isLoading && (
          <p className="rounded-2xl border border-dashed border-border bg-surface p-6 text-center text-sm text-text-secondary">
            {translate('audit.intro')}
          </p>
        )
      )}
    </div>
  );
}
