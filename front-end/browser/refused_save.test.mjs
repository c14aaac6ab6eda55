// A save the back end refuses because the vault file changed outside the program, on a stand-in
// bridge, in both themes and both languages, with a screenshot of each: the dialog keeps every
// field, the password included, over the vault reloaded behind it, and a second press stores it; a
// file that can no longer be taken in (re-keyed elsewhere) ends the session, and the sign-in says
// the change was not saved and why, with no success notice beside it. A save the vault file's state
// held back (a folder at its name, a newer change in another copy) keeps every field and says why.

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
    folderAtName: 'En el lugar del archivo de la bóveda hay una carpeta. Quillora no leyó ni escribió nada ahí: mueve o renombra esa carpeta y vuelve a intentarlo.',
    newerCopy: 'Otra copia de la bóveda tiene un cambio más reciente que esta sesión aún no ha cargado. Espera a que la bóveda se actualice y vuelve a intentarlo.',
    followed: 'La bóveda cambió fuera de Quillora, así que tu último cambio no se guardó. Se cargó la bóveda como quedó; vuelve a hacer el cambio si aún lo necesitas.',
    unlock: 'Desbloquea tu bóveda',
    rekeyed:
      'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo, así que tu último cambio no se guardó. Inicia sesión con la contraseña maestra vigente para abrir la bóveda como quedó.',
    locked: 'La bóveda se bloqueó correctamente.',
    profile: 'Abrir perfil de usuario',
    profileFields: { Nombre: 'Ana María', 'Correo electrónico': 'ana@nuevo.example' },
    saveProfile: 'Guardar perfil',
    settings: 'Ajustes',
    update: 'Actualizar',
    passwords: { 'Contraseña actual': 'old master password', 'Nueva contraseña': 'new master password', 'Confirmación de la nueva contraseña': 'new master password' },
    accept: 'Aceptar',
    more: 'Más opciones',
    delete: 'Eliminar',
  },
  en: {
    lock: 'Lock vault',
    newCredential: 'New',
    web: /^Web Credential/,
    save: 'SAVE CARD',
    fields: { Name: 'Banco', 'Website or URL': 'banco.example', 'Username or email': 'ana', Password: 'n3w-S3cret!', Description: 'payroll' },
    kept: 'The vault file changed outside Quillora, so your change was not saved. What you typed is still here: save it again to apply it to the vault as it is now.',
    folderAtName: 'Where the vault file should be there is a folder. Quillora read and wrote nothing there: move or rename that folder, then try again.',
    newerCopy: 'Another copy of the vault holds a newer change that this session has not loaded yet. Wait for the vault to update, then try again.',
    followed: 'The vault changed outside Quillora, so your last change was not saved. The vault was loaded as it is now; make the change again if you still need it.',
    unlock: 'Unlock your vault',
    rekeyed:
      'The vault file changed outside Quillora and now opens with another master password, perhaps changed on another computer, so your last change was not saved. Sign in with the current master password to open the vault as it is now.',
    locked: 'The vault was locked successfully.',
    profile: 'Open user profile',
    profileFields: { Name: 'Ana María', 'Email address': 'ana@nuevo.example' },
    saveProfile: 'Save profile',
    settings: 'Settings',
    update: 'Update',
    passwords: { 'Current password': 'old master password', 'New password': 'new master password', 'Confirm the new password': 'new master password' },
    accept: 'Accept',
    more: 'More options',
    delete: 'Delete',
  },
};

const RELOADED = { value: { vaultId: 'vault', updatedAt: '2026-03-01T10:05:00Z', writtenBack: false, keptAt: null, keptIn: null, keptRetired: false } };

/** A page on the stand-in bridge with the vault open, whose first save of each of `refusing` is refused. */
async function openRefusingVault(language, theme, reloadAnswer, refusing = { create_credential: { value: SAVED } }, refusal = REFUSED) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await installBridgeDouble(context, {
    answers: openVaultAnswers(
      { language, theme, credentials: [DEMO_WEB], folders: DEMO_FOLDERS },
      { reload_synced_vault: reloadAnswer, lock_vault: { value: { backupCreated: false, rekeyedElsewhere: false, keptAt: null, keptIn: null } } },
    ),
  });
  for (const [command, saved] of Object.entries(refusing)) await answerInTurn(context, command, [{ error: refusal }, saved]);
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
        const { context, page } = await openRefusingVault(language, theme, RELOADED);
        const dialog = await typeNewLogin(page, text);
        await dialog.getByRole('alert').filter({ hasText: text.kept }).waitFor();
        // The refusal's own reload has ended once it has loaded the list again.
        await page.waitForFunction(() => window.__bridgeCalls.filter((call) => call.command === 'list_credentials').length === 2);
        for (const [label, value] of Object.entries(text.fields)) assert.equal(await dialog.getByLabel(label, { exact: true }).inputValue(), value, label);
        assert.equal((await callsOf(page, 'reload_synced_vault')).length, 1);
        await saveScreenshot(page, `refused-save-new-login-${language}-${theme}`);
        // The dialog tells the refusal beside what was typed: no message over it hides its buttons.
        assert.equal(await page.getByRole('status').filter({ hasText: text.followed }).count(), 0);

        await dialog.getByRole('button', { name: text.save }).click();
        await dialog.waitFor({ state: 'detached' });
        const [refused, stored] = await callsOf(page, 'create_credential');
        assert.deepEqual(stored, refused);
        assert.equal(stored.request.password, 'n3w-S3cret!');
        await context.close();
      });

      test(`held back by a folder at the vault file's name keeps every field and says why, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, page } = await openRefusingVault(language, theme, RELOADED, undefined, { code: 'VAULT_NAME_FOLDER', message: 'x' });
        const dialog = await typeNewLogin(page, text);
        await dialog.getByRole('alert').filter({ hasText: text.folderAtName }).waitFor();
        for (const [label, value] of Object.entries(text.fields)) assert.equal(await dialog.getByLabel(label, { exact: true }).inputValue(), value, label);
        // Enter goes on to the dialog's own controls: the focus stayed in it.
        assert.equal(await dialog.evaluate((element) => element.contains(document.activeElement)), true);
        await saveScreenshot(page, `held-save-folder-at-name-${language}-${theme}`);

        await dialog.getByRole('button', { name: text.save }).click();
        await dialog.waitFor({ state: 'detached' });
        const [held, stored] = await callsOf(page, 'create_credential');
        assert.deepEqual(stored, held);
        assert.equal(stored.request.password, 'n3w-S3cret!');
        await context.close();
      });

      test(`a new master password held back by a newer change in another copy keeps what was typed and says why, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, page } = await openRefusingVault(language, theme, RELOADED, { change_master_password: { value: null } }, {
          code: 'VAULT_NEWER_COPY_PENDING',
          message: 'x',
        });
        await page.getByRole('button', { name: text.settings, exact: true }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByRole('button', { name: text.update }).click();
        for (const [label, value] of Object.entries(text.passwords)) await dialog.getByLabel(label, { exact: true }).fill(value);
        await dialog.getByRole('button', { name: text.accept, exact: true }).click();
        await dialog.getByRole('alert').filter({ hasText: text.newerCopy }).waitFor();
        for (const [label, value] of Object.entries(text.passwords)) assert.equal(await dialog.getByLabel(label, { exact: true }).inputValue(), value, label);
        // No refused save: nothing reloads the vault over it.
        assert.equal((await callsOf(page, 'reload_synced_vault')).length, 0);
        await saveScreenshot(page, `held-change-master-password-newer-copy-${language}-${theme}`);

        await dialog.getByRole('button', { name: text.accept, exact: true }).click();
        await dialog.waitFor({ state: 'detached' });
        const [held, stored] = await callsOf(page, 'change_master_password');
        assert.deepEqual(stored, held);
        await context.close();
      });

      test(`keeps the profile, the master passwords and the delete confirmation, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, page } = await openRefusingVault(language, theme, RELOADED, {
          update_user_profile: { value: { name: 'Ana María', email: 'ana@nuevo.example', avatarDataUrl: null } },
          change_master_password: { value: null },
          delete_credential: { value: DEMO_WEB.id },
        });
        let reloads = 0;
        // The refusal's own reload has ended once it has loaded the profile again: its message follows.
        const reloaded = async () => {
          reloads += 1;
          await page.waitForFunction(
            (count) => window.__bridgeCalls.filter((call) => call.command === 'get_user_profile').length === count + 1,
            reloads,
          );
        };
        const refusedIn = async (dialog, fields, press, expected, name) => {
          for (const [label, value] of Object.entries(fields)) await dialog.getByLabel(label, { exact: true }).fill(value);
          await dialog.getByRole('button', { name: press, exact: true }).click();
          await dialog.getByRole('alert').filter({ hasText: expected }).waitFor();
          await reloaded();
          for (const [label, value] of Object.entries(fields)) assert.equal(await dialog.getByLabel(label, { exact: true }).inputValue(), value, label);
          await saveScreenshot(page, `refused-save-${name}-${language}-${theme}`);
          assert.equal(await page.getByRole('status').filter({ hasText: text.followed }).count(), 0);
        };

        const closeDialog = async (dialog) => {
          await dialog.getByRole('button', { name: '×' }).click();
          await dialog.waitFor({ state: 'detached' });
        };
        await page.getByRole('button', { name: text.profile }).click();
        await refusedIn(page.getByRole('dialog'), text.profileFields, text.saveProfile, text.kept, 'profile');
        await closeDialog(page.getByRole('dialog'));

        await page.getByRole('button', { name: text.settings, exact: true }).click();
        await page.getByRole('dialog').getByRole('button', { name: text.update }).click();
        await refusedIn(page.getByRole('dialog'), text.passwords, text.accept, text.kept, 'master-password');
        await closeDialog(page.getByRole('dialog'));

        await page.getByRole('article', { name: DEMO_WEB.name }).getByRole('button', { name: text.more }).click();
        await page.getByRole('menuitem', { name: text.delete }).click();
        const confirmation = page.getByRole('alertdialog');
        await confirmation.getByRole('button', { name: text.delete, exact: true }).click();
        await confirmation.getByRole('alert').filter({ hasText: text.followed }).waitFor();
        await reloaded();
        await saveScreenshot(page, `refused-save-delete-${language}-${theme}`);
        assert.equal((await callsOf(page, 'reload_synced_vault')).length, 3);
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
