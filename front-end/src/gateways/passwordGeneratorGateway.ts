import { callCommand } from './command';
import type { GeneratePasswordRequest } from './contract';

export const PASSWORD_GENERATOR_COMMANDS = {
  GENERATE_PASSWORD: 'generate_password',
  COPY_GENERATED_PASSWORD: 'copy_generated_password',
} as const;

export interface PasswordGeneratorGateway {
  generatePassword(options: GeneratePasswordRequest): Promise<string>;
  copyPassword(password: string): Promise<null>;
}

export const desktopPasswordGeneratorGateway: PasswordGeneratorGateway = {
  generatePassword: ({ length, includeUppercase, includeLowercase, includeNumbers, includeSymbols }) =>
    callCommand(PASSWORD_GENERATOR_COMMANDS.GENERATE_PASSWORD, {
      length,
      includeUppercase,
      includeLowercase,
      includeNumbers,
      includeSymbols,
    }),
  copyPassword: (password) => callCommand(PASSWORD_GENERATOR_COMMANDS.COPY_GENERATED_PASSWORD, { password }),
};
