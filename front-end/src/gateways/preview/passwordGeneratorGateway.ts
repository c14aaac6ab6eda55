import type { PasswordGeneratorGateway } from '../passwordGeneratorGateway';
import { previewCopy } from './previewClipboard';
import { previewGeneratePassword } from './previewGenerator';

export const previewPasswordGeneratorGateway: PasswordGeneratorGateway = {
  generatePassword: async (options) => previewGeneratePassword(options),
  copyPassword: async (password) => {
    await previewCopy(password);
    return null;
  },
};
