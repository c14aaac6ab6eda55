// Accessibility of every credential editor and the settings, sharing and profile dialogs, on the
// test-only page browser/editors_page (accessibility.mjs).

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { audit, DIALOGS_ONLY, openTestPage, servePagesForAudits, TEST_TIMEOUT, THEMES, walkDialog } from './accessibility.mjs';

servePagesForAudits();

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
