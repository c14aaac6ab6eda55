// The vault's real cards and dialogs in headless Chromium, on a page built only for this test
// (browser/vault_cards_page, never part of the program) and the real gateways answered by a bridge
// double holding three credentials: a web login, a bank card and a secure note. Reveal, copy and
// the bank card's step-up flow run end to end, and every card layout and dialog is photographed in
// both themes and both languages.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { DEMO_BANK_CARD, DEMO_FOLDERS, DEMO_MASTER_PASSWORD, DEMO_SECURE_NOTE, DEMO_WEB } from './fixtures.mjs';
import {
  answerBankSecretsAfterStepUp,
  collectProblems,
  installBridgeDouble,
  saveElementScreenshot,
  saveScreenshot,
  startTestPage,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const MASTER_PASSWORD = DEMO_MASTER_PASSWORD;
const CREDENTIALS = [DEMO_WEB, DEMO_BANK_CARD, DEMO_SECURE_NOTE];
const FOLDERS = DEMO_FOLDERS;

let testPage;

before(async () => {
  testPage = await startTestPage('vault_cards_page');
});

after(async () => {
  await testPage?.close();
});

async function openPage({ language = 'es', theme = 'dark' } = {}) {
  const context = await testPage.browser.newContext({ viewport: { width: 1180, height: 960 } });
  await installBridgeDouble(context, {
    answers: {
      get_app_settings: { value: { language, theme } },
      list_credentials: { value: CREDENTIALS },
      list_folders: { value: FOLDERS },
      reveal_password: { value: 'correct-horse-battery' },
    },
  });
  await answerBankSecretsAfterStepUp(context, MASTER_PASSWORD);
  const page = await context.newPage();
  const problems = collectProblems(page);
  await page.goto(testPage.url);
  await page.getByRole('article').nth(2).waitFor();
  return { context, page, problems };
}

const callsOf = (page, command) =>
  page.evaluate((name) => window.__bridgeCalls.filter((call) => call.command === name).map((call) => call.args), command);

describe('vault cards on the real gateways', { timeout: TEST_TIMEOUT }, () => {
  test('reveal, copy and the step-up flow; protection refused without an unhandled rejection', async () => {
    const { context, page, problems } = await openPage();
    const web = page.getByRole('article', { name: 'GitHub' });
    const bank = page.getByRole('article', { name: 'Amazon' });
    assert.equal(await page.getByRole('article').count(), 3);

    await web.getByRole('button', { name: 'Revelar' }).click();
    await web.getByText('correct-horse-battery').waitFor();
    await web.getByRole('button', { name: 'Copiar', exact: true }).first().click();
    await page
      .getByRole('status')
      .getByText('Usuario copiado. Se limpiará automáticamente en 45 segundos si el portapapeles no cambia.')
      .waitFor();

    await bank.getByRole('button', { name: 'Revelar' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Confirma el acceso a información bancaria' });
    await dialog.waitFor();
    const confirm = dialog.getByRole('button', { name: 'CONFIRMAR' });
    assert.equal(await confirm.isDisabled(), true);
    await dialog.getByPlaceholder('Contraseña Maestra').fill('not it');
    await confirm.click();
    await dialog.getByRole('alert').getByText('No fue posible validar tu identidad.').waitFor();
    assert.equal(await dialog.getByPlaceholder('Contraseña Maestra').inputValue(), '');
    await dialog.getByPlaceholder('Contraseña Maestra').fill(MASTER_PASSWORD);
    await confirm.click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await bank.getByTestId('cvv-value').textContent(), '123');
    assert.deepEqual(await callsOf(page, 'reveal_bank_secret'), [
      { request: { credentialId: CREDENTIALS[1].id, field: 'cvv' } },
      { request: { credentialId: CREDENTIALS[1].id, field: 'cvv', masterPassword: 'not it' } },
      { request: { credentialId: CREDENTIALS[1].id, field: 'cvv', masterPassword: MASTER_PASSWORD } },
    ]);

    // Hiding the only shown value lets go of the protection at once.
    await bank.getByRole('button', { name: 'Revelar' }).first().click();
    assert.equal(await bank.getByTestId('cvv-value').textContent(), '••••');
    await page.waitForFunction(() => window.__bridgeCalls.filter((call) => call.command === 'set_window_content_protection').length === 2);
    assert.deepEqual(await callsOf(page, 'set_window_content_protection'), [
      { request: { enabled: true } },
      { request: { enabled: false } },
    ]);

    // Copying the PIN asks again and shows the bank message, without showing the value.
    await bank.getByRole('button', { name: 'Copiar', exact: true }).nth(1).click();
    await dialog.getByPlaceholder('Contraseña Maestra').fill(MASTER_PASSWORD);
    await dialog.getByRole('button', { name: 'CONFIRMAR' }).click();
    await page.getByRole('status').getByText('Dato bancario copiado.', { exact: false }).waitFor();
    assert.equal(await bank.getByTestId('pin-value').textContent(), '••••');

    assert.deepEqual(problems, []);
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
    await context.close();
  });

  // Every layout and dialog in both themes in Spanish; in English the screens whose texts differ
  // most in length (the cards, the step-up prompt, the delete-folder warning) in both themes.
  for (const theme of ['dark', 'light']) {
    for (const language of ['es', 'en']) {
      const full = language === 'es';
      test(`screens in ${theme}, ${language}`, async () => {
        const name = (what) => `vault-${what}-${theme}-${language}`;
        const { context, page, problems } = await openPage({ theme, language });
        await saveScreenshot(page, name('cards'));
        const web = page.getByRole('article').nth(0);
        const bank = page.getByRole('article').nth(1);
        const reveal = language === 'en' ? 'Reveal' : 'Revelar';

        if (full) {
          for (const [index, layout] of ['web', 'bank', 'note'].entries()) {
            await saveElementScreenshot(page.getByRole('article').nth(index), name(`card-${layout}`));
          }
          await web.getByRole('button', { name: reveal }).click();
          await web.getByText('correct-horse-battery').waitFor();
          await web.getByRole('button', { name: 'Más opciones' }).click();
          await page.getByRole('menu').waitFor();
          await saveScreenshot(page, name('revealed-and-menu'));
          await page.getByRole('menuitem', { name: 'Eliminar' }).click();
          await page.getByRole('alertdialog').waitFor();
          await saveScreenshot(page, name('dialog-delete-credential'));
          await page.getByRole('alertdialog').getByRole('button', { name: 'Cancelar' }).click();
        }

        await bank.getByRole('button', { name: reveal }).first().click();
        await page.getByRole('dialog').waitFor();
        await saveScreenshot(page, name('dialog-step-up'));
        await page.getByRole('dialog').locator('input').fill(MASTER_PASSWORD);
        await page.getByRole('dialog').locator('button[type="submit"]').click();
        await bank.getByText('123').waitFor();
        if (full) {
          await saveScreenshot(page, name('bank-revealed'));
          await page.getByRole('button', { name: 'Crear nuevo folder' }).click();
          await saveScreenshot(page, name('folder-picker-box'));
        }

        for (const dialog of full ? ['createFolder', 'renameFolder', 'deleteFolder'] : ['deleteFolder']) {
          await page.evaluate((which) => window.openVaultDialog(which), dialog);
          await page.getByRole('dialog').waitFor();
          await saveScreenshot(page, name(`dialog-${dialog}`));
          await page.evaluate(() => window.openVaultDialog(null));
          await page.getByRole('dialog').waitFor({ state: 'detached' });
        }
        assert.deepEqual(problems, []);
        await context.close();
      });
    }
  }
});
