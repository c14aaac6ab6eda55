// The page's screens in the shipped program, in a real window on a fresh data folder: a vault is
// created on the first-run form, the empty workspace shows, a bank card is created through the
// page's own dialog and the vault is locked; then the command driver opens the same folder, lists
// the card and reveals its PIN and CVV with the master password, so what the page sent reached the
// vault file.
//
//   node page_journey_test.mjs <quillora> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 150 seconds.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bound, runCommandDriver, startProgramEnvironment, stopChildren } from './harness.mjs';

const [programBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !commandDriverBinary) {
  console.error('usage: node page_journey_test.mjs <quillora> <command_driver>');
  process.exit(2);
}
bound('page journey real-window test', 150);

// Beside build/bin, as the page's browser tests keep theirs.
const screenshotDir = path.join(path.dirname(path.dirname(path.resolve(programBinary))), 'screenshots');
const MASTER_PASSWORD = 'correct horse battery';
const CARD = {
  name: 'Visa de viaje',
  cardholderName: 'ANA PEREZ',
  cardNumber: '4111 1111 1111 1111',
  expiration: '08/29',
  cvv: '321',
  pin: '9876',
};

let driver;
let dataHome;

before(async () => {
  ({ driver, dataHome } = await startProgramEnvironment('quillora-page-journey-'));
});

after(() => {
  stopChildren();
});

const shot = (session, name) => driver.saveScreenshot(session, path.join(screenshotDir, `real-window-journey-${name}.png`));

test('a bank card created on the page is in the vault file the back end opens', async () => {
  const session = await driver.openSession(programBinary);
  try {
    await driver.waitForText(session, 'Crea tu bóveda local');
    await driver.typeInto(session, '#new-master-password', MASTER_PASSWORD);
    await driver.typeInto(session, '#confirm-master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'Tu bóveda está vacía.');
    await shot(session, '1-empty-workspace');

    await driver.clickButton(session, 'Nuevo');
    await driver.clickButton(session, 'Tarjeta Bancaria', { prefix: true });
    await driver.typeInto(session, 'input[placeholder="Tarjeta principal"]', CARD.name);
    await driver.typeInto(session, 'input[placeholder="NOMBRE DEL TITULAR"]', CARD.cardholderName);
    await driver.typeInto(session, 'input[placeholder="4111 1111 1111 1111"]', CARD.cardNumber);
    await driver.typeInto(session, 'input[placeholder="12/29"]', CARD.expiration);
    await driver.typeInto(session, 'input[placeholder="123"]', CARD.cvv);
    await driver.typeInto(session, 'input[placeholder="1234"]', CARD.pin);
    await shot(session, '2-bank-card-form');
    await driver.clickButton(session, 'GUARDAR CARD');
    await driver.waitForText(session, 'Credencial guardada correctamente.');
    await driver.waitForText(session, CARD.name);
    await shot(session, '3-bank-card-saved');

    await driver.clickButton(session, 'Bloquear bóveda');
    await driver.waitForText(session, 'La bóveda se bloqueó correctamente.');
  } finally {
    await driver.closeSession(session);
  }

  const dataFolder = path.join(dataHome, 'com.quillora.desktop');
  const unlock = { command: 'unlock_vault', args: { request: { masterPassword: MASTER_PASSWORD } } };
  const [unlocked, listed] = await runCommandDriver(commandDriverBinary, dataFolder, [unlock, { command: 'list_credentials', args: {} }]);
  assert.ok(unlocked.ok?.session, JSON.stringify(unlocked));
  assert.equal(listed.ok.length, 1);
  const [card] = listed.ok;
  assert.deepEqual(
    { type: card.type, name: card.name, cardholderName: card.cardholderName, maskedCardNumber: card.maskedCardNumber, expiration: card.expiration },
    { type: 'bankCard', name: CARD.name, cardholderName: CARD.cardholderName, maskedCardNumber: '**** **** **** 1111', expiration: CARD.expiration },
  );

  const reveal = (field, masterPassword) => ({ command: 'reveal_bank_secret', args: { request: { credentialId: card.id, field, masterPassword } } });
  const [, withoutPassword, pin, cvv] = await runCommandDriver(commandDriverBinary, dataFolder, [
    unlock,
    reveal('pin', undefined),
    reveal('pin', MASTER_PASSWORD),
    reveal('cvv', MASTER_PASSWORD),
  ]);
  // Without the master password the back end asks for it, as it did on the page.
  assert.equal(withoutPassword.error?.code, 'SENSITIVE_AUTHENTICATION_REQUIRED', JSON.stringify(withoutPassword));
  assert.deepEqual([pin, cvv], [{ ok: { value: CARD.pin } }, { ok: { value: CARD.cvv } }]);
});
