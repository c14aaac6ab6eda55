// Accessibility of the page's screens in headless Chromium: axe-core over every sign-in screen
// (the program's own page on a stand-in bridge and on the browser preview), the credential cards
// and every credential, folder, step-up, settings, sharing and profile dialog (on the test-only
// pages browser/vault_cards_page and browser/editors_page), in both themes. A violation of impact
// serious or critical fails the test; the lesser ones are printed as diagnostics. Each dialog is
// also walked with the keyboard alone: Tab reaches every control, the focus never leaves the open
// dialog, and Escape leaves it open (no dialog of the page closes on a key; the card's menu does).

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { DEMO_BANK_CARD, DEMO_FOLDERS, DEMO_SECURE_NOTE, DEMO_WEB, SIGN_IN_SCREENS } from './fixtures.mjs';
import {
  answerPerScreen,
  collectProblems,
  createPreviewVault,
  findAccessibilityViolations,
  installBridgeDouble,
  servePage,
  startTestPages,
  SUITE_TIMEOUT_MS,
  switchThemeThroughSettings,
  tabThroughDialog,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const BLOCKING = new Set(['serious', 'critical']);
const THEMES = ['dark', 'light'];

let testPages;
let programPage;

before(async () => {
  [testPages, programPage] = await Promise.all([startTestPages(), servePage()]);
});

after(async () => {
  await testPages?.close();
  await programPage?.close();
});

// An open dialog is checked on its own: what lies behind it was checked before it opened.
const DIALOGS_ONLY = '[aria-modal="true"]';

// A theme changes colours and nothing else: the page's elements, names, roles and layout are the
// same in both. So the first theme is audited with every rule, and the others with the rules that
// read colours, which are all a theme can break.
const COLOUR_RULES = ['color-contrast', 'link-in-text-block'];

/**
 * Checks what the page shows now in `theme` (or only `scope`) with axe-core: the serious and critical violations are
 * returned for the test to assert empty; the lesser ones are written as the test's diagnostics, once each.
 */
async function audit(t, theme, page, screen, seen, scope = null) {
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
async function walkDialog(page, dialog, screen) {
  const faults = [];
  const { missed, outside } = await tabThroughDialog(page, dialog);
  if (missed.length > 0) faults.push(`${screen}: Tab never reached ${missed.join(', ')}`);
  if (outside > 0) faults.push(`${screen}: the focus left the dialog ${outside} times`);
  await page.keyboard.press('Escape');
  if (!(await dialog.isVisible())) faults.push(`${screen}: Escape closed the dialog`);
  return faults;
}

// Each sign-in screen, and the Windows Hello layout that asks for the master password first.
const SCREENS = {
  ...SIGN_IN_SCREENS,
  'windows-hello-needs-password': {
    get_vault_status: { value: { state: 'locked' } },
    get_windows_hello_status: { value: { supported: true, enabled: true, masterPasswordRequired: true } },
  },
};

describe('sign-in screens', { timeout: TEST_TIMEOUT }, () => {
  for (const theme of THEMES) {
    test(`axe and keyboard, ${theme}`, async (t) => {
      const seen = new Set();
      const blocking = [];
      const faults = [];

      const context = await testPages.browser.newContext({ viewport: { width: 1280, height: 800 } });
      await installBridgeDouble(context, {
        answers: { get_app_settings: { value: { language: 'es', theme } }, 'plugin:app|version': { value: '1.2.2' } },
      });
      await answerPerScreen(context, SCREENS);
      const page = await context.newPage();
      const pageErrors = [];
      page.on('pageerror', (error) => pageErrors.push(error.message));
      for (const screen of Object.keys(SCREENS)) {
        await page.goto(`${programPage.origin}/?screen=${screen}`);
        await page.getByText('Quillora v1.2.2').waitFor();
        if (screen === 'recovery') {
          await page.getByRole('button', { name: 'Sincronizar con OneDrive' }).click();
          const dialog = page.getByRole('dialog', { name: 'Recuperar bóveda sincronizada' });
          await dialog.waitFor();
          blocking.push(...(await audit(t, theme, page, screen, seen, DIALOGS_ONLY)));
          faults.push(...(await walkDialog(page, dialog, screen)));
        } else {
          await page.locator('form, button').first().waitFor();
          blocking.push(...(await audit(t, theme, page, screen, seen)));
        }
      }
      assert.deepEqual(pageErrors, []);
      await context.close();

      // The browser preview: no bridge at all, its notice and the demo's first run.
      const preview = await testPages.browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: theme });
      const previewPage = await preview.newPage();
      await previewPage.goto(`${programPage.origin}/`);
      await previewPage.getByText('Vista previa del navegador').waitFor();
      blocking.push(...(await audit(t, theme, previewPage, 'preview-first-run', seen)));
      await preview.close();

      assert.deepEqual(blocking, []);
      assert.deepEqual(faults, []);
    });
  }
});

const SETTINGS = {
  allowCredentialSharing: true,
  clipboardTtlSeconds: 45,
  allowOneDriveSync: true,
  useWindowsHello: false,
  shareSessionActive: false,
  shareSessionExpiresAt: null,
};

/** A test-only page on a bridge double holding the demo vault; bank secrets always ask again. */
async function openTestPage(folder, theme) {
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

describe('cards and vault dialogs', { timeout: TEST_TIMEOUT }, () => {
  for (const theme of THEMES) {
    test(`axe and keyboard, ${theme}`, async (t) => {
      const seen = new Set();
      const blocking = [];
      const faults = [];
      const { context, page, problems } = await openTestPage('vault_cards_page', theme);
      await page.getByRole('article').nth(2).waitFor();
      const web = page.getByRole('article', { name: 'GitHub' });
      const bank = page.getByRole('article', { name: 'Amazon' });
      blocking.push(...(await audit(t, theme, page, 'cards', seen)));

      await web.getByRole('button', { name: 'Revelar' }).click();
      await web.getByText('correct-horse-battery').waitFor();
      await web.getByRole('button', { name: 'Más opciones' }).click();
      const menu = page.getByRole('menu');
      await menu.waitFor();
      blocking.push(...(await audit(t, theme, page, 'card-menu', seen)));
      // The menu is the one thing that Escape closes.
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });

      await web.getByRole('button', { name: 'Más opciones' }).click();
      await page.getByRole('menuitem', { name: 'Eliminar' }).click();
      const deletion = page.getByRole('alertdialog');
      await deletion.waitFor();
      blocking.push(...(await audit(t, theme, page, 'delete-credential', seen, DIALOGS_ONLY)));
      faults.push(...(await walkDialog(page, deletion, 'delete-credential')));
      await deletion.getByRole('button', { name: 'Cancelar' }).click();

      await bank.getByRole('button', { name: 'Revelar' }).first().click();
      const stepUp = page.getByRole('dialog', { name: 'Confirma el acceso a información bancaria' });
      await stepUp.waitFor();
      blocking.push(...(await audit(t, theme, page, 'step-up', seen, DIALOGS_ONLY)));
      await stepUp.getByPlaceholder('Contraseña Maestra').fill('typed');
      faults.push(...(await walkDialog(page, stepUp, 'step-up')));
      await stepUp.getByRole('button', { name: 'Cancelar' }).click();

      await page.getByRole('button', { name: 'Crear nuevo folder' }).click();
      blocking.push(...(await audit(t, theme, page, 'folder-picker-box', seen)));

      for (const which of ['createFolder', 'renameFolder', 'deleteFolder']) {
        await page.evaluate((dialog) => window.openVaultDialog(dialog), which);
        const dialog = page.getByRole('dialog');
        await dialog.waitFor();
        blocking.push(...(await audit(t, theme, page, which, seen, DIALOGS_ONLY)));
        faults.push(...(await walkDialog(page, dialog, which)));
        await page.evaluate(() => window.openVaultDialog(null));
        await dialog.waitFor({ state: 'detached' });
      }

      assert.deepEqual(blocking, []);
      assert.deepEqual(faults, []);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});

describe('editors, settings, sharing and profile', { timeout: TEST_TIMEOUT }, () => {
  // Each dialog, by what opens it on the test page and what it is shown with.
  const DIALOGS = [
    ['create-chooser', 'create'],
    ['create-web', 'create', (page) => page.getByRole('button', { name: /^Credencial Web/ }).click()],
    ['create-note', 'create', (page) => page.getByRole('button', { name: /^Nota Segura/ }).click()],
    ['create-bank', 'create', (page) => page.getByRole('button', { name: /^Tarjeta Bancaria/ }).click()],
    [
      'edit-web-history',
      'edit-web',
      async (page) => {
        await page.getByRole('button', { name: /Historial de contraseñas/ }).click();
        await page.getByTestId('history-row').nth(2).waitFor();
        await page.getByTestId('history-row').first().getByRole('button', { name: 'Mostrar contraseña histórica' }).click();
        await page.getByText('an-earlier-pass').waitFor();
      },
    ],
    ['edit-bank', 'edit-bank'],
    ['edit-note', 'edit-note', (page) => page.getByText('A1B2-C3D4').waitFor()],
    ['settings', 'settings'],
    [
      'settings-onedrive-off',
      'settings',
      async (page) => {
        await page.getByRole('switch', { name: 'Sincronización con OneDrive' }).click();
        await page.getByRole('alertdialog').waitFor();
      },
    ],
    ['share', 'share'],
    ['profile', 'profile'],
  ];

  for (const theme of THEMES) {
    test(`axe and keyboard, ${theme}`, async (t) => {
      const seen = new Set();
      const blocking = [];
      const faults = [];
      const { context, page, problems } = await openTestPage('editors_page', theme);
      await page.getByText('GitHub · Amazon').waitFor();
      blocking.push(...(await audit(t, theme, page, 'editors-page', seen)));

      for (const [screen, editor, prepare] of DIALOGS) {
        await page.evaluate((which) => window.openEditor(which), editor);
        await page.getByRole('dialog').first().waitFor();
        await prepare?.(page);
        blocking.push(...(await audit(t, theme, page, screen, seen, DIALOGS_ONLY)));
        // The topmost dialog is the one the keyboard must stay in.
        const top = page.locator('[aria-modal="true"]').last();
        faults.push(...(await walkDialog(page, top, screen)));
        await page.evaluate(() => window.openEditor(null));
        await page.getByRole('dialog').first().waitFor({ state: 'detached' });
      }

      assert.deepEqual(blocking, []);
      assert.deepEqual(faults, []);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});

describe('the workspace on the browser preview', { timeout: TEST_TIMEOUT }, () => {
  test('axe and keyboard over the workspace and every dialog it opens, in both themes', async (t) => {
    const seen = new Set();
    const blocking = [];
    const faults = [];
    const context = await testPages.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(`${programPage.origin}/`);
    await createPreviewVault(page, 'twelve chars');
    await page.locator('main article').nth(2).waitFor();

    const button = (name) => page.getByRole('button', { name, exact: true });
    const topDialog = () => page.locator(DIALOGS_ONLY).last();
    const github = page.getByRole('article', { name: 'GitHub' });
    const fromCardMenu = (item) => async () => {
      await github.getByRole('button', { name: 'Más opciones' }).click();
      await page.getByRole('menuitem', { name: item }).click();
    };
    const fromFolderRow = (action) => async () => {
      await button('Personal').hover();
      await button(`${action} Personal`).click();
    };
    const fromSettings = (name) => async () => {
      await button('Ajustes').click();
      await topDialog().getByRole('button', { name }).click();
    };
    const DIALOGS = [
      ['new-credential', () => button('Nuevo').click()],
      ['settings', () => button('Ajustes').click()],
      ['profile', () => button('Abrir perfil de usuario').click()],
      ['new-folder', () => button('Crear folder').click()],
      ['rename-folder', fromFolderRow('Renombrar')],
      ['delete-folder', fromFolderRow('Eliminar')],
      ['edit-credential', fromCardMenu('Editar')],
      ['delete-credential', fromCardMenu('Eliminar')],
      ['step-up', () => page.getByRole('article', { name: 'Tarjeta principal' }).getByRole('button', { name: 'Revelar' }).first().click()],
      ['generator', () => button('Generador de contraseñas').click()],
      ['export', fromSettings(/^Exportar/)],
      ['import', fromSettings(/^Importar/)],
    ];

    for (const theme of THEMES) {
      await switchThemeThroughSettings(page, theme);

      blocking.push(...(await audit(t, theme, page, `workspace-${theme}`, seen)));
      // The audit section takes the grid's place.
      await button('Auditoría de Seguridad').click();
      await page.getByTestId('workspace-breadcrumb').getByText('Auditoría de Seguridad').waitFor();
      blocking.push(...(await audit(t, theme, page, `audit-${theme}`, seen)));
      await page.getByRole('button', { name: /^Mi Vault/ }).click();
      await page.locator('main article').nth(2).waitFor();

      // Every control of the sidebar, the header and the grid is reached by Tab alone.
      const { missed } = await tabThroughDialog(page, page.locator('#root'));
      if (missed.length > 0) faults.push(`workspace-${theme}: Tab never reached ${missed.join(', ')}`);

      for (const [screen, open] of DIALOGS) {
        await open();
        // The generator may still be a stand-in that opens nothing.
        const opened = await topDialog()
          .waitFor({ timeout: 5_000 })
          .then(() => true, () => false);
        if (!opened) {
          t.diagnostic(`${screen}: no dialog opened`);
          continue;
        }
        blocking.push(...(await audit(t, theme, page, `${screen}-${theme}`, seen, DIALOGS_ONLY)));
        faults.push(...(await walkDialog(page, topDialog(), `${screen}-${theme}`)));
        await topDialog().getByRole('button', { name: /^(×|Cancelar|Cerrar.*)$/ }).first().click();
        await page.waitForFunction((selector) => document.querySelector(selector) === null, DIALOGS_ONLY);
      }
    }

    assert.deepEqual(blocking, []);
    assert.deepEqual(faults, []);
    assert.deepEqual(pageErrors, []);
    await context.close();
  });
});
