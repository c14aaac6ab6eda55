// Accessibility of every sign-in screen: the program's own page on a stand-in bridge, with the
// recovery dialog walked by keyboard, and the browser preview's first run (accessibility.mjs).

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { audit, DIALOGS_ONLY, programPage, servePagesForAudits, TEST_TIMEOUT, testPages, THEMES, walkDialog } from './accessibility.mjs';
import { SIGN_IN_SCREENS } from './fixtures.mjs';
import { answerPerScreen, installBridgeDouble } from './harness.mjs';

servePagesForAudits();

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
