import { useCallback, useState } from 'react';

import { type SecurityAuditGateway, securityAuditGateway, type SecurityAuditResult } from '../gateways';
import { translate } from '../i18n';

/** The local security audit; a failure keeps the last result on screen under its error line. */
export function useSecurityAudit(gateway: SecurityAuditGateway = securityAuditGateway) {
  const [result, setResult] = useState<SecurityAuditResult | null>(null);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  /** Resolves with the result, or with null when the audit failed; never rejects. */
  const run = useCallback(async (): Promise<SecurityAuditResult | null> => {
    setIsLoading(true);
    setError(null);
    try {
      const answer = await gateway.run();
      setResult(answer);
      return answer;
    } catch {
      setError(translate('errors.audit'));
      return null;
    } finally {
      setIsLoading(false);
    }
  }, [gateway]);

  return { result, isLoading, error, run };
}
