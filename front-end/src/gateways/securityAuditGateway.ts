import { callCommand } from './command';
import type { SecurityAuditResult } from './contract';

export const SECURITY_AUDIT_COMMANDS = {
  RUN: 'run_security_audit',
} as const;

export interface SecurityAuditGateway {
  run(): Promise<SecurityAuditResult>;
}

export const desktopSecurityAuditGateway: SecurityAuditGateway = {
  run: () => callCommand(SECURITY_AUDIT_COMMANDS.RUN),
};
