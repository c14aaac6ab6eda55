import { readErrorCode } from '../gateways';

// The back end's ways of saying that a security code or PIN needs the master password first.
const STEP_UP_CODES: ReadonlySet<string> = new Set([
  'SENSITIVE_AUTHENTICATION_REQUIRED',
  'MASTER_PASSWORD_REMINDER_REQUIRED',
  'WINDOWS_HELLO_FAILED',
  'WINDOWS_HELLO_UNAVAILABLE',
]);

/** Whether a failed security-code or PIN request asks for the master password instead of failing. */
export function asksForStepUp(failure: unknown): boolean {
  const code = readErrorCode(failure);
  return code !== null && STEP_UP_CODES.has(code);
}
