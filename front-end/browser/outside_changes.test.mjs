// What the page says when the vault file changed, or went, outside the program, on a stand-in
// bridge, in both themes and both languages, with a screenshot of each: an editor whose login was
// deleted elsewhere keeps what was typed and saves nothing; a delete confirmation stays open over a
// reload that kept its login and deletes it on its press, and closes, saying so, over one that took
// the login away, beside anything more that reload says of itself; a reload that meets a folder at
// the vault's name says so once; a reload that took in another copy's file names the backup that
// keeps what the session held, and one that kept another machine's file under the replaced master
// password names that backup in place of "updated"; an unlock that opened a copy in place of a
// missing file, or of one under an older master password, says which and why, naming the backup that
// keeps the latter where the sign-in kept it; a lock over another copy's file names the backup that
// keeps what was open, and after the master password changed on another machine says that at the
// sign-in, adding, where something was kept, that the backup opens with the one the session had. A
// kept backup's file name breaks inside its box, clear of the close button of a notice that names
// one, which stays past the time a passing notice goes in. The page runs in Mexico City's zone
// while the names carry UTC: every time is told to the second with its zone.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { DEMO_FOLDERS, DEMO_WEB, openVaultAnswers } from './fixtures.mjs';
import {
  answerInTurn,
  deliverEvents,
  findAccessibilityViolations,
  installBridgeDouble,
  saveScreenshot,
  servePageInChromium,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const chromium = servePageInChromium();

// The file name of the backup that keeps what a lock or a reload left out of the vault: 82 characters
// without a blank, as the back end writes them.
const KEPT_IN = 'vault-backup-20261211T120000.000000Z-3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c.quillora';
const FILE = KEPT_IN.replaceAll('.', '\\.');
// The backup an unlock kept the vault file under an older master password in, written as it opened.
const RESTORED_KEPT_IN = 'vault-backup-20261216T090000.000000Z-8d1e2f3a-4b5c-4d6e-8f70-81a2b3c4d5e6.quillora';
const RESTORED_FILE = RESTORED_KEPT_IN.replaceAll('.', '\\.');

// The zone the page runs in: UTC-6 in December, so 12:00 UTC, the time of every content and backup
// here, is told as six in the morning, with the zone.
const TIME_ZONE = 'America/Mexico_City';
const AT_SIX = { es: String.raw`,? (a las )?6:00:00\s?a\.\s?m\. (CST|GMT-6)`, en: String.raw` at 6:00:00\sAM (CST|GMT-6)` };
// How long a passing notice stays (shell/Toast.tsx); a notice that names a backup outlives it.
const TOAST_DURATION_MS = 3500;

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
      missing: new RegExp(`^Se abrió el backup guardado el 10 de diciembre de 2026${AT_SIX.es}, porque el archivo de la bóveda no estaba\\.$`),
      olderKey: new RegExp(
        `^Se abrió la versión anterior de la bóveda, guardada el 10 de diciembre de 2026${AT_SIX.es}, porque el archivo de la bóveda está cifrado con una contraseña maestra anterior\\. Ese archivo se guarda como backup antes de que algo lo reemplace\\.$`,
      ),
      olderKeyKept: new RegExp(
        `^Se abrió la versión anterior de la bóveda, guardada el 10 de diciembre de 2026${AT_SIX.es}, porque el archivo de la bóveda está cifrado con una contraseña maestra anterior\\. Ese archivo quedó en el backup ${RESTORED_FILE} de la carpeta backups\\.$`,
      ),
    },
    kept: new RegExp(`^La bóveda quedó como la dejó otra copia\\. El backup ${FILE} de la carpeta backups, escrito el 11 de diciembre de 2026${AT_SIX.es}, guarda lo que tenías abierto\\.$`),
    keptRekeyed: new RegExp(
      `^El backup ${FILE} de la carpeta backups, escrito el 11 de diciembre de 2026${AT_SIX.es}, guarda lo que tenías abierto, cifrado con la contraseña maestra con la que habías iniciado sesión, no con la nueva\\.$`,
    ),
    reloadKept: new RegExp(`^La bóveda se actualizó con el archivo de otra copia\\. El backup ${FILE} de la carpeta backups, escrito el 11 de diciembre de 2026${AT_SIX.es}, guarda lo que tenías\\.$`),
    reloadRetired: new RegExp(
      `^Un cambio guardado en otro equipo, cifrado con la contraseña maestra anterior, quedó en el backup ${FILE} de la carpeta backups, escrito el 11 de diciembre de 2026${AT_SIX.es}; la bóveda de este equipo sigue como estaba\\.$`,
    ),
    locked: 'La bóveda se bloqueó correctamente.',
    unlock: 'Desbloquea tu bóveda',
    rekeyed:
      'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo. Inicia sesión con la contraseña maestra vigente.',
    noBackup: 'No fue posible crear el backup automático.',
    close: 'Cerrar mensaje',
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
      missing: new RegExp(`^The backup saved on December 10, 2026${AT_SIX.en} was opened, because the vault file was missing\\.$`),
      olderKey: new RegExp(
        `^The vault's previous version, saved on December 10, 2026${AT_SIX.en}, was opened, because the vault file is encrypted with an earlier master password\\. That file is kept as a backup before anything replaces it\\.$`,
      ),
      olderKeyKept: new RegExp(
        `^The vault's previous version, saved on December 10, 2026${AT_SIX.en}, was opened, because the vault file is encrypted with an earlier master password\\. That file is kept in the backup ${RESTORED_FILE} in the backups folder\\.$`,
      ),
    },
    kept: new RegExp(`^The vault is as another copy left it\\. The backup ${FILE} in the backups folder, written on December 11, 2026${AT_SIX.en}, keeps what you had open\\.$`),
    keptRekeyed: new RegExp(
      `^The backup ${FILE} in the backups folder, written on December 11, 2026${AT_SIX.en}, keeps what you had open, encrypted with the master password you had signed in with, not with the new one\\.$`,
    ),
    reloadKept: new RegExp(`^The vault was updated with another copy's file\\. The backup ${FILE} in the backups folder, written on December 11, 2026${AT_SIX.en}, keeps what you had\\.$`),
    reloadRetired: new RegExp(
      `^A change saved on another computer, encrypted with the previous master password, is kept in the backup ${FILE} in the backups folder, written on December 11, 2026${AT_SIX.en}; the vault here stays as it is\\.$`,
    ),
    locked: 'The vault was locked successfully.',
    unlock: 'Unlock your vault',
    rekeyed:
      'The vault file changed outside Quillora and now opens with another master password, perhaps changed on another computer. Sign in with the current master password.',
    noBackup: 'The automatic backup could not be created.',
    close: 'Close message',
  },
};

const EXTERNAL_CHANGE = 'quillora://vault-external-change';
const RELOADED = { value: { vaultId: 'vault', updatedAt: '2026-03-01T10:05:00Z', writtenBack: false, keptAt: null, keptIn: null, keptRetired: false } };
// When the backup was written that keeps what the session had over another copy's file.
const KEPT_AT = '2026-12-11T12:00:00Z';
const KEPT = { keptAt: KEPT_AT, keptIn: KEPT_IN };
// Which copy each unlock opened, by why the vault file was passed over, and where the sign-in kept a
// file under an older master password.
const RESTORED = {
  missing: { copy: 'backup', savedAt: '2026-12-10T12:00:00Z', vaultFile: 'missing', keptIn: null },
  olderKey: { copy: 'previousVersion', savedAt: '2026-12-10T12:00:00Z', vaultFile: 'olderKey', keptIn: null },
  olderKeyKept: { copy: 'previousVersion', savedAt: '2026-12-10T12:00:00Z', vaultFile: 'olderKey', keptIn: RESTORED_KEPT_IN },
};

/** A page on the stand-in bridge, opened on `answers`, that delivers the events the test sends. */
async function openPage(answers, language) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: TIME_ZONE });
  await installBridgeDouble(context, { answers });
  await deliverEvents(context);
  return { context, open: async () => {
    const page = await context.newPage();
    await page.goto(`${chromium.server.origin}/`);
    await page.getByRole('button', { name: TEXTS[language].lock }).or(page.getByLabel(TEXTS[language].masterPassword, { exact: true })).first().waitFor();
    return page;
  } };
}

/**
 * Checks that the kept backup's file name `fileName` in `notice` breaks inside the box instead of
 * running out of it or out of the window: the name's own lines end within the box's inner edges,
 * and none of them runs under the box's close button, where it has one.
 */
async function fitsInItsBox(notice, fileName = KEPT_IN) {
  const { box, name, window, close } = await notice.evaluate((element, fileName) => {
    const inner = element.getBoundingClientRect();
    const range = document.createRange();
    const text = [...element.querySelectorAll('*'), element]
      .flatMap((node) => [...node.childNodes])
      .find((child) => child.nodeType === Node.TEXT_NODE && child.textContent.includes(fileName));
    const from = text.textContent.indexOf(fileName);
    range.setStart(text, from);
    range.setEnd(text, from + fileName.length);
    const lines = [...range.getClientRects()];
    const button = element.querySelector('button')?.getBoundingClientRect();
    const under = (line) => button !== undefined && line.left < button.right && line.right > button.left && line.top < button.bottom && line.bottom > button.top;
    return {
      box: { left: inner.left, right: inner.right },
      name: { left: Math.min(...lines.map((line) => line.left)), right: Math.max(...lines.map((line) => line.right)), lines: lines.length },
      window: document.documentElement.clientWidth,
      close: { button: button && { left: button.left, right: button.right, top: button.top, bottom: button.bottom }, under: lines.filter(under).length },
    };
  }, fileName);
  assert.ok(name.left >= box.left && name.right <= box.right, `the name's lines ${JSON.stringify(name)} lie in the box ${JSON.stringify(box)}`);
  assert.ok(box.right <= window, `the box ${JSON.stringify(box)} lies in the window ${window}`);
  assert.equal(close.under, 0, `no line of the name runs under the close button ${JSON.stringify(close.button)}`);
}

/**
 * Lets the page's clock run `TOAST_DURATION_MS` and more at once (the context's clock installed
 * before the page opened), then checks that `notice`, which names the backup `fileName`, is still
 * there, that it passes axe's serious and critical rules (its text's contrast, its close button's
 * name), that a press on the name selects all of it for copying, and that its close button takes
 * it away; the screenshot `shotName` shows it after that time.
 */
async function staysUntilClosed(page, notice, fileName, text, shotName) {
  await page.clock.fastForward(2 * TOAST_DURATION_MS);
  await notice.waitFor();
  const violations = await findAccessibilityViolations(page, '[role=status]');
  assert.deepEqual(violations.filter(({ impact }) => impact === 'serious' || impact === 'critical'), []);
  await saveScreenshot(page, shotName);
  await notice.getByText(fileName, { exact: true }).click();
  assert.equal(await page.evaluate(() => window.getSelection().toString()), fileName);
  await notice.getByRole('button', { name: text.close }).click();
  await notice.waitFor({ state: 'detached' });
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
          { value: { ...RELOADED.value, ...KEPT } },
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

      // The reload kept what the session held, over another copy's file; or that file itself, saved on
      // another machine under the master password the session replaced, in place of "updated".
      for (const [outcome, keptRetired, said, shotName] of [
        ["took in another copy's file names the backup that keeps what the session held", false, 'reloadKept', 'reload-kept'],
        ['kept a file under the replaced master password names its backup instead of saying it updated', true, 'reloadRetired', 'reload-kept-retired'],
      ]) {
        test(`a reload that ${outcome}, ${language}, ${theme}`, async () => {
          const text = TEXTS[language];
          const { context, open } = await openPage(
            openVaultAnswers(
              { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
              { reload_synced_vault: { value: { ...RELOADED.value, ...KEPT, keptRetired } } },
            ),
            language,
          );
          await context.clock.install();
          const page = await open();
          await page.evaluate((event) => window.deliverEvent(event, 'oneDrive'), EXTERNAL_CHANGE);
          const notice = page.getByRole('status').filter({ hasText: text[said] });
          await notice.waitFor();
          await fitsInItsBox(notice);
          assert.equal(await page.getByText(text.updated, { exact: true }).count(), 0);
          await staysUntilClosed(page, notice, KEPT_IN, text, `outside-change-${shotName}-${language}-${theme}`);
          await context.close();
        });
      }

      // A passing notice, which goes at its time; or one that names the backup the sign-in kept the
      // file in, which stays until closed.
      for (const [vaultFile, shotName] of [
        ['missing', 'restored-backup'],
        ['olderKey', 'restored-older-key'],
        ['olderKeyKept', 'restored-older-key-kept'],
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
          await context.clock.install();
          const page = await open();
          await page.getByLabel(text.masterPassword, { exact: true }).fill('the master password');
          await page.getByRole('button', { name: text.unlockAction }).click();
          const notice = page.getByRole('status').filter({ hasText: text.restored[vaultFile] });
          await notice.waitFor();
          const { keptIn } = RESTORED[vaultFile];
          if (keptIn === null) {
            await saveScreenshot(page, `outside-change-${shotName}-${language}-${theme}`);
            assert.equal(await notice.getByRole('button').count(), 0);
            await page.clock.fastForward(2 * TOAST_DURATION_MS);
            await notice.waitFor({ state: 'detached' });
          } else {
            await fitsInItsBox(notice, keptIn);
            await staysUntilClosed(page, notice, keptIn, text, `outside-change-${shotName}-${language}-${theme}`);
          }
          await context.close();
        });
      }

      // The lock found another copy's file: the sign-in names the backup that keeps what was open
      // beside the lock's notice; where the master password changed elsewhere, beside the re-key's
      // own warning too, adding that the backup opens with the one the session had.
      for (const [rekeyedElsewhere, shotName] of [
        [false, 'kept-lock'],
        [true, 'kept-lock-rekeyed'],
      ]) {
        test(`a lock over another copy's file names the backup that keeps what was open (re-keyed elsewhere: ${rekeyedElsewhere}), ${language}, ${theme}`, async () => {
          const text = TEXTS[language];
          const { context, open } = await openPage(
            openVaultAnswers(
              { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
              { lock_vault: { value: { backupCreated: true, rekeyedElsewhere, ...KEPT } } },
            ),
            language,
          );
          const page = await open();
          await page.getByRole('button', { name: text.lock }).click();
          await page.getByRole('heading', { name: text.unlock }).waitFor();
          const said = rekeyedElsewhere ? [text.rekeyed, text.keptRekeyed, text.locked] : [text.kept, text.locked];
          for (const words of said) await page.getByRole('status').filter({ hasText: words }).waitFor();
          assert.equal(await page.getByRole('status').filter({ hasText: rekeyedElsewhere ? text.kept : text.rekeyed }).count(), 0);
          await fitsInItsBox(page.getByRole('status').filter({ hasText: KEPT_IN }));
          await saveScreenshot(page, `outside-change-${shotName}-${language}-${theme}`);
          await context.close();
        });
      }

      test(`a lock after the master password changed on another machine says so at the sign-in, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, open } = await openPage(
          openVaultAnswers(
            { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
            { lock_vault: { value: { backupCreated: true, rekeyedElsewhere: true, keptAt: null, keptIn: null } } },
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
