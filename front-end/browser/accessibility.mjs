// What the accessibility tests share (one file for each group of screens, so that they run side by
// side): axe-core over what a page shows, of which a violation of impact serious or critical fails
// the test and the lesser ones are printed as diagnostics, and the keyboard walk of an open dialog:
// Tab reaches every control, the focus never leaves the dialog, and Escape leaves it open (no dialog
// of the page closes on a key; the card's menu does). Every screen is checked in both themes.

import { after, before } from 'node:test';

import { DEMO_BANK_CARD, DEMO_FOLDERS, DEMO_SECURE_NOTE, DEMO_WEB } from './fixtures.mjs';
import {
  collectProblems,
  findAccessibilityViolations,
  installBridgeDouble,
  servePage,
  startTestPages,
  SUITE_TIMEOUT_MS,
  tabThroughDialog,
} from './harness.mjs';

export const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const BLOCKING = new Set(['serious', 'critical']);
export const THEMES = ['dark', 'light'];

/** The test-only pages in their Chromium, and the program's page; set once the tests run. */
export let testPages;
export let programPage;

/** Serves the test-only pages and the program's page for the tests of the file that calls it. */
export function servePagesForAudits() {
  before(async () => {
    [testPages, programPage] = await Promise.all([startTestPages(), servePage()]);
  });
  after(async () => {
    await testPages?.close();
    await programPage?.close();
  });
}

// An open dialog is checked on its own: what lies behind it was checked before it opened.
export const DIALOGS_ONLY = '[aria-modal="true"]';

// A theme changes colours and nothing else: the page's elements, names, roles and layout are the
// same in both. So the first theme is audited with every rule, and the others with the rules that
// read colours, which are all a theme can break.
const COLOUR_RULES = ['color-contrast', 'link-in-text-block'];

/**
 * Checks what the page shows now in `theme` (or only `scope`) with axe-core: the serious and critical violations are
 * returned for the test to assert empty; the lesser ones are written as the test's diagnostics, once each.
 */
export async function audit(t, theme, page, screen, seen, scope = null) {
  const violations = await findAccessibilityViolations(page, scope, theme === THEMES[0] ? null : COLOUR_RULES);
  for (const violation of violations.filter((found) => !BLOCKING.has(found.impact))) {
    const key = `${violation.rule} ${violation.targets.join(', ')}`;
    if (seen.has(key)) continue;
    seen.add(key);
    t.diagnostic(`${screen}: ${violation.impact} ${violation.rule} (${violation.help}) at ${violation.targets.join(', ')}`);
  }
  return violations.filter((found) => BLOCKING.has(found.impact)).map((found) => ({ screen, ...found }));
}

/** Walks `dialog` with the keyboard and presses Escape; returns what went wrong, as texts. */
export async function walkDialog(page, dialog, screen) {
  const faults = [];
  const { missed, outside } = await tabThroughDialog(page, dialog);
  if (missed.length > 0) faults.push(`${screen}: Tab never reached ${missed.join(', ')}`);
  if (outside > 0) faults.push(`${screen}: the focus left the dialog ${outside} times`);
  await page.keyboard.press('Escape');
  if (!(await dialog.isVisible())) faults.push(`${screen}: Escape closed the dialog`);
  return faults;
}

// The vault's settings as the test-only pages' bridge double answers them.
const SETTINGS = {
  allowCredentialSharing: true,
  clipboardTtlSeconds: 45,
  allowOneDriveSync: true,
  useWindowsHello: false,
  shareSessionActive: false,
  shareSessionExpiresAt: null,
};

/** A test-only page on a bridge double holding the demo vault; bank secrets always ask again. */
export async function openTestPage(folder, theme) {
  const context = await testPages.browser.newContext({ viewport: { width: 1180, height: 1000 } });
  await installBridgeDouble(context, {
    answers: {
      get_app_settings: { value: { language: 'es', theme } },
      list_credentials: { value: [{ ...DEMO_WEB, passwordHistoryCount: 3 }, DEMO_BANK_CARD, DEMO_SECURE_NOTE] },
      list_folders: { value: DEMO_FOLDERS },
      get_vault_settings: { value: SETTINGS },
      get_user_profile: { value: { name: 'Ana Pérez', email: 'ana@example.com', avatarDataUrl: null } },
      list_password_history: { value: [1, 2, 3].map((n) => ({ id: `h${n}`, changedAt: `2026-0${4 - n}-01T10:00:00Z` })) },
      reveal_password: { value: 'correct-horse-battery' },
      reveal_password_history: { value: 'an-earlier-pass' },
      reveal_secure_note: { value: 'A1B2-C3D4' },
      reveal_bank_secret: { error: { code: 'SENSITIVE_AUTHENTICATION_REQUIRED', message: 'x' } },
      set_window_content_protection: { error: { code: 'WINDOW_PROTECTION_FAILURE', message: 'x' } },
    },
  });
  const page = await context.newPage();
  const problems = collectProblems(page);
  await page.goto(testPages.urls[folder]);
  return { context, page, problems };
}
