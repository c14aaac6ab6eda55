import { callCommand } from './command';
import type { AppLanguageDto, AppSettings, AppThemeDto } from './contract';
import { normalizeAppSettings } from './settingsContracts';

export const APP_SETTINGS_COMMANDS = {
  GET: 'get_app_settings',
  SET_LANGUAGE: 'set_app_language',
  SET_THEME: 'set_app_theme',
} as const;

export interface AppSettingsGateway {
  getSettings(): Promise<AppSettings>;
  setLanguage(language: AppLanguageDto): Promise<AppSettings>;
  setTheme(theme: AppThemeDto): Promise<AppSettings>;
}

export const desktopAppSettingsGateway: AppSettingsGateway = {
  getSettings: () => callCommand(APP_SETTINGS_COMMANDS.GET).then(normalizeAppSettings),
  setLanguage: (language) => callCommand(APP_SETTINGS_COMMANDS.SET_LANGUAGE, { language }).then(normalizeAppSettings),
  setTheme: (theme) => callCommand(APP_SETTINGS_COMMANDS.SET_THEME, { theme }).then(normalizeAppSettings),
};
