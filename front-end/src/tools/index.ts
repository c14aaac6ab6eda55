// Stand-in for the generator and audit feature until it lands: the same exports, the smallest bodies.
import { createElement, useCallback, useState } from 'react';

import { securityAuditGateway, type SecurityAuditResult } from '../gateways';
import { translate } from '../i18n';
import { DialogFrame, DialogHeader } from '../vault';

export function PasswordGeneratorDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  if (!open) return null;
  return createElement(DialogFrame, {
    layer: 'credential',
    label: translate('generator.title'),
    children: createElement(DialogHeader, { title: translate('generator.title'), onClose }),
  });
}

export function useSecurityAudit() {
  const [result, setResult] = useState<SecurityAuditResult | null>(null);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async (): Promise<SecurityAuditResult | null> => {
    setIsLoading(true);
    setError(null);
    try {
      const answer = await securityAuditGateway.run();
      setResult(answer);
      return answer;
    } catch {
      setError(translate('errors.audit'));
      return null;
    } finally {
      setIsLoading(false);
    }
  }, []);
  return { result, isLoading, error, run };
}

export interface SecurityAuditSectionProps {
  result: SecurityAuditResult | null;
  isLoading: boolean;
  error: string | null;
  onRun: () => void;
  onEditCredential: (credentialId: string) => void;
}

export function SecurityAuditSection({ isLoading, onRun }: SecurityAuditSectionProps) {
  return createElement(
    'section',
    { className: 'p-6' },
    createElement('h2', { className: 'text-xl font-semibold' }, translate('audit.title')),
    createElement(
      'button',
      { type: 'button', disabled: isLoading, onClick: onRun },
      translate(isLoading ? 'audit.analyzing' : 'audit.run'),
    ),
  );
}
