import { withoutDirectionControls } from '../shell';

export interface ServiceBadgeStyle {
  background: string;
  color: string;
  label: string;
}

/** Known services by their exact name (case included). */
export const serviceBadgeStyles: Readonly<Record<string, ServiceBadgeStyle>> = {
  Facebook: { background: '#1877F2', color: '#fff', label: 'f' },
  Google: { background: '#fff', color: '#4285F4', label: 'G' },
  Netflix: { background: '#E50914', color: '#fff', label: 'N' },
  Instagram: { background: '#E1306C', color: '#fff', label: 'in' },
  Twitter: { background: '#000', color: '#fff', label: 'X' },
  Spotify: { background: '#1DB954', color: '#fff', label: '\u266B' },
  Amazon: { background: '#FF9900', color: '#131921', label: 'a' },
};

const GITHUB_TILE = '#24292E';

/** The badge of any name: a known service's, else a grey tile with the first character upper-cased. */
export function serviceBadgeFor(name: string): ServiceBadgeStyle {
  if (Object.hasOwn(serviceBadgeStyles, name)) return serviceBadgeStyles[name] as ServiceBadgeStyle;
  // A control leads nothing a person can see: the tile shows the first character that is drawn.
  const first = Array.from(withoutDirectionControls(name))[0] ?? '';
  return { background: '#334155', color: '#94A3B8', label: first.toUpperCase() };
}

function GitHubMark() {
  return (
    <svg viewBox="0 0 24 24" width={22} height={22} fill="#fff" aria-hidden="true" focusable="false">
      <path d="M12 1.5a10.5 10.5 0 0 0-3.32 20.46c.53.1.72-.23.72-.5v-1.86c-2.92.64-3.54-1.24-3.54-1.24-.48-1.22-1.17-1.54-1.17-1.54-.95-.65.07-.64.07-.64 1.06.07 1.61 1.09 1.61 1.09.94 1.6 2.46 1.14 3.06.87.1-.68.37-1.14.67-1.4-2.33-.27-4.78-1.17-4.78-5.19 0-1.15.41-2.08 1.08-2.82-.1-.27-.47-1.34.11-2.79 0 0 .88-.28 2.89 1.08a10 10 0 0 1 5.26 0c2-1.36 2.88-1.08 2.88-1.08.58 1.45.21 2.52.1 2.79.68.74 1.09 1.67 1.09 2.82 0 4.03-2.46 4.92-4.8 5.18.38.33.71.97.71 1.96v2.9c0 .28.19.61.73.5A10.5 10.5 0 0 0 12 1.5Z" />
    </svg>
  );
}

/** A 40 px tile for a service name, hidden from assistive technology. */
export function ServiceBadge({ name }: { name: string }) {
  if (name === 'GitHub') {
    return (
      <span aria-hidden="true" className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl" style={{ backgroundColor: GITHUB_TILE }}>
        <GitHubMark />
      </span>
    );
  }
  const badge = serviceBadgeFor(name);
  return (
    <span
      aria-hidden="true"
      data-testid="service-badge"
      className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl font-mono text-base font-bold"
      style={{ backgroundColor: badge.background, color: badge.color }}
    >
      {badge.label}
    </span>
  );
}
