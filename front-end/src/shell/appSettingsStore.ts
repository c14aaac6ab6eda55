import { create } from 'zustand';

import { type AppLanguageDto, type AppSettings, type AppThemeDto, DEFAULT_APP_SETTINGS } from '../gateways';
import type { ResolvedTheme } from './theme';

export interface AppSettingsState {
  /** The preferences the page shows and applies. */
  settings: AppSettings;
  /** The theme applied to the document, with `system` resolved. */
  resolvedTheme: ResolvedTheme;
  setSettings(settings: AppSettings): void;
  setLanguage(language: AppLanguageDto): void;
  setTheme(theme: AppThemeDto): void;
  setResolvedTheme(theme: ResolvedTheme): void;
}

export const useAppSettingsStore = create<AppSettingsState>()((set) => ({
  settings: { ...DEFAULT_APP_SETTINGS },
  resolvedTheme: 'dark',
  setSettings: (settings) => set({ settings: { ...settings } }),
  setLanguage: (language) => set((state) => ({ settings: { ...state.settings, language } })),
  setTheme: (theme) => set((state) => ({ settings: { ...state.settings, theme } })),
  setResolvedTheme: (resolvedTheme) => set({ resolvedTheme }),
}));
