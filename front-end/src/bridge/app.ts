import { invoke } from './invoke';

/** The program's version text ("1.2.2"), as the shell's own app command gives it. */
export function getAppVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}
