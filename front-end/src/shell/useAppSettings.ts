import { useCallback, useEffect } from 'react';

import { type AppLanguageDto, type AppSettings, appSettingsGateway, type AppThemeDto } from '../gateways';
import { changeLanguage, translate } from '../i18n';
import { useAppSettingsStore } from './appSettingsStore';
import { useFeedbackStore } from './feedbackStore';
import { applyThemePreference } from './theme';

function applyStoredTheme(theme: AppThemeDto): void {
  const { setResolvedTheme } = useAppSettingsStore.getState();
  setResolvedTheme(applyThemePreference(theme, setResolvedTheme));
}

function showSaveError(): void {
  useFeedbackStore.getState().showFeedback({ tone: 'error', message: translate('app.settings.saveError') });
}

/**
 * The page's app preferences. Both setters apply the new value at once, then save it; what stays
 * in force after a success is the back end's answer, and a failure restores the preferences held
 * when the call started and rejects with the same error.
 */
export function useAppSettings() {
  const settings = useAppSettingsStore((state) => state.settings);
  const resolvedTheme = useAppSettingsStore((state) => state.resolvedTheme);

  useEffect(() => {
    applyStoredTheme(settings.theme);
  }, [settings.theme]);

  const setLanguage = useCallback(async (language: AppLanguageDto): Promise<AppSettings> => {
    const store = useAppSettingsStore.getState();
    const previous = store.settings;
    if (previous.language === language) return previous;
    // Store and catalogue change in one step, so the re-render already reads the new texts.
    store.setLanguage(language);
    changeLanguage(language);
    try {
      const saved = await appSettingsGateway.setLanguage(language);
      store.setSettings(saved);
      changeLanguage(saved.language);
      useFeedbackStore.getState().showFeedback({ tone: 'success', message: translate('app.settings.languageSaved') });
      return saved;
    } catch (error) {
      store.setSettings(previous);
      changeLanguage(previous.language);
      showSaveError();
      throw error;
    }
  }, []);

  const setTheme = useCallback(async (theme: AppThemeDto): Promise<AppSettings> => {
    const store = useAppSettingsStore.getState();
    const previous = store.settings;
    if (previous.theme === theme) return previous;
    store.setTheme(theme);
    applyStoredTheme(theme);
    try {
      const saved = await appSettingsGateway.setTheme(theme);
      store.setSettings(saved);
      applyStoredTheme(saved.theme);
      useFeedbackStore.getState().showFeedback({ tone: 'success', message: translate('app.settings.themeSaved') });
      return saved;
    } catch (error) {
      store.setSettings(previous);
      applyStoredTheme(previous.theme);
      showSaveError();
      throw error;
    }
  }, []);

  return { settings, resolvedTheme, setLanguage, setTheme };
}
