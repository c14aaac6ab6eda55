// Signing in to the shipped program in a real window on a fresh data folder: the first-run form
// creates the vault with the real back end, the workspace locks it, the unlock form opens it, and
// after a restart the program shows its unlock screen for the vault file it finds.
//
//   node sign_in_test.mjs <quillora>
//
// Every wait is bounded, and the whole run is stopped after 100 seconds.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  screenshotFolder,
  startDriver,
  startXvfb,
  stopChildren,
  temporaryFolder,
  waitFor,
} from './harness.mjs';

const [programBinary] = process.argv.slice(2);
if (!programBinary) {
  console.error('usage: node sign_in_test.mjs <quillora>');
  process.exit(2);
}
bound('sign-in real-window test', 100);

const screenshotDir = screenshotFolder(programBinary);
const MASTER_PASSWORD = 'correct horse battery';

let driver;
let dataHome;

before(async () => {
  const display = await startXvfb();
  dataHome = temporaryFolder('quillora-sign-in-');
  const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: '1', XDG_DATA_HOME: dataHome };
  driver = await startDriver(env);
});

after(() => {
  stopChildren();
});

const shot = (session, name) => driver.saveScreenshot(session, path.join(screenshotDir, `real-window-sign-in-${name}.png`));

test('create, lock and unlock a vault, then find it locked after a restart', async () => {
  let session = await driver.openSession(programBinary);
  try {
    await driver.waitForText(session, 'Crea tu bóveda local');
    await shot(session, '1-first-run');

    await driver.typeInto(session, '#new-master-password', MASTER_PASSWORD);
    await driver.typeInto(session, '#confirm-master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'Bloquear bóveda');
    await shot(session, '2-created');
    const vaultFile = path.join(dataHome, 'com.quillora.desktop', 'vault.quillora');
    assert.ok(existsSync(vaultFile), `${vaultFile} exists`);

    await driver.click(session, 'aside > button');
    await driver.waitForText(session, 'La bóveda se bloqueó correctamente.');
    await shot(session, '3-locked');

    await driver.typeInto(session, '#master-password', 'not the password');
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'La contraseña maestra no es correcta.');
    // The page empties the field once the refusal is shown, in a later render: on a loaded machine
    // the refusal can be read before that render.
    await waitFor('the password field to be emptied', async () => {
      const field = await driver.inPage(session, "return document.getElementById('master-password').value;");
      assert.equal(field.ok, true, JSON.stringify(field));
      return field.value === '';
    });
    await shot(session, '4-wrong-password');

    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'Bloquear bóveda');
    await shot(session, '5-unlocked');
  } finally {
    await driver.closeSession(session);
  }

  session = await driver.openSession(programBinary);
  try {
    await driver.waitForText(session, 'Desbloquea tu bóveda');
    await shot(session, '6-after-restart');
    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'Bloquear bóveda');
  } finally {
    await driver.closeSession(session);
  }
});
