/** The class names given, without the absent or empty ones, separated by one blank. */
export function joinClassNames(...parts: (string | false | null | undefined)[]): string {
  return parts.filter((part): part is string => typeof part === 'string' && part !== '').join(' ');
}
