import type { AppThemeDto } from '../gateways';

export type ResolvedTheme = 'light' | 'dark';

const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

let systemQuery: MediaQueryList | null = null;
let systemListener: ((event: MediaQueryListEvent) => void) | null = null;
let onResolvedCallback: ((theme: ResolvedTheme) => void) | null = null;

function applyTheme(theme: ResolvedTheme): void {
  document.documentElement.dataset.theme = theme;
  onResolvedCallback?.(theme);
}

/**
 * Applies a theme preference to the document and gives the theme applied. With `system` the
 * operating system's colour scheme decides, now and at each later change of it, until another
 * preference is applied; `onResolved` receives every theme applied from now on.
 */
export function applyThemePreference(
  preference: AppThemeDto,
  onResolved?: (theme: ResolvedTheme) => void,
): ResolvedTheme {
  // At most one system listener at any time: the preference in force is the only one followed.
  if (systemQuery !== null && systemListener !== null) {
    systemQuery.removeEventListener('change', systemListener);
  }
  systemQuery = null;
  systemListener = null;
  onResolvedCallback = onResolved ?? null;

  if (preference !== 'system') {
    applyTheme(preference);
    return preference;
  }
  const query = window.matchMedia(DARK_SCHEME_QUERY);
  const theme: ResolvedTheme = query.matches ? 'dark' : 'light';
  applyTheme(theme);
  const listener = (event: MediaQueryListEvent) => applyTheme(event.matches ? 'dark' : 'light');
  query.addEventListener('change', listener);
  systemQuery = query;
  systemListener = listener;
  return theme;
}
