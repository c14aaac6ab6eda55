// A save in the shipped program over a vault file that changed outside it, on the real back end:
// the file another program left is kept byte for byte, and the page follows it. A vault kept
// locally (an older backup copied back by hand, another copy's new master password) ends the session
// and the sign-in screen says why; a vault in OneDrive (another machine's change landing just before
// the save, its new master password too) is reloaded, or asks for the new password. The other copy
// of the program is the command driver on the same data folder.
//
//   node outside_change_test.mjs <quillora> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 200 seconds.

import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  runCommandDriver,
  screenshotFolder,
  startDriver,
  startXvfb,
  stopChildren,
  temporaryFolder,
  waitFor,
} from './harness.mjs';

const [programBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !commandDriverBinary) {
  console.error('usage: node outside_change_test.mjs <quillora> <command_driver>');
  process.exit(2);
}
bound('outside-change real-window test', 200);

const screenshotDir = screenshotFolder(programBinary);
const FIRST_PASSWORD = 'correct horse battery';
const SECOND_PASSWORD = 'another long master password';
const THIRD_PASSWORD = 'a third long master password';
const LOCAL_REASON = 'El archivo de la bóveda cambió fuera de Quillora, así que tu último cambio no se guardó';
// Whether the watcher or the refused save finds the new key first, the sign-in says why.
const REKEYED_REASON = 'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra';
const RELOADED = 'La bóveda cambió fuera de Quillora, así que tu último cambio no se guardó. Se cargó la bóveda como quedó';

let driver;
let dataHome;

before(async () => {
  const display = await startXvfb();
  dataHome = temporaryFolder('quillora-outside-change-');
  const home = temporaryFolder('quillora-outside-change-home-');
  mkdirSync(path.join(home, 'OneDrive', 'Documents'), { recursive: true });
  // The command driver inherits these too: it finds the same data folder and the same OneDrive.
  Object.assign(process.env, { HOME: home, XDG_DATA_HOME: dataHome });
  const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  driver = await startDriver(env);
});

after(() => {
  stopChildren();
});

const shot = (session, name) => driver.saveScreenshot(session, path.join(screenshotDir, `real-window-outside-change-${name}.png`));
const dataFolder = () => path.join(dataHome, 'com.quillora.desktop');
const oneDriveFolder = () => path.join(process.env.HOME, 'OneDrive', 'Documents', '.quillora');
const otherCopy = (commands) => runCommandDriver(commandDriverBinary, dataFolder(), commands);
const unlockCommand = (masterPassword) => ({ command: 'unlock_vault', args: { request: { masterPassword } } });
const rekeyCommand = (current, next) => ({
  command: 'change_master_password',
  args: { request: { currentMasterPassword: current, newMasterPassword: next, newMasterPasswordConfirmation: next } },
});
const backupsIn = (folder) => (existsSync(path.join(folder, 'backups')) ? readdirSync(path.join(folder, 'backups')) : []);

// Asks the page for a new folder; its answer is for the caller to wait for.
async function askForFolder(session, name) {
  await driver.clickButton(session, 'Crear folder');
  await driver.waitForElement(session, '[role=dialog] input');
  await driver.typeInto(session, '[role=dialog] input', name);
  await driver.click(session, '[role=dialog] button[type=submit]');
}

async function signIn(session, masterPassword) {
  await driver.waitForElement(session, '#master-password');
  await driver.typeInto(session, '#master-password', masterPassword);
  await driver.click(session, 'form button[type=submit]');
  await driver.waitForText(session, 'Bloquear bóveda');
}

async function folderNames(session) {
  const reply = await driver.inPage(session, 'return window.__QUILLORA_BRIDGE__.invoke("list_folders", {});');
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value.map((folder) => folder.name);
}

// A save the page makes over a change another program made to a locally kept vault: nothing is
// written, the session ends with a backup, and the sign-in screen says why.
async function refusedLocally(session, change, shotName) {
  const vaultFile = path.join(dataFolder(), 'vault.quillora');
  await change();
  const left = readFileSync(vaultFile);
  const backups = backupsIn(dataFolder()).length;
  const asked = Date.now();
  await askForFolder(session, 'Después del cambio');
  await driver.waitForText(session, LOCAL_REASON);
  const signInShown = Date.now() - asked;
  await driver.waitForText(session, 'DESBLOQUEAR BÓVEDA');
  await shot(session, shotName);
  assert.ok(readFileSync(vaultFile).equals(left), 'the vault file is as the other left it, byte for byte');
  assert.equal(backupsIn(dataFolder()).length, backups + 1, "the lock's backup of the session");
  return signInShown;
}

test('no save writes over a vault changed outside the program, kept locally or in OneDrive', async () => {
  const measured = {};
  let session = await driver.openSession(programBinary);
  try {
    await driver.createVault(session, FIRST_PASSWORD);
    const vaultFile = path.join(dataFolder(), 'vault.quillora');
    await askForFolder(session, 'Uno');
    await driver.waitForText(session, 'Folder “\u2068Uno\u2069” creado.');
    const older = path.join(dataHome, 'older-copy.quillora');
    copyFileSync(vaultFile, older);
    await askForFolder(session, 'Dos');
    await driver.waitForText(session, 'Folder “\u2068Dos\u2069” creado.');

    // An older copy put back by hand, written into the vault file as cp does.
    measured['local: an older backup copied back'] = await refusedLocally(
      session,
      async () => copyFileSync(older, vaultFile),
      '1-older-copy',
    );
    assert.ok(readFileSync(vaultFile).equals(readFileSync(older)));
    await signIn(session, FIRST_PASSWORD);
    assert.deepEqual(await folderNames(session), ['Uno'], 'the sign-in opens the file as it was put back');

    // Another copy of the program changes the master password while this one has the vault open.
    measured["local: another copy's new master password"] = await refusedLocally(
      session,
      async () => {
        const [unlocked, rekeyed] = await otherCopy([unlockCommand(FIRST_PASSWORD), rekeyCommand(FIRST_PASSWORD, SECOND_PASSWORD)]);
        assert.ok('ok' in unlocked && 'ok' in rekeyed, JSON.stringify([unlocked, rekeyed]));
      },
      '2-other-copy-rekeyed',
    );
    await driver.typeInto(session, '#master-password', FIRST_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'La contraseña maestra no es correcta.');
    await signIn(session, SECOND_PASSWORD);
    assert.deepEqual(await folderNames(session), ['Uno']);
  } finally {
    await driver.closeSession(session);
  }

  // Into OneDrive, through the other copy, then the program starts on it.
  const [moved] = await otherCopy([
    unlockCommand(SECOND_PASSWORD),
    { command: 'set_onedrive_sync', args: { request: { enabled: true } } },
  ]).then((answers) => answers.slice(1));
  assert.ok('ok' in moved, JSON.stringify(moved));
  const syncedFile = path.join(oneDriveFolder(), 'vault.quillora');
  session = await driver.openSession(programBinary);
  try {
    await signIn(session, SECOND_PASSWORD);

    // Another machine's change lands, and the save comes at once: before or after the watcher has
    // looked, the other's folder stays, and the page shows the vault as the file holds it.
    const [, added] = await otherCopy([unlockCommand(SECOND_PASSWORD), { command: 'create_folder', args: { request: { name: 'Otra máquina' } } }]);
    assert.ok('ok' in added, JSON.stringify(added));
    const landed = readFileSync(syncedFile);
    let asked = Date.now();
    await askForFolder(session, 'Aquí');
    await waitFor('the page to follow the file', async () => (await folderNames(session)).includes('Otra máquina'));
    const names = await folderNames(session);
    const refused = !names.includes('Aquí');
    if (refused) {
      await driver.waitForText(session, RELOADED);
      measured['OneDrive: another machine\'s change, save at once'] = `refused and reloaded in ${Date.now() - asked} ms`;
      assert.ok(readFileSync(syncedFile).equals(landed), 'the landed file is as it came, byte for byte');
    } else {
      // The watcher's reload came first: the save was made over the file it had read.
      measured['OneDrive: another machine\'s change, save at once'] = 'reloaded first, then saved over it';
    }
    await shot(session, '3-onedrive-changed');
    await driver.clickButton(session, 'Cancelar').catch(() => undefined);

    // Its new master password lands, and the save comes at once.
    const [, rekeyed] = await otherCopy([unlockCommand(SECOND_PASSWORD), rekeyCommand(SECOND_PASSWORD, THIRD_PASSWORD)]);
    assert.ok('ok' in rekeyed, JSON.stringify(rekeyed));
    const rekeyedFile = readFileSync(syncedFile);
    asked = Date.now();
    await askForFolder(session, 'Tras la nueva clave');
    await driver.waitForText(session, REKEYED_REASON);
    await driver.waitForText(session, 'DESBLOQUEAR BÓVEDA');
    measured["OneDrive: another machine's new master password, save at once"] = `sign-in asked in ${Date.now() - asked} ms`;
    await shot(session, '4-onedrive-rekeyed');
    assert.ok(readFileSync(syncedFile).equals(rekeyedFile), 'the re-keyed file is as it came, byte for byte');
    await signIn(session, THIRD_PASSWORD);
  } finally {
    await driver.closeSession(session);
  }
  console.log(`outside changes: ${JSON.stringify(measured)}`);
});
