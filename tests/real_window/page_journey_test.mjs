// The page's screens in the shipped program, in a real window on a fresh data folder: a vault is
// created on the first-run form, the empty workspace shows, a bank card is created through the
// page's own dialog and the vault is locked; then the command driver opens the same folder, lists
// the card and reveals its PIN and CVV with the master password, so what the page sent reached the
// vault file. Then, on the same folder, a web credential's life: unlocked on the page, created
// beside a secure note, found by search, revealed, copied (read back from the X clipboard, and
// empty again after the clipboard time), edited into a new folder with an address and a user name
// that carry a right-to-left override (shown as marks on its card and in the quick search, copied
// and stored as typed), shown under that folder; the settings turned to English and the light
// theme, the vault locked and unlocked again in English, the quick-search window shown with
// Ctrl+Shift+Space, and all of it read back through the command driver. Last, the program is started again on the same folder and shows everything as it was
// left: English, light, the three credentials and the folder.
//
//   node page_journey_test.mjs <quillora> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 540 seconds.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  KEY,
  runCommandDriver,
  screenshotFolder,
  startProgramEnvironment,
  stopChildren,
  waitFor,
  windowsTitled,
  xclip,
  xdotool,
} from './harness.mjs';

const [programBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !commandDriverBinary) {
  console.error('usage: node page_journey_test.mjs <quillora> <command_driver>');
  process.exit(2);
}
bound('page journey real-window test', 540);

const screenshotDir = screenshotFolder(programBinary);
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
// The values the edit types, each holding an override that would turn it around, and how the page
// must show them: the control as its visible mark, the rest in the order typed.
const EDITED = {
  url: { typed: 'https://ejemplo.com/\u202Etxt.exe', shown: 'https://ejemplo.com/⟨U+202E⟩txt.exe' },
  username: { typed: 'ana\u202Emoc.olpmeje@', shown: 'ana⟨U+202E⟩moc.olpmeje@' },
};
const FOLDER = 'Viajes';
const NOTE = { name: 'Codigos de respaldo', content: 'A1B2-C3D4 E5F6-G7H8' };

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
    await driver.createVault(session, MASTER_PASSWORD);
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
const documentLook = async (session) =>
  (await driver.inPage(session, 'return `${document.documentElement.lang} ${document.documentElement.dataset.theme}`;')).value;
const quickSearchRows = async (session) =>
  (await driver.inPage(session, "return [...document.querySelectorAll('button')].map((row) => row.querySelector('span.block')?.textContent).filter(Boolean);")).value;
const onCard = (name, label, index = 1) => `(//article[@aria-label='${name}']//button[@aria-label='${label}'])[${index}]`;
// What is wrong with how the elements under `args[0]` show the texts `args[1]`: a text not shown as
// such, or a mark in it not in the muted colour.
const MARK_FAULTS = `
  const [root, expected] = [document.querySelector(args[0]), args[1]];
  const probe = document.createElement('span');
  probe.className = 'text-text-muted';
  root.append(probe);
  const muted = getComputedStyle(probe).color;
  probe.remove();
  const faults = [];
  for (const text of expected) {
    const holder = [...root.querySelectorAll('*')].findLast((element) => element.textContent === text);
    if (holder === undefined) faults.push('"' + text + '" is not shown as such');
    else for (const mark of holder.querySelectorAll('[data-direction-mark]')) {
      if (getComputedStyle(mark).color !== muted) faults.push('"' + mark.textContent + '" in "' + text + '" is ' + getComputedStyle(mark).color);
    }
  }
  return faults;`;
const markFaults = async (session, root, expected) => (await driver.inPage(session, MARK_FAULTS, [root, expected])).value;

test('a web credential and a note created, found, revealed, copied, filed, in English and light, locked, unlocked and quick-searched', async () => {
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

    await driver.clickButton(session, 'Nuevo');
    await driver.clickButton(session, 'Nota Segura', { prefix: true });
    await driver.waitForElement(session, '[role=dialog] textarea');
    await driver.typeInto(session, '[role=dialog] input[placeholder="Nota privada"]', NOTE.name);
    await driver.typeInto(session, '[role=dialog] textarea', NOTE.content);
    await shot(session, '4b-secure-note-form');
    await driver.clickButton(session, 'GUARDAR CARD');
    await driver.waitForText(session, 'Credencial guardada correctamente.');
    await waitFor('the three cards', async () => (await cardNames(session))?.length === 3);

    await driver.typeInto(session, 'input[type=search]', 'corr');
    await waitFor('the search to leave the web credential alone', async () => (await cardNames(session))?.join() === WEB.name);
    await shot(session, '5-found-by-search');

    await driver.clickXPath(session, onCard(WEB.name, 'Revelar'));
    await driver.waitForText(session, WEB.password);
    await driver.clickXPath(session, onCard(WEB.name, 'Copiar', 2));
    await driver.waitForText(session, 'Contraseña copiado. Se limpiará automáticamente en 15 segundos si el portapapeles no cambia.');
    await shot(session, '6-revealed-and-copied');
    assert.equal(await xclip(env), WEB.password);
    // Its clearing is checked before the next copy: the steps between use the clipboard's time.
    const copiedAt = Date.now();

    // Backspaces empty the search box the way the page hears them.
    await driver.typeInto(session, 'input[type=search]', KEY.backspace.repeat(4));
    await waitFor('the whole vault again', async () => (await cardNames(session))?.length === 3);
    await driver.clickButton(session, 'Crear folder');
    await driver.waitForElement(session, '[role=dialog] input');
    await driver.typeInto(session, '[role=dialog] input', FOLDER);
    await driver.click(session, '[role=dialog] button[type=submit]');
    // The message isolates the name for direction between two invisible marks.
    await driver.waitForText(session, `Folder “\u2068${FOLDER}\u2069” creado.`);

    await driver.clickXPath(session, onCard(WEB.name, 'Más opciones'));
    await driver.clickXPath(session, "//*[@role='menuitem'][normalize-space()='Editar']");
    // The form is filled with the credential just after the dialog first renders; a person edits
    // the field once it shows the username, and so does this test, or the clear can come first.
    await waitFor('the editor to show the username', async () => {
      const reply = await driver.inPage(session, 'return document.querySelector(args[0])?.value;', [
        '[role=dialog] input[placeholder="usuario@ejemplo.com"]',
      ]);
      return reply.ok && reply.value === WEB.username;
    });
    await driver.clear(session, '[role=dialog] input[placeholder="https://github.com/login"]');
    await driver.typeInto(session, '[role=dialog] input[placeholder="https://github.com/login"]', EDITED.url.typed);
    await driver.clear(session, '[role=dialog] input[placeholder="usuario@ejemplo.com"]');
    await driver.typeInto(session, '[role=dialog] input[placeholder="usuario@ejemplo.com"]', EDITED.username.typed);
    await driver.clickXPath(session, `//*[@role='dialog']//select/option[normalize-space()='${FOLDER}']`);
    await shot(session, '7-editing');
    await driver.clickButton(session, 'GUARDAR CAMBIOS');
    await driver.waitForText(session, 'Credencial actualizada correctamente.');
    await driver.waitForText(session, EDITED.username.shown);
    assert.deepEqual(await markFaults(session, `article[aria-label="${WEB.name}"]`, [EDITED.url.shown, EDITED.username.shown]), []);
    await waitFor('the clipboard to be emptied after its time', async () => (await xclip(env)) !== WEB.password, copiedAt + 40_000 - Date.now());
    // Copied as typed, override and all.
    await driver.clickXPath(session, onCard(WEB.name, 'Copiar', 1));
    await waitFor('the user name on the clipboard', async () => (await xclip(env)) === EDITED.username.typed);

    await driver.clickButton(session, FOLDER);
    await waitFor('the folder to be shown', async () => (await breadcrumb(session)) === `Vault › ${FOLDER}`);
    assert.deepEqual(await cardNames(session), [WEB.name]);
    await shot(session, '8-in-its-folder');

    await driver.clickButton(session, 'Ajustes');
    await driver.clickXPath(session, "//*[@role='dialog']//select/option[@value='en']");
    await driver.waitForText(session, 'Language updated.');
    await driver.clickButton(session, 'Light', { prefix: true });
    await driver.waitForText(session, 'Theme updated.');
    await waitFor('the light theme in English', async () => (await documentLook(session)) === 'en light');
    await shot(session, '9-settings-english-light');
    await driver.clickButton(session, '×');

    await driver.clickButton(session, 'Lock vault');
    await driver.waitForText(session, 'The vault was locked successfully.');
    await driver.waitForText(session, 'Unlock your vault');
    await shot(session, '10-locked');
    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await waitFor('the three cards after unlocking', async () => (await cardNames(session))?.length === 3);
    await shot(session, '11-unlocked-again');

    // The quick-search window is the driver's other window; it was made at start-up.
    const mainHandle = await driver.request('GET', `/session/${session}/window`);
    const handles = await driver.request('GET', `/session/${session}/window/handles`);
    await driver.request('POST', `/session/${session}/window`, { handle: handles.find((handle) => handle !== mainHandle) });
    await xdotool(env, ['key', 'ctrl+shift+space']);
    await waitFor('the quick-search window to be shown', async () => (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true })).length > 0);
    // It reads the language chosen in the main window when it opens.
    await waitFor('the quick search in English', async () => {
      const reply = await driver.inPage(session, "return document.querySelector('input')?.placeholder;");
      return reply.value === 'Search Quillora…';
    });
    await waitFor('the web credential among its rows', async () => (await quickSearchRows(session))?.includes(WEB.name));
    await driver.typeInto(session, 'input', 'corr');
    await waitFor('one row', async () => (await quickSearchRows(session))?.join() === WEB.name);
    assert.deepEqual(await markFaults(session, 'section', [EDITED.username.shown]), []);
    await shot(session, '12-quick-search');
    await driver.typeInto(session, 'input', KEY.escape);
    await waitFor('the quick-search window to hide', async () => (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true })).length === 0);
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
    { name: WEB.name, url: EDITED.url.typed, username: EDITED.username.typed, folderId: folder.id },
  );
  const note = credentials.ok.find((credential) => credential.type === 'secureNote');
  assert.equal(note?.name, NOTE.name, JSON.stringify(credentials.ok));
  const [, revealed, noteContent, settings] = await runCommandDriver(commandDriverBinary, dataFolder(), [
    unlock,
    { command: 'reveal_password', args: { request: { credentialId: web.id } } },
    { command: 'reveal_secure_note', args: { request: { credentialId: note.id } } },
    { command: 'get_app_settings', args: {} },
  ]);
  assert.deepEqual(revealed, { ok: WEB.password });
  assert.deepEqual(noteContent, { ok: NOTE.content });
  assert.deepEqual({ language: settings.ok?.language, theme: settings.ok?.theme }, { language: 'en', theme: 'light' }, JSON.stringify(settings));
});

test('after a restart the program shows everything as it was left', async () => {
  const session = await driver.openSession(programBinary);
  try {
    await driver.waitForText(session, 'Unlock your vault');
    await waitFor('the light theme in English from the start', async () => (await documentLook(session)) === 'en light');
    await shot(session, '13-restarted');
    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await waitFor('the three cards after the restart', async () => (await cardNames(session))?.length === 3);
    assert.deepEqual((await cardNames(session)).toSorted(), [NOTE.name, WEB.name, CARD.name].toSorted());
    await shot(session, '14-restarted-unlocked');

    await driver.clickButton(session, FOLDER);
    await waitFor('the folder to be shown after the restart', async () => (await breadcrumb(session)) === `Vault › ${FOLDER}`);
    assert.deepEqual(await cardNames(session), [WEB.name]);
    await driver.waitForText(session, EDITED.username.shown);
    await shot(session, '15-restarted-folder');
  } finally {
    await driver.closeSession(session);
  }
});
