import type { GeneratePasswordRequest } from '../contract';

export const PASSWORD_CHARSETS = [
  'ABCDEFGHIJKLMNOPQRSTUVWXYZ',
  'abcdefghijklmnopqrstuvwxyz',
  '0123456789',
  '@#*&!',
] as const;

const MAX_LENGTH = 60;
const TWO_TO_32 = 0x1_0000_0000;

/**
 * A uniform index below `n` from the browser's cryptographic source. Values at or above the largest
 * multiple of `n` are drawn again, so no index is more likely than another.
 */
export function randomIndex(n: number): number {
  const limit = TWO_TO_32 - (TWO_TO_32 % n);
  const word = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(word);
    const value = word[0] ?? 0;
    if (value < limit) return value % n;
  }
}

function randomCharacter(pool: string): string {
  return pool.charAt(randomIndex(pool.length));
}

/** The preview's password generator: the groups asked for, one of each when the length allows. */
export function previewGeneratePassword(options: GeneratePasswordRequest): string {
  const { length } = options;
  if (length < 0 || length > MAX_LENGTH) {
    throw { code: 'INVALID_PASSWORD_GENERATOR', message: 'La longitud debe estar entre 0 y 60 caracteres.' };
  }
  if (length === 0) return '';
  const wanted = [options.includeUppercase, options.includeLowercase, options.includeNumbers, options.includeSymbols];
  const groups = PASSWORD_CHARSETS.filter((_, index) => wanted[index]);
  if (groups.length === 0) {
    throw { code: 'INVALID_PASSWORD_GENERATOR', message: 'Selecciona al menos un grupo de caracteres.' };
  }
  const pool = groups.join('');
  const characters = length >= groups.length ? groups.map(randomCharacter) : [];
  while (characters.length < length) characters.push(randomCharacter(pool));
  for (let i = characters.length - 1; i >= 1; i -= 1) {
    const j = randomIndex(i + 1);
    [characters[i], characters[j]] = [characters[j] as string, characters[i] as string];
  }
  return characters.join('');
}
