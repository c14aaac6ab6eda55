import type { AppSettingsGateway } from '../appSettingsGateway';
import { previewVaultData } from './previewState';

// Values are kept as they come: the preview checks nothing the back end would.
export const previewAppSettingsGateway: AppSettingsGateway = {
  getSettings: () => Promise.resolve({ ...previewVaultData.appSettings }),
  setLanguage: (language) => {
    previewVaultData.appSettings.language = language;
    return Promise.resolve({ ...previewVaultData.appSettings });
  },
  setTheme: (theme) => {
    previewVaultData.appSettings.theme = theme;
    return Promise.resolve({ ...previewVaultData.appSettings });
  },
};
