import { appSettingsGateway, type AppSettings, DEFAULT_APP_SETTINGS } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { useAppSettingsStore } from './appSettingsStore';
import { applyThemePreference } from './theme';

/**
 * Reads the app preferences and applies language and theme before anything is drawn, so no
 * screen ever appears in a language or theme that is then replaced. A failed read keeps the
 * defaults: the page stays fully usable. `settingsRead` is a read already under way, if any.
 */
export async function bootstrapAppSettings(
  settingsRead: Promise<AppSettings> = appSettingsGateway.getSettings(),
): Promise<AppSettings> {
  let settings: AppSettings = { ...DEFAULT_APP_SETTINGS };
  try {
    settings = await settingsRead;
  } catch (error) {
    console.error('Quillora AppSettings bootstrap failed; using defaults.', error);
  }
  const store = useAppSettingsStore.getState();
  store.setSettings(settings);
  setLanguageSilently(settings.language);
  store.setResolvedTheme(applyThemePreference(settings.theme, store.setResolvedTheme));
  // The shell page keeps the body hidden until now.
  document.documentElement.dataset.appBootstrap = 'ready';
  return settings;
}
