import { useCallback, useEffect, useMemo, useState } from 'react';

import { type VaultSettingsGateway, vaultSettingsGateway, type VaultSettingsView } from '../gateways';
import type { CatalogueKey, TranslateParams } from '../i18n';
import { notify } from './feedback';
import { useVaultSettingsStore } from './vaultStore';

const MAX_TIMER_DELAY_MS = 2_147_483_647;

/**
 * The vault-settings commands, keeping the settings store equal to the back end's last answer, and
 * the end of the sharing session on the page when its time is up. Loads the settings once.
 */
export function useVaultSettings(gateway: VaultSettingsGateway = vaultSettingsGateway) {
  const settings = useVaultSettingsStore((state) => state.settings);
  const [isLoading, setIsLoading] = useState(true);

  const reload = useCallback(async (): Promise<void> => {
    try {
      useVaultSettingsStore.getState().setSettings(await gateway.getSettings());
    } catch {
      notify('error', 'errors.backend');
    }
  }, [gateway]);

  useEffect(() => {
    let mounted = true;
    void reload().finally(() => {
      if (mounted) setIsLoading(false);
    });
    return () => {
      mounted = false;
    };
  }, [reload]);

  const actions = useMemo(() => {
    // The whole answer replaces the held settings; a failure is passed on and changes nothing.
    async function saved(call: Promise<VaultSettingsView>, key: CatalogueKey, params?: (answer: VaultSettingsView) => TranslateParams) {
      const answer = await call;
      useVaultSettingsStore.getState().setSettings(answer);
      notify('success', key, params?.(answer));
      return answer;
    }
    return {
      setAllowCredentialSharing: (allow: boolean) =>
        saved(gateway.setAllowCredentialSharing(allow), allow ? 'feedback.sharingEnabled' : 'feedback.sharingDisabled'),
      setClipboardTtl: (ttlSeconds: number) =>
        saved(gateway.setClipboardTtl(ttlSeconds), 'feedback.clipboardTtl', (answer) => ({
          seconds: answer.clipboardTtlSeconds,
        })),
      setOneDriveSync: (enabled: boolean) =>
        saved(gateway.setOneDriveSync(enabled), enabled ? 'feedback.oneDriveEnabled' : 'feedback.oneDriveDisabled'),
      setWindowsHelloEnabled: (enabled: boolean) =>
        saved(
          gateway.setWindowsHelloEnabled(enabled),
          enabled ? 'feedback.windowsHelloEnabled' : 'feedback.windowsHelloDisabled',
        ),
      async beginShareSession(masterPassword: string) {
        const grant = await gateway.beginShareSession(masterPassword);
        useVaultSettingsStore.getState().patchSettings({ shareSessionActive: true, shareSessionExpiresAt: grant.expiresAt });
        return grant;
      },
    };
  }, [gateway]);

  // The back end keeps its own end time; the page only stops showing the session as open.
  const { shareSessionActive, shareSessionExpiresAt } = settings;
  const [recheck, setRecheck] = useState(0);
  useEffect(() => {
    if (!shareSessionActive || shareSessionExpiresAt === null) return undefined;
    const end = () =>
      useVaultSettingsStore.getState().patchSettings({ shareSessionActive: false, shareSessionExpiresAt: null });
    const remaining = Date.parse(shareSessionExpiresAt) - Date.now();
    if (!(remaining > 0)) {
      end();
      return undefined;
    }
    // A longer delay than a timer can hold would fire at once: wait the longest it can, then look again.
    const timer =
      remaining > MAX_TIMER_DELAY_MS
        ? window.setTimeout(() => setRecheck((count) => count + 1), MAX_TIMER_DELAY_MS)
        : window.setTimeout(end, remaining);
    return () => window.clearTimeout(timer);
  }, [shareSessionActive, shareSessionExpiresAt, recheck]);

  return { settings, isLoading, reload, ...actions };
}
