export { PasswordGeneratorDialog, rangeProgress, type PasswordGeneratorDialogProps } from './PasswordGeneratorDialog';
export {
  DEFAULT_GENERATED_LENGTH,
  MAX_GENERATED_LENGTH,
  MIN_GENERATED_LENGTH,
  usePasswordGeneratorStore,
  type PasswordGeneratorState,
} from './passwordGeneratorStore';
export { AuditAlertList, SecurityAuditSection, type AuditAlertListProps, type SecurityAuditSectionProps } from './SecurityAuditSection';
export { usePasswordGenerator } from './usePasswordGenerator';
export { useSecurityAudit } from './useSecurityAudit';
