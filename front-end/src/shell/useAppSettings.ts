import { useCallback, useEffect } from 'react';

import { type AppLanguageDto, type AppSettings, appSettingsGateway, type AppThemeDto } from '../gateways';
import { type CatalogueKey, changeLanguage, translate } from '../i18n';
import { useAppSettingsStore } from './appSettingsStore';
import { useFeedbackStore } from './feedbackStore';
import { applyThemePreference } from './theme';

function applyStoredTheme(theme: AppThemeDto): void {
  const { setResolvedTheme } = useAppSettingsStore.getState();
  setResolvedTheme(applyThemePreference(theme, setResolvedTheme));
}

/** How one preference is applied on the page and saved by the back end. */
interface Preference<K extends keyof AppSettings> {
  key: K;
  /** Puts a value in force on the page: in the store and wherever else it takes effect. */
  apply(value: AppSettings[K]): void;
  save(value: AppSettings[K]): Promise<AppSettings>;
  savedMessage: CatalogueKey;
}

const LANGUAGE: Preference<'language'> = {
  key: 'language',
  // Store and catalogue change in one step, so the re-render already reads the new texts.
  apply: (language) => {
    useAppSettingsStore.getState().setLanguage(language);
    changeLanguage(language);
  },
  save: (language) => appSettingsGateway.setLanguage(language),
  savedMessage: 'app.settings.languageSaved',
};

const THEME: Preference<'theme'> = {
  key: 'theme',
  apply: (theme) => {
    useAppSettingsStore.getState().setTheme(theme);
    applyStoredTheme(theme);
  },
  save: (theme) => appSettingsGateway.setTheme(theme),
  savedMessage: 'app.settings.themeSaved',
};

/**
 * Applies the new value at once, then saves it. What stays in force after a success is the back
 * end's answer; a failure restores the preferences held when the call started and rejects with the
 * same error. Each call takes its own roll-back point, so the last one to settle decides.
 */
async function changePreference<K extends keyof AppSettings>(
  preference: Preference<K>,
  value: AppSettings[K],
): Promise<AppSettings> {
  const { showFeedback } = useFeedbackStore.getState();
  const previous = useAppSettingsStore.getState().settings;
  if (previous[preference.key] === value) return previous;
  preference.apply(value);
  try {
    const saved = await preference.save(value);
    useAppSettingsStore.getState().setSettings(saved);
    preference.apply(saved[preference.key]);
    showFeedback({ tone: 'success', message: translate(preference.savedMessage) });
    return saved;
  } catch (error) {
    useAppSettingsStore.getState().setSettings(previous);
    preference.apply(previous[preference.key]);
    showFeedback({ tone: 'error', message: translate('app.settings.saveError') });
    throw error;
  }
}

/** The page's app preferences, with setters that apply first and roll back on failure. */
export function useAppSettings() {
  const settings = useAppSettingsStore((state) => state.settings);
  const resolvedTheme = useAppSettingsStore((state) => state.resolvedTheme);

  useEffect(() => {
    applyStoredTheme(settings.theme);
  }, [settings.theme]);

  const setLanguage = useCallback((language: AppLanguageDto) => changePreference(LANGUAGE, language), []);
  const setTheme = useCallback((theme: AppThemeDto) => changePreference(THEME, theme), []);

  return { settings, resolvedTheme, setLanguage, setTheme };
}
