// The dialogs' buttons, shared so every prompt of the vault looks alike in both themes.
const BASE =
  'inline-flex items-center justify-center gap-2 rounded-xl px-4 py-2 text-sm font-semibold transition-colors disabled:opacity-50';

export const PRIMARY_BUTTON = `${BASE} bg-accent text-on-accent hover:bg-accent-dim`;
export const SECONDARY_BUTTON = `${BASE} border border-border text-text-secondary hover:bg-surface-raised hover:text-text-primary`;
export const DANGER_BUTTON = `${BASE} bg-red-600 text-white hover:bg-red-500`;
export const TEXT_INPUT =
  'w-full rounded-xl border border-border bg-surface-deep px-3 py-2 text-sm text-text-primary placeholder:text-text-muted focus:border-accent focus:outline-none disabled:opacity-60';
