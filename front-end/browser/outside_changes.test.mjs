// What the page says when the vault file changed, or went, outside the program, on a stand-in
// bridge, in both themes and both languages, with a screenshot of each: an editor whose login was
// deleted elsewhere keeps what was typed and saves nothing; a delete confirmation stays open over a
// reload that kept its login and deletes it on its press, and closes, saying so, over one that took
// the login away, beside anything more that reload says of itself; a reload that meets a folder at
// the vault's name says so once; a reload that took in another copy's file says where what the
// session held was kept; an unlock that opened a copy in place of a missing file, or of one under an
// older master password, says which and why; a lock after the master password changed on another
// machine says that at the sign-in, and, where the file came from another copy, where what was open
// was kept.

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
    delete: 'Eliminar',
    updated: 'Bóveda actualizada',
    deletedHere: 'Credencial eliminada de la bóveda.',
    deletedElsewhere: '“\u2068GitHub\u2069” ya se eliminó fuera de Quillora, quizá en otro equipo.',
    folderAtName: 'En el lugar del archivo de la bóveda hay una carpeta. Quillora no leyó ni escribió nada ahí: mueve o renombra esa carpeta y vuelve a intentarlo.',
    masterPassword: 'Contraseña Maestra',
    unlockAction: 'DESBLOQUEAR BÓVEDA',
    restored: {
      missing: /^Se abrió el backup guardado el 10 de diciembre de 2026 .*, porque el archivo de la bóveda no estaba\.$/,
      olderKey:
        /^Se abrió la versión anterior de la bóveda, guardada el 10 de diciembre de 2026 .*, porque el archivo de la bóveda está cifrado con una contraseña maestra anterior\. Ese archivo se guarda como backup antes de que algo lo reemplace\.$/,
    },
    kept: /^La bóveda quedó como la dejó otra copia\. Un backup del 11 de diciembre de 2026 .* guarda lo que tenías abierto\.$/,
    reloadKept: /^La bóveda se actualizó con el archivo de otra copia\. Un backup del 11 de diciembre de 2026 .* guarda lo que tenías\.$/,
    locked: 'La bóveda se bloqueó correctamente.',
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
    delete: 'Delete',
    updated: 'Vault updated',
    deletedHere: 'Credential deleted from the vault.',
    deletedElsewhere: '“\u2068GitHub\u2069” was already deleted outside Quillora, perhaps on another computer.',
    folderAtName: 'Where the vault file should be there is a folder. Quillora read and wrote nothing there: move or rename that folder, then try again.',
    masterPassword: 'Master Password',
    unlockAction: 'UNLOCK VAULT',
    restored: {
      missing: /^The backup saved on December 10, 2026 .* was opened, because the vault file was missing\.$/,
      olderKey:
        /^The vault's previous version, saved on December 10, 2026 .*, was opened, because the vault file is encrypted with an earlier master password\. That file is kept as a backup before anything replaces it\.$/,
    },
    kept: /^The vault is as another copy left it\. A backup from December 11, 2026 .* keeps what you had open\.$/,
    reloadKept: /^The vault was updated with another copy's file\. A backup from December 11, 2026 .* keeps what you had\.$/,
    locked: 'The vault was locked successfully.',
    unlock: 'Unlock your vault',
    rekeyed:
      'The vault file changed outside Quillora and now opens with another master password, perhaps changed on another computer. Sign in with the current master password.',
    noBackup: 'The automatic backup could not be created.',
  },
};

const EXTERNAL_CHANGE = 'quillora://vault-external-change';
const RELOADED = { value: { vaultId: 'vault', updatedAt: '2026-03-01T10:05:00Z', writtenBack: false, keptAt: null } };
// When the backup was saved that keeps what the session had over another copy's file.
const KEPT_AT = '2026-12-11T12:00:00Z';
// Which copy each unlock opened, by why the vault file was passed over.
const RESTORED = {
  missing: { copy: 'backup', savedAt: '2026-12-10T12:00:00Z', vaultFile: 'missing' },
  olderKey: { copy: 'previousVersion', savedAt: '2026-12-10T12:00:00Z', vaultFile: 'olderKey' },
};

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

      // How the reload went: whether it kept the login, what it answered, and the screenshot's name.
      for (const [outcome, lists, reloaded, shotName] of [
        ['kept its login', [{ value: [DEMO_WEB] }], RELOADED, 'delete-kept'],
        ['took its login away', [{ value: [DEMO_WEB] }, { value: [] }], RELOADED, 'delete-gone'],
        [
          "took its login away with another copy's file",
          [{ value: [DEMO_WEB] }, { value: [] }],
          { value: { ...RELOADED.value, keptAt: KEPT_AT } },
          'delete-gone-reload-kept',
        ],
      ]) {
        test(`a delete confirmation over a reload that ${outcome}, ${language}, ${theme}`, async () => {
          const text = TEXTS[language];
          const { context, open } = await openPage(
            openVaultAnswers(
              { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
              { reload_synced_vault: reloaded, delete_credential: { value: DEMO_WEB.id } },
            ),
            language,
          );
          await answerInTurn(context, 'list_credentials', lists);
          const page = await open();
          await page.getByRole('article', { name: DEMO_WEB.name }).getByRole('button', { name: text.more }).click();
          await page.getByRole('menuitem', { name: text.delete }).click();
          const dialog = page.getByRole('alertdialog');
          await dialog.waitFor();
          await page.evaluate((event) => window.deliverEvent(event, 'oneDrive'), EXTERNAL_CHANGE);

          if (lists.length === 1) {
            await page.getByRole('status').filter({ hasText: text.updated }).waitFor();
            await dialog.getByRole('button', { name: text.delete, exact: true }).and(page.locator(':enabled')).waitFor();
            await saveScreenshot(page, `outside-change-${shotName}-${language}-${theme}`);
            await dialog.getByRole('button', { name: text.delete, exact: true }).click();
            await page.getByRole('status').filter({ hasText: text.deletedHere }).waitFor();
            assert.deepEqual(
              await page.evaluate(() => window.__bridgeCalls.filter((call) => call.command === 'delete_credential').map((call) => call.args)),
              [{ request: { credentialId: DEMO_WEB.id } }],
            );
          } else {
            const status = page.getByRole('status').filter({ hasText: text.deletedElsewhere });
            await status.waitFor();
            const shown = await status.textContent();
            if (reloaded === RELOADED) {
              assert.equal(shown, text.deletedElsewhere);
            } else {
              // Where the reload kept what the session had, that stays in sight, the login's line after it.
              assert.ok(shown.endsWith(` ${text.deletedElsewhere}`), shown);
              assert.match(shown.slice(0, -text.deletedElsewhere.length - 1), text.reloadKept);
            }
            assert.equal(await callsOf(page, 'delete_credential'), 0);
            await saveScreenshot(page, `outside-change-${shotName}-${language}-${theme}`);
          }
          assert.equal(await dialog.count(), 0);
          assert.equal(await page.getByRole('article', { name: DEMO_WEB.name }).count(), 0);
          await context.close();
        });
      }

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

      test(`a reload that took in another copy's file says where what the session held was kept, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, open } = await openPage(
          openVaultAnswers(
            { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
            { reload_synced_vault: { value: { ...RELOADED.value, keptAt: KEPT_AT } } },
          ),
          language,
        );
        const page = await open();
        await page.evaluate((event) => window.deliverEvent(event, 'oneDrive'), EXTERNAL_CHANGE);
        await page.getByRole('status').filter({ hasText: text.reloadKept }).waitFor();
        await saveScreenshot(page, `outside-change-reload-kept-${language}-${theme}`);
        await context.close();
      });

      for (const [vaultFile, shotName] of [
        ['missing', 'restored-backup'],
        ['olderKey', 'restored-older-key'],
      ]) {
        test(`an unlock that opened a copy in place of a vault file ${vaultFile} says which and why, ${language}, ${theme}`, async () => {
          const text = TEXTS[language];
          const { context, open } = await openPage(
            openVaultAnswers(
              { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
              {
                get_vault_status: { value: { state: 'locked' } },
                unlock_vault: {
                  value: { session: { vaultId: 'vault', unlockedAt: '2026-12-16T09:00:00Z' }, restoredFrom: RESTORED[vaultFile] },
                },
              },
            ),
            language,
          );
          const page = await open();
          await page.getByLabel(text.masterPassword, { exact: true }).fill('the master password');
          await page.getByRole('button', { name: text.unlockAction }).click();
          await page.getByRole('status').filter({ hasText: text.restored[vaultFile] }).waitFor();
          await saveScreenshot(page, `outside-change-${shotName}-${language}-${theme}`);
          await context.close();
        });
      }

      test(`a lock over another copy's file says, beside the re-key and the notice, where what was open was kept, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, open } = await openPage(
          openVaultAnswers(
            { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
            { lock_vault: { value: { backupCreated: true, rekeyedElsewhere: true, keptAt: KEPT_AT } } },
          ),
          language,
        );
        const page = await open();
        await page.getByRole('button', { name: text.lock }).click();
        await page.getByRole('heading', { name: text.unlock }).waitFor();
        for (const said of [text.rekeyed, text.kept, text.locked]) await page.getByRole('status').filter({ hasText: said }).waitFor();
        await saveScreenshot(page, `outside-change-kept-lock-${language}-${theme}`);
        await context.close();
      });

      test(`a lock after the master password changed on another machine says so at the sign-in, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, open } = await openPage(
          openVaultAnswers(
            { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
            { lock_vault: { value: { backupCreated: true, rekeyedElsewhere: true, keptAt: null } } },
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
