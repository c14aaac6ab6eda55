// The page's screens in the shipped program, in a real window on a fresh data folder: a vault is
// created on the first-run form, the empty workspace shows, a bank card is created through the
// page's own dialog and the vault is locked; then the command driver opens the same folder, lists
// the card and reveals its PIN and CVV with the master password, so what the page sent reached the
// vault file. Then, on the same folder, a web credential's life: unlocked on the page, created,
// found by search, revealed, copied (read back from the X clipboard, and empty again after the
// clipboard time), edited into a new folder, shown under that folder, locked and unlocked again,
// and read back through the command driver.
//
//   node page_journey_test.mjs <quillora> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 240 seconds.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bound, runCommandDriver, startProgramEnvironment, stopChildren, waitFor, xclip } from './harness.mjs';

const [programBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !commandDriverBinary) {
  console.error('usage: node page_journey_test.mjs <quillora> <command_driver>');
  process.exit(2);
}
bound('page journey real-window test', 240);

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

const WEB = { name: 'Correo', url: 'https://mail.example.com', username: 'ana@example.com', password: 'Clave-de-prueba-1' };
const EDITED_USERNAME = 'ana.nueva@example.com';
const FOLDER = 'Viajes';

let driver;
let dataHome;
let env;
const dataFolder = () => path.join(dataHome, 'com.quillora.desktop');
const unlock = { command: 'unlock_vault', args: { request: { masterPassword: MASTER_PASSWORD } } };

before(async () => {
  ({ driver, dataHome, env } = await startProgramEnvironment('quillora-page-journey-'));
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
    await driver.waitForElement(session, 'input[placeholder="Tarjeta principal"]');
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

  const [unlocked, listed] = await runCommandDriver(commandDriverBinary, dataFolder(), [unlock, { command: 'list_credentials', args: {} }]);
  assert.ok(unlocked.ok?.session, JSON.stringify(unlocked));
  assert.equal(listed.ok.length, 1);
  const [card] = listed.ok;
  assert.deepEqual(
    { type: card.type, name: card.name, cardholderName: card.cardholderName, maskedCardNumber: card.maskedCardNumber, expiration: card.expiration },
    { type: 'bankCard', name: CARD.name, cardholderName: CARD.cardholderName, maskedCardNumber: '**** **** **** 1111', expiration: CARD.expiration },
  );

  const reveal = (field, masterPassword) => ({ command: 'reveal_bank_secret', args: { request: { credentialId: card.id, field, masterPassword } } });
  const [, withoutPassword, pin, cvv] = await runCommandDriver(commandDriverBinary, dataFolder(), [
    unlock,
    reveal('pin', undefined),
    reveal('pin', MASTER_PASSWORD),
    reveal('cvv', MASTER_PASSWORD),
  ]);
  // Without the master password the back end asks for it, as it did on the page.
  assert.equal(withoutPassword.error?.code, 'SENSITIVE_AUTHENTICATION_REQUIRED', JSON.stringify(withoutPassword));
  assert.deepEqual([pin, cvv], [{ ok: { value: CARD.pin } }, { ok: { value: CARD.cvv } }]);
});

// The page's own reading of what it shows.
const cardNames = async (session) =>
  (await driver.inPage(session, "return [...document.querySelectorAll('main article')].map((card) => card.getAttribute('aria-label'));")).value;
const breadcrumb = async (session) =>
  (await driver.inPage(session, "return document.querySelector('[data-testid=\"workspace-breadcrumb\"]')?.textContent;")).value;
const onCard = (name, label, index = 1) => `(//article[@aria-label='${name}']//button[@aria-label='${label}'])[${index}]`;

test('a web credential created, found, revealed, copied, edited into a folder, locked and unlocked', async () => {
  const session = await driver.openSession(programBinary);
  try {
    await driver.waitForText(session, 'Desbloquea tu bóveda');
    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, CARD.name);

    // The clipboard time first, so that the copy below is cleared soon.
    await driver.clickButton(session, 'Ajustes');
    await driver.clickButton(session, '15s');
    await driver.waitForText(session, 'El portapapeles sensible se limpiará después de 15 segundos.');
    await driver.clickButton(session, '×');

    await driver.clickButton(session, 'Nuevo');
    await driver.clickButton(session, 'Credencial Web', { prefix: true });
    await driver.waitForElement(session, '[role=dialog] input[type=password]');
    await driver.typeInto(session, '[role=dialog] input[placeholder="https://github.com/login"]', WEB.url);
    await driver.typeInto(session, '[role=dialog] input[placeholder="usuario@ejemplo.com"]', WEB.username);
    await driver.typeInto(session, '[role=dialog] input[type=password]', WEB.password);
    await driver.typeInto(session, '[role=dialog] input', WEB.name);
    await driver.clickButton(session, 'GUARDAR CARD');
    await driver.waitForText(session, 'Credencial guardada correctamente.');
    await waitFor('both cards', async () => (await cardNames(session))?.length === 2);
    await shot(session, '4-web-created');

    await driver.typeInto(session, 'input[type=search]', 'corr');
    await waitFor('the search to leave the web credential alone', async () => (await cardNames(session))?.join() === WEB.name);
    await shot(session, '5-found-by-search');

    await driver.clickXPath(session, onCard(WEB.name, 'Revelar'));
    await driver.waitForText(session, WEB.password);
    await driver.clickXPath(session, onCard(WEB.name, 'Copiar', 2));
    await driver.waitForText(session, 'Contraseña copiado. Se limpiará automáticamente en 15 segundos si el portapapeles no cambia.');
    await shot(session, '6-revealed-and-copied');
    assert.equal(await xclip(env), WEB.password);
    await waitFor('the clipboard to be emptied after its time', async () => (await xclip(env)) !== WEB.password, 40_000);

    // Backspaces empty the search box the way the page hears them.
    await driver.typeInto(session, 'input[type=search]', '\uE003'.repeat(4));
    await waitFor('the whole vault again', async () => (await cardNames(session))?.length === 2);
    await driver.clickButton(session, 'Crear folder');
    await driver.waitForElement(session, '[role=dialog] input');
    await driver.typeInto(session, '[role=dialog] input', FOLDER);
    await driver.click(session, '[role=dialog] button[type=submit]');
    await driver.waitForText(session, `Folder “${FOLDER}” creado.`);

    await driver.clickXPath(session, onCard(WEB.name, 'Más opciones'));
    await driver.clickXPath(session, "//*[@role='menuitem'][normalize-space()='Editar']");
    await driver.waitForElement(session, '[role=dialog] input[placeholder="usuario@ejemplo.com"]');
    await driver.clear(session, '[role=dialog] input[placeholder="usuario@ejemplo.com"]');
    await driver.typeInto(session, '[role=dialog] input[placeholder="usuario@ejemplo.com"]', EDITED_USERNAME);
    await driver.clickXPath(session, `//*[@role='dialog']//select/option[normalize-space()='${FOLDER}']`);
    await shot(session, '7-editing');
    await driver.clickButton(session, 'GUARDAR CAMBIOS');
    await driver.waitForText(session, 'Credencial actualizada correctamente.');
    await driver.waitForText(session, EDITED_USERNAME);

    await driver.clickButton(session, FOLDER);
    await waitFor('the folder to be shown', async () => (await breadcrumb(session)) === `Vault › ${FOLDER}`);
    assert.deepEqual(await cardNames(session), [WEB.name]);
    await shot(session, '8-in-its-folder');

    await driver.clickButton(session, 'Bloquear bóveda');
    await driver.waitForText(session, 'La bóveda se bloqueó correctamente.');
    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await waitFor('both cards after unlocking', async () => (await cardNames(session))?.length === 2);
    await shot(session, '9-unlocked-again');
  } finally {
    await driver.closeSession(session);
  }

  const [, credentials, folders] = await runCommandDriver(commandDriverBinary, dataFolder(), [
    unlock,
    { command: 'list_credentials', args: {} },
    { command: 'list_folders', args: {} },
  ]);
  const web = credentials.ok.find((credential) => credential.type === 'web');
  const folder = folders.ok.find((candidate) => candidate.name === FOLDER);
  assert.deepEqual(
    { name: web.name, url: web.url, username: web.username, folderId: web.folderId },
    { name: WEB.name, url: WEB.url, username: EDITED_USERNAME, folderId: folder.id },
  );
  const [, revealed] = await runCommandDriver(commandDriverBinary, dataFolder(), [
    unlock,
    { command: 'reveal_password', args: { request: { credentialId: web.id } } },
  ]);
  assert.deepEqual(revealed, { ok: WEB.password });
});
