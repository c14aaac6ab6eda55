import { configure } from '@testing-library/react';
import { vi } from 'vitest';

import { useAuthStore } from './auth/authStore';
import { setLanguageSilently } from './i18n/engine';
import { useAppSettingsStore } from './shell/appSettingsStore';
import { useFeedbackStore } from './shell/feedbackStore';
import { usePasswordGeneratorStore } from './tools/passwordGeneratorStore';
import { useVaultSettingsStore, useVaultStore } from './vault/vaultStore';

// Under a loaded two-core machine a dialog's answer can take longer than Testing Library's
// default second to show, and seconds on a machine whose processors are all busy with other work;
// waiting longer costs nothing when the page is quick, and what never shows still fails, within the
// test's own 30 s.
configure({ asyncUtilTimeout: 15_000 });

// jsdom lays nothing out and has no scrolling into view; the page calls it where an error line
// must be brought into sight.
Element.prototype.scrollIntoView ??= () => undefined;

// The test files share one module graph (vite.config.ts, isolate: false), so this file, which runs
// before each of them, hands every file the page's state as a fresh page load would: whatever an
// earlier file left in a store, the language or the timers must not decide what a later one sees.
function resetStore<T>(store: { getInitialState(): T; setState(state: T, replace: true): void }): void {
  store.setState(store.getInitialState(), true);
}
resetStore(useAuthStore);
resetStore(useFeedbackStore);
resetStore(useAppSettingsStore);
resetStore(usePasswordGeneratorStore);
resetStore(useVaultStore);
resetStore(useVaultSettingsStore);
setLanguageSilently('es');
delete document.documentElement.dataset.theme;
vi.useRealTimers();
vi.unstubAllGlobals();
vi.restoreAllMocks();
