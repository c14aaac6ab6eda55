// Accessibility of the credential cards, their menu and the credential, step-up and folder dialogs,
// on the test-only page browser/vault_cards_page (accessibility.mjs).

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { audit, DIALOGS_ONLY, openTestPage, servePagesForAudits, TEST_TIMEOUT, THEMES, walkDialog } from './accessibility.mjs';

servePagesForAudits();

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
