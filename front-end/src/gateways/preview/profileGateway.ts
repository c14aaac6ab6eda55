import type { ProfileGateway } from '../profileGateway';
import { previewVaultData } from './previewState';

export const previewProfileGateway: ProfileGateway = {
  getProfile: () => Promise.resolve({ ...previewVaultData.profile }),
  updateProfile: (profile) => {
    previewVaultData.profile = { ...profile };
    return Promise.resolve({ ...previewVaultData.profile });
  },
};
