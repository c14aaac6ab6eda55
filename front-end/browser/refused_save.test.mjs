// A save the back end refuses because the vault file changed outside the program, on a stand-in
// bridge, in both themes and both languages, with a screenshot of each: the dialog keeps every
// field, the password included, over the vault reloaded behind it, and a second press stores it; a
// file that can no longer be taken in (re-keyed elsewhere) ends the session, and the sign-in says
// the change was not saved and why, with no success notice beside it.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { DEMO_FOLDERS, DEMO_WEB, openVaultAnswers } from './fixtures.mjs';
import { answerInTurn, installBridgeDouble, saveScreenshot, servePageInChromium, SUITE_TIMEOUT_MS } from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const chromium = servePageInChromium();

const REFUSED = { code: 'VAULT_CHANGED_EXTERNALLY', message: 'x' };
const SAVED = { ...DEMO_WEB, id: '22222222-2222-4222-8222-222222222222', name: 'Banco', isFavorite: false };

const TEXTS = {
  es: {
    lock: 'Bloquear bóveda',
    newCredential: 'Nuevo',
    web: /^Credencial Web/,
    save: 'GUARDAR CARD',
    fields: { Nombre: 'Banco', 'Sitio o URL': 'banco.example', 'Usuario o correo': 'ana', Contraseña: 'n3w-S3cret!', Descripción: 'nómina' },
    kept: 'El archivo de la bóveda cambió fuera de Quillora, así que tu cambio no se guardó. Lo que escribiste sigue aquí: guárdalo de nuevo para aplicarlo sobre la bóveda como quedó.',
    followed: 'La bóveda cambió fuera de Quillora, así que tu último cambio no se guardó. Se cargó la bóveda como quedó; vuelve a hacer el cambio si aún lo necesitas.',
    unlock: 'Desbloquea tu bóveda',
    rekeyed:
      'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo, así que tu último cambio no se guardó. Inicia sesión con la contraseña maestra vigente para abrir la bóveda como quedó.',
    locked: 'La bóveda se bloqueó correctamente.',
  },
  en: {
    lock: 'Lock vault',
    newCredential: 'New',
    web: /^Web Credential/,
    save: 'SAVE CARD',
    fields: { Name: 'Banco', 'Website or URL': 'banco.example', 'Username or email': 'ana', Password: 'n3w-S3cret!', Description: 'payroll' },
    kept: 'The vault file changed outside Quillora, so your change was not saved. What you typed is still here: save it again to apply it to the vault as it is now.',
    followed: 'The vault changed outside Quillora, so your last change was not saved. The vault was loaded as it is now; make the change again if you still need it.',
    unlock: 'Unlock your vault',
    rekeyed:
      'The vault file changed outside Quillora and now opens with another master password, perhaps changed on another computer, so your last change was not saved. Sign in with the current master password to open the vault as it is now.',
    locked: 'The vault was locked successfully.',
  },
};

/** A page on the stand-in bridge with the vault open, whose first create is refused. */
async function openRefusingVault(language, theme, reloadAnswer) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await installBridgeDouble(context, {
    answers: openVaultAnswers(
      { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
      { reload_synced_vault: reloadAnswer, lock_vault: { value: { backupCreated: false } } },
    ),
  });
  await answerInTurn(context, 'create_credential', [{ error: REFUSED }, { value: SAVED }]);
  const page = await context.newPage();
  await page.goto(`${chromium.server.origin}/`);
  await page.getByRole('button', { name: TEXTS[language].lock }).waitFor();
  return { context, page };
}

/** Opens the new web login, types every field and presses save. */
async function typeNewLogin(page, text) {
  await page.getByRole('button', { name: text.newCredential, exact: true }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: text.web }).click();
  for (const [label, value] of Object.entries(text.fields)) await dialog.getByLabel(label, { exact: true }).fill(value);
  await dialog.getByRole('button', { name: text.save }).click();
  return dialog;
}

const callsOf = (page, command) =>
  page.evaluate((command) => window.__bridgeCalls.filter((call) => call.command === command).map((call) => call.args), command);

describe('a refused save', { timeout: TEST_TIMEOUT }, () => {
  for (const language of ['es', 'en']) {
    for (const theme of ['dark', 'light']) {
      test(`keeps the new login over the reloaded vault, and the second press stores it, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, page } = await openRefusingVault(language, theme, { value: { vaultId: 'vault', updatedAt: '2026-03-01T10:05:00Z' } });
        const dialog = await typeNewLogin(page, text);
        await dialog.getByRole('alert').filter({ hasText: text.kept }).waitFor();
        await page.getByRole('status').filter({ hasText: text.followed }).waitFor();
        for (const [label, value] of Object.entries(text.fields)) assert.equal(await dialog.getByLabel(label, { exact: true }).inputValue(), value, label);
        assert.equal((await callsOf(page, 'reload_synced_vault')).length, 1);
        assert.equal((await callsOf(page, 'list_credentials')).length, 2);
        await saveScreenshot(page, `refused-save-new-login-${language}-${theme}`);

        await dialog.getByRole('button', { name: text.save }).click();
        await dialog.waitFor({ state: 'detached' });
        const [refused, stored] = await callsOf(page, 'create_credential');
        assert.deepEqual(stored, refused);
        assert.equal(stored.request.password, 'n3w-S3cret!');
        await context.close();
      });

      test(`over a file re-keyed elsewhere ends the session, and the sign-in says why, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, page } = await openRefusingVault(language, theme, { error: { code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' } });
        await typeNewLogin(page, text);
        await page.getByRole('heading', { name: text.unlock }).waitFor();
        await page.getByRole('status').filter({ hasText: text.rekeyed }).waitFor();
        assert.equal(await page.getByText(text.locked).count(), 0);
        await saveScreenshot(page, `refused-save-rekeyed-sign-in-${language}-${theme}`);
        await context.close();
      });
    }
  }
});
