// Moving credentials between two data folders in the shipped program, in a real window under Xvfb:
// on the first folder two of three credentials are exported from the settings dialog, the path of
// the file typed into the GTK save dialog; on a second folder, which already holds one of them, the
// file is chosen in the GTK open dialog, the preview shows the duplicate, the import skips it, and
// the command driver reads the imported credential back from that folder's vault.
//
//   node transfer_test.mjs <quillora> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 360 seconds.

import assert from 'node:assert/strict';
import { existsSync, renameSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  answerFileDialog,
  bound,
  runCommandDriver,
  screenshotFolder,
  startProgramEnvironment,
  stopChildren,
  temporaryFolder,
} from './harness.mjs';

const [programBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !commandDriverBinary) {
  console.error('usage: node transfer_test.mjs <quillora> <command_driver>');
  process.exit(2);
}
bound('export and import real-window test', 360);

const screenshotDir = screenshotFolder(programBinary);
const FIRST_MASTER = 'first vault master words';
const SECOND_MASTER = 'second vault master words';
const EXPORT_PASSWORD = 'portable-Export-2026!';
const WEB = { type: 'web', description: '', folderId: null, favorite: false };
const GITHUB = { ...WEB, name: 'GitHub', url: 'https://github.com', username: 'ana', password: 'gh-Exported-7#' };
const MAIL = { ...WEB, name: 'Correo', url: 'https://mail.example.com', username: 'ana@example.com', password: 'mail-Exported-42!' };
const BANK = { ...WEB, name: 'Banco', url: 'https://bank.example.com', username: 'ana', password: 'bank-Stays-Home-9' };
// The second folder's own copy of the mail credential: same site and user, another password.
const MAIL_AT_HOME = { ...MAIL, name: 'Correo de casa', password: 'mail-Already-Here-1' };

let driver;
let dataHome;
let env;
const dataFolder = () => path.join(dataHome, 'com.quillora.desktop');

before(async () => {
  ({ driver, dataHome, env } = await startProgramEnvironment('quillora-transfer-'));
});

after(() => {
  stopChildren();
});

const shot = (session, name) => driver.saveScreenshot(session, path.join(screenshotDir, `real-window-transfer-${name}.png`));

function vaultWith(masterPassword, credentials) {
  return [
    { command: 'create_vault', args: { request: { masterPassword } } },
    ...credentials.map((credential) => ({ command: 'create_credential', args: { request: credential } })),
  ];
}

async function unlockOnPage(session, masterPassword, shownName) {
  await driver.waitForText(session, 'Desbloquea tu bóveda');
  await driver.typeInto(session, '#master-password', masterPassword);
  await driver.click(session, 'form button[type=submit]');
  await driver.waitForText(session, shownName);
}

// The settings dialog's export or import button, named by its first line.
const openFromSettings = async (session, action) => {
  await driver.clickButton(session, 'Ajustes');
  await driver.clickXPath(session, `//button[span[normalize-space() = '${action}']]`);
};

test('two credentials exported through the save dialog are imported into another folder, the duplicate skipped', async () => {
  const exchange = temporaryFolder('quillora-transfer-file-');
  const file = path.join(exchange, 'traspaso.qz');

  const created = await runCommandDriver(commandDriverBinary, dataFolder(), vaultWith(FIRST_MASTER, [GITHUB, MAIL, BANK]));
  assert.ok(created.every((answer) => answer.ok !== undefined), JSON.stringify(created.map((answer) => answer.error)));

  let session = await driver.openSession(programBinary);
  try {
    await unlockOnPage(session, FIRST_MASTER, BANK.name);
    await openFromSettings(session, 'Exportar');
    await driver.waitForText(session, 'Exportar credenciales');
    for (const { name } of [GITHUB, MAIL]) {
      await driver.clickXPath(session, `//*[@aria-labelledby = 'export-title']//label[span/bdi[normalize-space() = '${name}']]/input`);
    }
    await driver.typeIntoLabelled(session, 'Contraseña de exportación', EXPORT_PASSWORD);
    await driver.typeIntoLabelled(session, 'Confirmación', EXPORT_PASSWORD);
    await shot(session, '1-export-chosen');
    await driver.clickButton(session, 'Exportar 2');
    await answerFileDialog(env, 'Exportar credenciales de Quillora', file);
    await driver.waitForText(session, '2 credenciales exportadas a traspaso.qz.');
    await shot(session, '2-exported');
  } finally {
    await driver.closeSession(session);
  }
  assert.ok(existsSync(file), 'the export file was written where it was typed');

  // The first folder is put aside; the program then starts on a second one of its own.
  renameSync(dataFolder(), path.join(dataHome, 'first-folder'));
  const prepared = await runCommandDriver(commandDriverBinary, dataFolder(), vaultWith(SECOND_MASTER, [MAIL_AT_HOME]));
  assert.ok(prepared.every((answer) => answer.ok !== undefined), JSON.stringify(prepared.map((answer) => answer.error)));

  session = await driver.openSession(programBinary);
  try {
    await unlockOnPage(session, SECOND_MASTER, MAIL_AT_HOME.name);
    await openFromSettings(session, 'Importar');
    await driver.waitForText(session, 'Importar archivo .qz');
    await driver.typeIntoLabelled(session, 'Contraseña de exportación', EXPORT_PASSWORD);
    await driver.clickButton(session, 'Seleccionar archivo');
    await answerFileDialog(env, 'Importar credenciales de Quillora', file);
    await driver.waitForText(session, 'Posible duplicado');
    const tiles = await driver.inPage(
      session,
      "return [...document.querySelectorAll('[aria-labelledby=\"import-title\"] .grid-cols-3 > div')].map((tile) => tile.lastElementChild.textContent);",
    );
    assert.deepEqual(tiles, { ok: true, value: ['traspaso.qz', '2', '1'] });
    await shot(session, '3-import-preview');
    await driver.clickButton(session, 'Importar');
    await driver.waitForText(session, 'Importación completada: 1 nuevas, 0 sobrescritas y 1 omitidas.');
    await driver.waitForText(session, GITHUB.name);
    await shot(session, '4-imported');
  } finally {
    await driver.closeSession(session);
  }

  const [, listed] = await runCommandDriver(commandDriverBinary, dataFolder(), [
    { command: 'unlock_vault', args: { request: { masterPassword: SECOND_MASTER } } },
    { command: 'list_credentials', args: {} },
  ]);
  const byName = Object.fromEntries(listed.ok.map((credential) => [credential.name, credential]));
  assert.deepEqual(Object.keys(byName).sort(), [MAIL_AT_HOME.name, GITHUB.name].sort());
  assert.deepEqual({ url: byName.GitHub.url, username: byName.GitHub.username }, { url: GITHUB.url, username: GITHUB.username });
  const [, imported, kept] = await runCommandDriver(commandDriverBinary, dataFolder(), [
    { command: 'unlock_vault', args: { request: { masterPassword: SECOND_MASTER } } },
    { command: 'reveal_password', args: { request: { credentialId: byName.GitHub.id } } },
    { command: 'reveal_password', args: { request: { credentialId: byName[MAIL_AT_HOME.name].id } } },
  ]);
  // The imported password arrived whole, and the skipped duplicate left the folder's own one alone.
  // Compared without printing them: a failure names only the error the back end answered.
  assert.ok(imported.ok === GITHUB.password, `the imported password reads back as exported (${JSON.stringify(imported.error)})`);
  assert.ok(kept.ok === MAIL_AT_HOME.password, `the skipped duplicate kept its own password (${JSON.stringify(kept.error)})`);
});
