import { isDesktopRuntime } from '../bridge/internals';
import { desktopAppSettingsGateway } from '../gateways/appSettingsGateway';
import type { AppSettings } from '../gateways/contract';

/**
 * The page's first question to the shell. The page entry imports this module before anything
 * else, so the question goes out while the rest of the page's script is still being evaluated and
 * the answer is waiting by the time the page renders. The browser preview has no shell to ask:
 * there the bootstrap asks its own gateway.
 */
export const earlyAppSettings: Promise<AppSettings> | null = isDesktopRuntime()
  ? desktopAppSettingsGateway.getSettings()
  : null;

// A failure is dealt with at bootstrap; until then the engine must not report it as unhandled.
earlyAppSettings?.catch(() => undefined);
