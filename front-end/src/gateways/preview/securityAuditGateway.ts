import type { SecurityAuditGateway } from '../securityAuditGateway';

// The demo vault has nothing weak or reused to report.
export const previewSecurityAuditGateway: SecurityAuditGateway = {
  run: () => Promise.resolve({ analyzedCredentials: 3, weakCredentials: [], reusedCredentials: [] }),
};
