// The vault workspace of the built page in headless Chromium, on the browser preview's demo vault
// (no bridge at all): the count, the filters, a folder's breadcrumb, an empty search, every dialog
// opened from the workspace and closed again, and the screen in both themes and both languages
// at the usual window size and at the smallest the program allows.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { collectPreviewProblems, launchChromium, saveScreenshot, servePage, SUITE_TIMEOUT_MS } from './harness.mjs';
import { textLayout } from './layout.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
// The main window's usual size and the smallest the program lets it shrink to.
const USUAL_SIZE = { width: 1280, height: 800 };
const SMALLEST_SIZE = { width: 1024, height: 680 };
const MASTER_PASSWORD = 'twelve chars';
// The preview's demo secrets: a web password a little wider than its cell in three columns.
const DEMO_SECRETS = { password: 'gH7#kP2@xQ9!m', cvv: '381', pin: '4729' };
let server;
let browser;
// One page for the whole file, its vault created once: the tests run in order on it and each
// leaves the grid showing the whole vault.
let page;
let problems;

before(async () => {
  [server, browser] = await Promise.all([servePage(), launchChromium()]);
  ({ page, problems } = await openWorkspace());
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/**
 * The page's console errors, uncaught exceptions and failed answers for its own files, without
 * the preview's expected lines.
 */
function watchProblems(page) {
  const problems = collectPreviewProblems(page);
  const missing = [];
  page.on('response', (response) => {
    if (response.status() >= 400) missing.push(`${response.status()} ${response.url()}`);
  });
  return () => [...problems(), ...missing];
}

/** A preview page with its vault created, showing the workspace. */
async function openWorkspace() {
  const context = await browser.newContext({ viewport: USUAL_SIZE, colorScheme: 'dark' });
  const page = await context.newPage();
  const problems = watchProblems(page);
  await page.goto(`${server.origin}/`);
  await page.locator('#new-master-password').fill(MASTER_PASSWORD);
  await page.locator('#confirm-master-password').fill(MASTER_PASSWORD);
  await page.getByRole('button', { name: 'CREAR BÓVEDA LOCAL' }).click();
  await page.getByRole('button', { name: 'Bloquear bóveda' }).waitFor();
  await cards(page).first().waitFor();
  return { page, problems };
}

const cards = (page) => page.locator('main article');
const cardNames = (page) => cards(page).evaluateAll((articles) => articles.map((article) => article.getAttribute('aria-label')));
const breadcrumb = (page) => page.getByTestId('workspace-breadcrumb');
const openDialogs = (page) => page.locator('[role="dialog"], [role="alertdialog"]');
// The preview answers the workspace's calls at once, so a dialog is there within a few frames on a
// quiet machine, and within a second or two on a loaded one; one that never opens is the fault.
const DIALOG_WAIT_MS = 20_000;

/**
 * Closes the topmost dialog the way a person would: its "×", its cancel or close button, else
 * Escape; resolves once no dialog is left.
 */
async function closeDialog(page) {
  const dialog = openDialogs(page).last();
  const closer = dialog.getByRole('button', { name: /^(×|Cancelar|Cancel|Cerrar.*|Close.*)$/ }).first();
  if ((await closer.count()) > 0 && (await closer.isVisible())) await closer.click();
  else await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelectorAll('[role="dialog"], [role="alertdialog"]').length === 0);
}

/** Runs `open`, expects a dialog whose accessible name matches `name`, and closes it again. */
async function expectDialog(page, open, name) {
  await open();
  const dialog = openDialogs(page).last();
  await dialog.waitFor({ timeout: DIALOG_WAIT_MS });
  if (name !== undefined) {
    const label = await dialog.evaluate((element) => {
      const labelledBy = element.getAttribute('aria-labelledby');
      return element.getAttribute('aria-label') ?? (labelledBy ? document.getElementById(labelledBy)?.textContent : null) ?? element.textContent;
    });
    assert.match(label ?? '', name);
  }
  await closeDialog(page);
}

describe('the workspace on the preview', { timeout: TEST_TIMEOUT }, () => {
  test('count, favourites, a folder, an empty search', async () => {
    const myVault = page.getByRole('navigation').getByRole('button', { name: /^Mi Vault/ });
    assert.match((await myVault.textContent()) ?? '', /3$/);
    assert.equal(await cards(page).count(), 3);
    assert.equal(await breadcrumb(page).textContent(), 'Vault › Mi Vault');

    await page.getByRole('button', { name: 'Favoritos', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('main article').length === 1);
    assert.deepEqual(await cardNames(page), ['GitHub']);
    assert.equal(await breadcrumb(page).textContent(), 'Vault › Favoritos');
    // The count is the vault's, not the filtered number.
    assert.match((await myVault.textContent()) ?? '', /3$/);

    await page.getByRole('button', { name: 'Trabajo', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="workspace-breadcrumb"]')?.textContent === 'Vault › Trabajo');
    assert.deepEqual(await cardNames(page), ['GitHub']);
    assert.equal(await page.getByRole('button', { name: 'Trabajo', exact: true }).getAttribute('aria-current'), 'page');
    await saveScreenshot(page, 'workspace-folder-trabajo');

    await page.getByRole('button', { name: 'Todos', exact: true }).click();
    await page.getByRole('searchbox', { name: 'Buscar credenciales' }).fill('zzz');
    await page.getByText('No se encontraron resultados para “zzz”').waitFor();
    assert.equal(await cards(page).count(), 0);
    await saveScreenshot(page, 'workspace-search-empty');
    await page.getByRole('searchbox', { name: 'Buscar credenciales' }).fill('');

    assert.deepEqual(problems(), []);
  });

  test('at the usual size a revealed password, security code and PIN read whole', async () => {
    const github = page.getByRole('article', { name: 'GitHub' });
    const bank = page.getByRole('article', { name: 'Tarjeta principal' });
    const shown = [
      [github.getByTestId('password-value'), DEMO_SECRETS.password],
      [bank.getByTestId('cvv-value'), DEMO_SECRETS.cvv],
      [bank.getByTestId('pin-value'), DEMO_SECRETS.pin],
    ];
    await github.getByRole('button', { name: 'Revelar' }).click();
    for (const index of [0, 1]) {
      await bank.getByRole('button', { name: 'Revelar' }).nth(index).click();
      const stepUp = page.getByRole('dialog');
      await stepUp.getByPlaceholder('Contraseña Maestra').fill(MASTER_PASSWORD);
      await stepUp.getByRole('button', { name: 'CONFIRMAR' }).click();
      await stepUp.waitFor({ state: 'detached' });
    }
    for (const [value, text] of shown) await value.filter({ hasText: text }).waitFor();
    const layouts = await Promise.all(shown.map(([value]) => textLayout(value)));
    assert.deepEqual(
      layouts.map(({ text, cut }) => ({ text, cut })),
      shown.map(([, text]) => ({ text, cut: false })),
    );
    await saveScreenshot(page, 'workspace-revealed-1280x800');

    await github.getByRole('button', { name: 'Revelar' }).click();
    for (const index of [0, 1]) await bank.getByRole('button', { name: 'Revelar' }).nth(index).click();
    assert.equal(await page.getByText(/^•+$/).count(), 3);
    assert.deepEqual(problems(), []);
  });

  test('every dialog opens from the workspace and closes again', async () => {
    const button = (name) => page.getByRole('button', { name, exact: true });
    const github = page.getByRole('article', { name: 'GitHub' });
    const fromCardMenu = (item) => async () => {
      await github.getByRole('button', { name: 'Más opciones' }).click();
      await page.getByRole('menuitem', { name: item }).click();
    };
    const fromSettings = (name) => async () => {
      await button('Ajustes').click();
      await page.getByRole('dialog').getByRole('button', { name }).click();
    };

    await expectDialog(page, () => button('Nuevo').click());
    await expectDialog(page, () => button('Ajustes').click(), /Configuración/);
    await expectDialog(page, () => button('Abrir perfil de usuario').click(), /Perfil de usuario/);
    await expectDialog(page, () => button('Crear folder').click(), /Nuevo folder/);
    await expectDialog(page, async () => {
      await button('Personal').hover();
      await button('Renombrar Personal').click();
    });
    await expectDialog(page, async () => {
      await button('Personal').hover();
      await button('Eliminar Personal').click();
    });
    await expectDialog(page, fromCardMenu('Editar'));
    await expectDialog(page, fromCardMenu('Eliminar'));

    await expectDialog(page, () => button('Generador de contraseñas').click());
    await expectDialog(page, fromSettings(/^Exportar/));
    await expectDialog(page, fromSettings(/^Importar/));
    // Opening export or import closed the settings.
    assert.equal(await page.getByRole('dialog', { name: /Configuración/ }).count(), 0);

    // Sharing asks for the master password once the setting is on and no session is open.
    await button('Ajustes').click();
    const sharing = page.getByRole('switch', { name: 'Compartir credenciales temporalmente' });
    await sharing.click();
    await page.waitForFunction(() => document.querySelector('[role="switch"][aria-checked="true"]') !== null);
    await closeDialog(page);
    await expectDialog(page, () => github.getByRole('button', { name: 'Compartir' }).click(), /Autorizar uso compartido/);

    assert.equal(await openDialogs(page).count(), 0);
    assert.deepEqual(problems(), []);
  });

  test('the audit section replaces the grid and the sidebar hides and shows again', async () => {
    await page.getByRole('button', { name: 'Auditoría de Seguridad' }).click();
    assert.equal(await breadcrumb(page).textContent(), 'Vault › Auditoría de Seguridad');
    assert.equal(await cards(page).count(), 0);
    await saveScreenshot(page, 'workspace-audit');

    await page.getByRole('button', { name: 'Ocultar menú lateral' }).click();
    assert.equal(await page.getByRole('navigation').count(), 0);
    await page.getByRole('button', { name: 'Mostrar menú lateral' }).click();
    await page.getByRole('button', { name: /^Mi Vault/ }).click();
    assert.equal(await cards(page).count(), 3);
    assert.deepEqual(problems(), []);
  });
});

const LOOKS = [
  { language: 'es', theme: 'dark' },
  { language: 'es', theme: 'light' },
  { language: 'en', theme: 'light' },
  { language: 'en', theme: 'dark' },
];

describe('the workspace in both themes and both languages', { timeout: TEST_TIMEOUT }, () => {
  test('at the usual and the smallest window size', async () => {
    for (const { language, theme } of LOOKS) {
      await page.getByRole('button', { name: /^(Ajustes|Settings)$/ }).click();
      const settings = page.getByRole('dialog');
      await settings.locator('select').selectOption(language);
      await settings.getByRole('button', { name: theme === 'dark' ? /^(Oscuro|Dark)/ : /^(Claro|Light)/ }).click();
      await page.waitForFunction(
        ({ language, theme }) => document.documentElement.lang === language && document.documentElement.dataset.theme === theme,
        { language, theme },
      );
      await closeDialog(page);
      // The message of the last change stays in the picture: it shows the toast in each look.
      const myVault = language === 'es' ? 'Mi Vault' : 'My Vault';
      await page.getByRole('button', { name: new RegExp(`^${myVault}`) }).waitFor();
      for (const [sizeName, size] of [['1280x800', USUAL_SIZE], ['1024x680', SMALLEST_SIZE]]) {
        await page.setViewportSize(size);
        // Nothing of the header or sidebar may spill out of the window at its smallest.
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        assert.equal(overflow, false, `${language} ${theme} ${sizeName}`);
        await saveScreenshot(page, `workspace-${language}-${theme}-${sizeName}`);
      }
      await page.setViewportSize(USUAL_SIZE);
    }
    assert.deepEqual(problems(), []);
  });
});
