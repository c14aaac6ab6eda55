// The dialogs of the shipped program with the keyboard, in a real window on a fresh data folder:
// each dialog takes the focus when it opens (the new credential's name once its kind is chosen,
// the editor's name, the settings' first field), Shift+Tab and Tab go round inside it however far
// they are pressed, Escape closes nothing, and closing gives the focus back to what opened it (the
// card's menu button for the editor, whose menu item has gone). WebKitGTK reports Shift+Tab with
// a key of its own, which a page tested only in Chromium does not see.
//
//   node dialog_keyboard_test.mjs <quillora>
//
// Every wait is bounded, and the whole run is stopped after 100 seconds.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bound, KEY, screenshotFolder, startProgramEnvironment, stopChildren, waitFor } from './harness.mjs';

const [programBinary] = process.argv.slice(2);
if (!programBinary) {
  console.error('usage: node dialog_keyboard_test.mjs <quillora>');
  process.exit(2);
}
bound('dialog keyboard real-window test', 100);

const screenshotDir = screenshotFolder(programBinary);
const MASTER_PASSWORD = 'correct horse battery';
const SHIFT_TAB = `${KEY.shift}${KEY.tab}${KEY.release}`;

let driver;

before(async () => {
  ({ driver } = await startProgramEnvironment('quillora-dialog-keyboard-'));
});

after(() => {
  stopChildren();
});

test('every step of a credential edit and the settings by keyboard keeps the focus where a person expects it', async () => {
  const session = await driver.openSession(programBinary);
  // What holds the focus: its tag and name, and whether it lies inside an open dialog.
  const focused = async () =>
    (
      await driver.inPage(
        session,
        `const active = document.activeElement;
         if (active === null || active === document.body) return 'body';
         const name = active.getAttribute('aria-label') ?? active.getAttribute('placeholder') ?? active.textContent.trim();
         return active.tagName.toLowerCase() + ' ' + name + (active.closest('[aria-modal="true"]') ? ' (dialog)' : '');`,
      )
    ).value;
  // `expected` is the description itself, or a pattern it matches.
  const focusBecomes = async (what, expected) => {
    const matches = (text) => (expected instanceof RegExp ? expected.test(text) : text === expected);
    await waitFor(`the focus on ${expected} (${what})`, async () => matches(await focused())).catch(async () => {
      assert.fail(`${what}: the focus is on ${await focused()}, not on ${expected}`);
    });
  };
  const press = async (keys, times = 1) => {
    for (let index = 0; index < times; index += 1) await driver.typeIntoFocused(session, keys);
  };

  try {
    await driver.createVault(session, MASTER_PASSWORD);

    await driver.clickButton(session, 'Nuevo');
    await focusBecomes('the type chooser', /^button Credencial Web.* \(dialog\)$/);
    await press(KEY.enter);
    await focusBecomes('the web form', 'input GitHub, correo del trabajo... (dialog)');
    await press('Correo');
    await driver.typeInto(session, '[role=dialog] input[type=password]', 'Clave-de-prueba-1');
    await driver.clickButton(session, 'GUARDAR CARD');
    await driver.waitForText(session, 'Credencial guardada correctamente.');
    await focusBecomes('the new credential saved', 'button Nuevo');

    const menuButton = "//article[@aria-label='Correo']//button[@aria-label='Más opciones']";
    await driver.clickXPath(session, menuButton);
    await driver.clickXPath(session, "//*[@role='menuitem'][normalize-space()='Editar']");
    await focusBecomes('the editor', 'input GitHub, correo del trabajo... (dialog)');
    // The name is the editor's first field; before it only the close mark.
    await press(SHIFT_TAB);
    await focusBecomes('Shift+Tab from the name', 'button × (dialog)');
    await press(SHIFT_TAB);
    await focusBecomes('Shift+Tab from the first control', 'button GUARDAR CAMBIOS (dialog)');
    await press(KEY.tab);
    await focusBecomes('Tab from the last control', 'button × (dialog)');
    await press(SHIFT_TAB, 12);
    assert.match(await focused(), /\(dialog\)$/, 'twelve Shift+Tab presses later the focus is still in the editor');
    await driver.saveScreenshot(session, path.join(screenshotDir, 'real-window-dialog-keyboard-editor.png'));
    await driver.clickButton(session, '×');
    await focusBecomes('the editor closed', 'button Más opciones');

    await driver.clickButton(session, 'Ajustes');
    await focusBecomes('the settings', /^select .* \(dialog\)$/);
    await press(KEY.escape);
    await press(SHIFT_TAB, 3);
    assert.match(await focused(), /\(dialog\)$/, 'Escape left the settings open and the focus in them');
    await driver.clickButton(session, '×');
    await focusBecomes('the settings closed', 'button Ajustes');
  } finally {
    await driver.closeSession(session);
  }
});
