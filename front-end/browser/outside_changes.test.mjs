// What the page says when the vault file changed, or went, outside the program, on a stand-in
// bridge, in both themes and both languages, with a screenshot of each: an editor whose login was
// deleted elsewhere keeps what was typed and saves nothing; a reload that meets a folder at the
// vault's name says so once; an unlock that opened a backup of a missing file says so; a lock after
// the master password changed on another machine says that at the sign-in.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { DEMO_FOLDERS, DEMO_WEB, openVaultAnswers } from './fixtures.mjs';
import { answerInTurn, deliverEvents, installBridgeDouble, saveScreenshot, servePageInChromium, SUITE_TIMEOUT_MS } from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const chromium = servePageInChromium();

const TEXTS = {
  es: {
    lock: 'Bloquear bóveda',
    more: 'Más opciones',
    edit: 'Editar',
    username: 'Usuario o correo',
    save: 'GUARDAR CAMBIOS',
    gone: 'Esta credencial se eliminó fuera de Quillora, quizá en otro equipo, así que ya no se puede guardar. Lo que escribiste sigue aquí hasta que cierres.',
    folderAtName: 'En el lugar del archivo de la bóveda hay una carpeta. Quillora no leyó ni escribió nada ahí: mueve o renombra esa carpeta y vuelve a intentarlo.',
    masterPassword: 'Contraseña Maestra',
    unlockAction: 'DESBLOQUEAR BÓVEDA',
    restored: /^Se abrió el backup guardado el 10 de diciembre de 2026 .*, porque el archivo de la bóveda no estaba\.$/,
    unlock: 'Desbloquea tu bóveda',
    rekeyed:
      'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo. Inicia sesión con la contraseña maestra vigente.',
    noBackup: 'No fue posible crear el backup automático.',
  },
  en: {
    lock: 'Lock vault',
    more: 'More options',
    edit: 'Edit',
    username: 'Username or email',
    save: 'SAVE CHANGES',
    gone: 'This credential was deleted outside Quillora, perhaps on another computer, so it can no longer be saved. What you typed stays here until you close.',
    folderAtName: 'Where the vault file should be there is a folder. Quillora read and wrote nothing there: move or rename that folder, then try again.',
    masterPassword: 'Master Password',
    unlockAction: 'UNLOCK VAULT',
    restored: /^The backup saved on December 10, 2026 .* was opened, because the vault file was missing\.$/,
    unlock: 'Unlock your vault',
    rekeyed:
      'The vault file changed outside Quillora and now opens with another master password, perhaps changed on another computer. Sign in with the current master password.',
    noBackup: 'The automatic backup could not be created.',
  },
};

const EXTERNAL_CHANGE = 'quillora://vault-external-change';
const RELOADED = { value: { vaultId: 'vault', updatedAt: '2026-03-01T10:05:00Z', writtenBack: false } };

/** A page on the stand-in bridge, opened on `answers`, that delivers the events the test sends. */
async function openPage(answers, language) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await installBridgeDouble(context, { answers });
  await deliverEvents(context);
  return { context, open: async () => {
    const page = await context.newPage();
    await page.goto(`${chromium.server.origin}/`);
    await page.getByRole('button', { name: TEXTS[language].lock }).or(page.getByLabel(TEXTS[language].masterPassword, { exact: true })).first().waitFor();
    return page;
  } };
}

const callsOf = (page, command) => page.evaluate((command) => window.__bridgeCalls.filter((call) => call.command === command).length, command);

describe('the vault file changed or went outside the program', { timeout: TEST_TIMEOUT }, () => {
  for (const language of ['es', 'en']) {
    for (const theme of ['dark', 'light']) {
      test(`an editor whose login was deleted elsewhere keeps what was typed and saves nothing, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, open } = await openPage(
          openVaultAnswers({ language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS }, { reload_synced_vault: RELOADED }),
          language,
        );
        await answerInTurn(context, 'list_credentials', [{ value: [DEMO_WEB] }, { value: [] }]);
        const page = await open();
        await page.getByRole('article', { name: DEMO_WEB.name }).getByRole('button', { name: text.more }).click();
        await page.getByRole('menuitem', { name: text.edit }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByLabel(text.username, { exact: true }).fill('ana.dev2');
        await page.evaluate((event) => window.deliverEvent(event, 'oneDrive'), EXTERNAL_CHANGE);

        await dialog.getByRole('alert').filter({ hasText: text.gone }).waitFor();
        assert.equal(await dialog.getByLabel(text.username, { exact: true }).inputValue(), 'ana.dev2');
        assert.equal(await dialog.getByRole('button', { name: text.save }).isDisabled(), true);
        await saveScreenshot(page, `outside-change-edited-gone-${language}-${theme}`);
        await context.close();
      });

      test(`a reload that meets a folder at the vault's name says so once, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, open } = await openPage(
          openVaultAnswers(
            { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
            { reload_synced_vault: { error: { code: 'VAULT_NAME_FOLDER', message: 'x' } } },
          ),
          language,
        );
        const page = await open();
        await page.evaluate((event) => window.deliverEvent(event, 'oneDrive'), EXTERNAL_CHANGE);
        await page.getByRole('status').filter({ hasText: text.folderAtName }).waitFor();
        assert.equal(await callsOf(page, 'reload_synced_vault'), 1);
        await saveScreenshot(page, `outside-change-folder-at-name-${language}-${theme}`);
        await context.close();
      });

      test(`an unlock that opened a backup of a missing file says so, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, open } = await openPage(
          openVaultAnswers(
            { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
            {
              get_vault_status: { value: { state: 'locked' } },
              unlock_vault: {
                value: {
                  session: { vaultId: 'vault', unlockedAt: '2026-12-16T09:00:00Z' },
                  restoredFrom: { copy: 'backup', savedAt: '2026-12-10T12:00:00Z' },
                },
              },
            },
          ),
          language,
        );
        const page = await open();
        await page.getByLabel(text.masterPassword, { exact: true }).fill('the master password');
        await page.getByRole('button', { name: text.unlockAction }).click();
        await page.getByRole('status').filter({ hasText: text.restored }).waitFor();
        await saveScreenshot(page, `outside-change-restored-backup-${language}-${theme}`);
        await context.close();
      });

      test(`a lock after the master password changed on another machine says so at the sign-in, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, open } = await openPage(
          openVaultAnswers(
            { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
            { lock_vault: { value: { backupCreated: false, rekeyedElsewhere: true } } },
          ),
          language,
        );
        const page = await open();
        await page.getByRole('button', { name: text.lock }).click();
        await page.getByRole('heading', { name: text.unlock }).waitFor();
        await page.getByRole('status').filter({ hasText: text.rekeyed }).waitFor();
        assert.equal(await page.getByText(text.noBackup).count(), 0);
        await saveScreenshot(page, `outside-change-rekeyed-lock-${language}-${theme}`);
        await context.close();
      });
    }
  }
});
