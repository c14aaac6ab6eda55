// Accessibility of the workspace on the browser preview and of every dialog it opens, in both
// themes, with the whole workspace walked by keyboard (accessibility.mjs).

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { audit, DIALOGS_ONLY, programPage, servePagesForAudits, TEST_TIMEOUT, testPages, THEMES, walkDialog } from './accessibility.mjs';
import { createPreviewVault, switchThemeThroughSettings, tabThroughDialog } from './harness.mjs';

servePagesForAudits();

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
        // Within a few frames on a quiet machine, a second or two on a loaded one.
        await topDialog().waitFor({ timeout: 20_000 });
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
