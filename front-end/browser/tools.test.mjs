// Export and import, the password generator and the security audit in headless Chromium, on a page
// built only for this test (browser/tools_page, never part of the program); and the program's own
// quick-search page at `?window=spotlight`. On the browser preview every transfer answers as
// cancelled and the audit finds nothing; a bridge double stands in for the back end where a screen
// needs answers the preview never gives (the import preview, the other theme and language).

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { DEMO_BANK_CARD, DEMO_FOLDERS, DEMO_SECURE_NOTE, DEMO_WEB } from './fixtures.mjs';
import {
  collectProblems,
  installBridgeDouble,
  saveScreenshot,
  servePage,
  startTestPage,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const EXPORT_PASSWORD = 'una-clave-portable';
const SESSION = '55555555-5555-4555-8555-555555555555';
const PREVIEW = {
  cancelled: false,
  importSessionId: SESSION,
  fileName: 'respaldo-2026.qz',
  totalCredentials: 3,
  duplicateCredentials: 1,
  credentials: [
    { index: 0, credentialType: 'web', name: 'GitHub', url: 'github.com', username: 'ana@example.com', folder: 'Trabajo', duplicate: true },
    { index: 1, credentialType: 'bankCard', name: 'Amazon', url: '', username: '', folder: null, duplicate: false },
    { index: 2, credentialType: 'secureNote', name: 'Códigos de respaldo', url: '', username: '', folder: null, duplicate: false },
  ],
};
const AUDIT = {
  analyzedCredentials: 3,
  weakCredentials: [{ credentialId: DEMO_WEB.id, name: 'GitHub', username: '', reasons: ['TOO_SHORT', 'MISSING_SYMBOL'], reuseCount: 1 }],
  reusedCredentials: [],
};
const SPOTLIGHT_ITEMS = [
  { credentialId: DEMO_WEB.id, credentialType: 'web', name: 'GitHub', subtitle: 'ana@example.com · github.com' },
  { credentialId: DEMO_BANK_CARD.id, credentialType: 'bankCard', name: 'Amazon', subtitle: 'ANA PÉREZ · **** 4242' },
  { credentialId: DEMO_SECURE_NOTE.id, credentialType: 'secureNote', name: 'Códigos de respaldo', subtitle: 'Nota segura' },
];

let testPage;
let programPage;

before(async () => {
  // One Chromium for the file: the test page's, which also opens the program's own page.
  [testPage, programPage] = await Promise.all([startTestPage('tools_page'), servePage()]);
});

after(async () => {
  await testPage?.close();
  await programPage?.close();
});

/** The tools page on the preview, or on a bridge double with `answers` and the given preferences. */
async function openTools({ answers = null, language = 'es', theme = 'dark' } = {}) {
  const context = await testPage.browser.newContext({ viewport: { width: 1180, height: 960 } });
  if (answers !== null) {
    await installBridgeDouble(context, {
      answers: {
        get_app_settings: { value: { language, theme } },
        list_credentials: { value: [DEMO_WEB, DEMO_BANK_CARD, DEMO_SECURE_NOTE] },
        list_folders: { value: DEMO_FOLDERS },
        ...answers,
      },
    });
  }
  const page = await context.newPage();
  const problems = collectProblems(page);
  await page.goto(testPage.url);
  await page.getByTestId('loaded').getByText(/GitHub/).waitFor();
  return { context, page, problems };
}

const open = (page, tool) => page.evaluate((which) => window.openTool(which), tool);
const toast = (page) => page.getByRole('status');

describe('on the browser preview', { timeout: TEST_TIMEOUT }, () => {
  test('export and import answer as cancelled and close their dialogs without a message; the audit finds three credentials and no alerts', async () => {
    const { context, page, problems } = await openTools();

    await open(page, 'export');
    await page.getByRole('button', { name: 'Seleccionar todo' }).click();
    await page.getByLabel('Contraseña de exportación').fill(EXPORT_PASSWORD);
    await page.getByLabel('Confirmación').fill(EXPORT_PASSWORD);
    await page.getByRole('button', { name: 'Exportar 3' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await toast(page).count(), 0);

    await open(page, 'import');
    await page.getByLabel('Contraseña de exportación').fill(EXPORT_PASSWORD);
    await page.getByRole('button', { name: 'Seleccionar archivo' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await toast(page).count(), 0);

    await page.getByRole('button', { name: 'Ejecutar análisis' }).click();
    await page.getByText('Sin alertas en esta categoría.').nth(1).waitFor();
    const counters = await page.evaluate(() =>
      ['Analizadas', 'Débiles', 'Reutilizadas'].map((label) => {
        const tile = [...document.querySelectorAll('p')].find((p) => p.textContent === label);
        return tile?.nextElementSibling?.textContent;
      }),
    );
    assert.deepEqual(counters, ['3', '0', '0']);

    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the generator opens with a 16-character password, 30 characters after moving the range and regenerating, and copies it', async () => {
    const { context, page, problems } = await openTools();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(testPage.url).origin });
    await open(page, 'generator');
    const field = page.getByLabel('Contraseña generada');
    await page.waitForFunction(() => document.querySelector('#generated-password')?.value.length === 16);
    await page.getByLabel('Longitud').fill('30');
    assert.equal(await page.getByLabel('Longitud').evaluate((range) => range.style.getPropertyValue('--range-progress')), '50%');
    await page.getByRole('button', { name: 'Regenerar contraseña' }).click();
    await page.waitForFunction(() => document.querySelector('#generated-password')?.value.length === 30);
    await page.getByRole('button', { name: 'Copiar contraseña' }).click();
    await toast(page).getByText('Contraseña copiado. Se limpiará automáticamente en 45 segundos si el portapapeles no cambia.').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await field.inputValue());
    // Outside the dialog, a press closes it; the next opening asks for a fresh password.
    await page.mouse.click(5, 5);
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('on a bridge double', { timeout: TEST_TIMEOUT }, () => {
  test('the import preview commits with the chosen strategy and says what it did', async () => {
    const { context, page, problems } = await openTools({
      answers: {
        prepare_import: { value: PREVIEW },
        commit_import: { value: { importedCredentials: 2, overwrittenCredentials: 1, skippedCredentials: 0, createdFolders: 0 } },
      },
    });
    await open(page, 'import');
    await page.getByLabel('Contraseña de exportación').fill(EXPORT_PASSWORD);
    await page.getByRole('button', { name: 'Seleccionar archivo' }).click();
    await page.getByText('respaldo-2026.qz').waitFor();
    await page.getByRole('radio', { name: 'Sobrescribir coincidencias' }).check();
    await page.getByRole('button', { name: 'Importar' }).click();
    await toast(page).getByText('Importación completada: 2 nuevas, 1 sobrescritas y 0 omitidas.').waitFor();
    const calls = await page.evaluate(() => window.__bridgeCalls.filter((call) => call.command.includes('import')));
    assert.deepEqual(calls, [
      { command: 'prepare_import', args: { request: { exportPassword: EXPORT_PASSWORD } } },
      { command: 'commit_import', args: { request: { importSessionId: SESSION, detectDuplicates: true, duplicateStrategy: 'overwrite' } } },
    ]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  // Every dialog and the audit in both themes in Spanish; in English the export dialog, the import
  // preview and the audit, whose texts are the longest.
  for (const theme of ['dark', 'light']) {
    for (const language of ['es', 'en']) {
      const full = language === 'es';
      test(`screens in ${theme}, ${language}`, async () => {
        const name = (what) => `tools-${what}-${theme}-${language}`;
        const { context, page, problems } = await openTools({
          theme,
          language,
          answers: {
            prepare_import: { value: PREVIEW },
            run_security_audit: { value: AUDIT },
            generate_password: { value: 'kP2@xQ9!mgH7#rT4' },
          },
        });
        const shot = async (tool, what, prepare = async () => undefined) => {
          await open(page, tool);
          await page.getByRole('dialog').first().waitFor();
          await prepare();
          await saveScreenshot(page, name(what));
          await open(page, null);
          await page.getByRole('dialog').first().waitFor({ state: 'detached' });
        };
        await shot('export', 'export', async () => {
          await page.getByRole('checkbox', { name: 'Trabajo (1)', exact: false }).check();
          await page.getByLabel(/^(Contraseña de exportación|Export password)$/).fill('short');
          await page.getByLabel(/^(Confirmación|Confirmation)$/).fill('short');
          await page.getByRole('button', { name: /^(Exportar|Export) 1$/ }).click();
          await page.getByRole('alert').waitFor();
        });
        if (full) await shot('import', 'import-password');
        await shot('import', 'import-preview', async () => {
          const password = page.getByLabel(/^(Contraseña de exportación|Export password)$/);
          await password.fill(EXPORT_PASSWORD);
          await password.press('Enter');
          await page.getByText('respaldo-2026.qz').waitFor();
        });
        if (full) await shot('generator', 'generator', () => page.waitForFunction(() => document.querySelector('#generated-password')?.value !== ''));
        await page.getByRole('button', { name: language === 'en' ? 'Run analysis' : 'Ejecutar análisis' }).click();
        await page.getByText('GitHub', { exact: true }).waitFor();
        await saveScreenshot(page, name('audit'));
        assert.deepEqual(problems, []);
        assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
        await context.close();
      });
    }
  }
});

describe("the program's quick-search page", { timeout: TEST_TIMEOUT }, () => {
  async function openSpotlight(setup = async () => undefined) {
    const context = await testPage.browser.newContext({ viewport: { width: 680, height: 420 } });
    await setup(context);
    const page = await context.newPage();
    const reported = collectProblems(page);
    const missing = [];
    page.on('response', (response) => {
      if (response.status() === 404) missing.push(new URL(response.url()).pathname);
    });
    await page.goto(`${programPage.origin}/index.html?window=spotlight`);
    // The shell page names no icon, so Chromium asks for /favicon.ico, which the program never
    // serves; any other missing file, and every other problem, counts.
    const problems = () => [
      ...reported.filter((text) => !text.startsWith('Failed to load resource')),
      ...missing.filter((file) => file !== '/favicon.ico'),
    ];
    return { context, page, problems };
  }

  test('on the preview, "git" leaves one row; Escape empties the query', async () => {
    const { context, page, problems } = await openSpotlight();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('spotlight-window')), true);
    const search = page.getByPlaceholder('Buscar en Quillora…');
    await page.getByRole('button', { name: /Tarjeta bancaria/ }).waitFor();
    assert.equal(await page.getByRole('button').count(), 3);
    await search.fill('git');
    await page.getByRole('button').nth(1).waitFor({ state: 'detached' });
    assert.deepEqual(await page.getByRole('button').allInnerTexts(), ['GitHub\nana.dev@example.com\nENTER COPIA']);
    await saveScreenshot(page, 'spotlight-git-dark-es');
    await search.press('Escape');
    assert.equal(await search.inputValue(), '');
    assert.deepEqual(problems(), []);
    await context.close();
  });

  test('on a bridge double in light and English, Enter copies the highlighted row and hides the window', async () => {
    const { context, page, problems } = await openSpotlight((context) =>
      installBridgeDouble(context, {
        answers: { get_app_settings: { value: { language: 'en', theme: 'light' } }, list_spotlight_items: { value: SPOTLIGHT_ITEMS } },
      }),
    );
    const search = page.getByPlaceholder('Search Quillora…');
    await page.getByRole('button', { name: /Amazon/ }).waitFor();
    await saveScreenshot(page, 'spotlight-list-light-en');
    await search.fill('a');
    await search.press('ArrowDown');
    await search.press('Enter');
    await page.waitForFunction(() => window.__bridgeCalls.some((call) => call.command === 'hide_spotlight_window'));
    const calls = await page.evaluate(() =>
      window.__bridgeCalls.filter((call) => call.command.includes('spotlight')).map((call) => [call.command, call.args.request ?? null]),
    );
    assert.deepEqual(calls.slice(-2), [
      ['copy_spotlight_secret', { credentialId: DEMO_BANK_CARD.id }],
      ['hide_spotlight_window', null],
    ]);
    assert.deepEqual(problems(), []);
    await context.close();
  });

  test('a locked vault in the light theme shows its line', async () => {
    const { context, page, problems } = await openSpotlight((context) =>
      installBridgeDouble(context, {
        answers: {
          get_app_settings: { value: { language: 'es', theme: 'light' } },
          list_spotlight_items: { error: { code: 'VAULT_LOCKED', message: 'La bóveda está bloqueada.' } },
        },
      }),
    );
    await page.getByText('Desbloquea Quillora para usar la búsqueda rápida.').waitFor();
    await saveScreenshot(page, 'spotlight-locked-light-es');
    assert.deepEqual(problems(), []);
    await context.close();
  });
});
