// The quick-search window of the shipped program in a real window under Xvfb: with a vault open,
// Ctrl+Shift+Space shows the window, typing filters its rows, Enter copies the chosen credential's
// password to the clipboard (read back with xclip) and hides the window again. Both windows share
// one web process, and the program itself loads no GL driver. Under a compositing manager the
// window floats: around its panel it shows the window behind it.
//
//   node spotlight_test.mjs <quillora> <x11_other_window>
//
// Every wait is bounded, and the whole run is stopped after 140 seconds.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  KEY,
  mainProgramWindow,
  openOtherWindow,
  pressUntilFocused,
  saveGrabAsPng,
  screenshotFolder,
  startCompositor,
  startProgramEnvironment,
  stopChildren,
  waitFor,
  webProcesses,
  windowGeometry,
  windowsTitled,
  xdotool,
} from './harness.mjs';

const [programBinary, otherWindowBinary] = process.argv.slice(2);
if (!programBinary || !otherWindowBinary) {
  console.error('usage: node spotlight_test.mjs <quillora> <x11_other_window>');
  process.exit(2);
}
bound('quick-search real-window test', 140);

const screenshotDir = screenshotFolder(programBinary);
const MASTER_PASSWORD = 'correct horse battery staple';
const GITHUB_PASSWORD = 'gh-Quick-Search-7#';
const WEB = { type: 'web', url: 'https://example.com', description: '', folderId: null, favorite: false };

let env;
let driver;

before(async () => {
  ({ env, driver } = await startProgramEnvironment('quillora-spotlight-'));
});

after(() => {
  stopChildren();
});

function readClipboard() {
  return new Promise((resolve) => {
    execFile('xclip', ['-o', '-selection', 'clipboard'], { env }, (error, stdout) => resolve(error ? null : stdout));
  });
}

const rowsShown = (session) =>
  driver.inPage(session, "return [...document.querySelectorAll('button')].map((row) => row.querySelector('span.block')?.textContent);");

test('Ctrl+Shift+Space shows the window, "git" leaves one row, Enter copies its password and hides the window', async () => {
  const session = await driver.openSession(programBinary);
  try {
    const program = await mainProgramWindow(env);
    const mainHandle = await driver.request('GET', `/session/${session}/window`);
    const handles = await driver.request('GET', `/session/${session}/window/handles`);
    const spotlightHandle = handles.find((handle) => handle !== mainHandle);
    // Its page reads the items once it loads, which is before any vault is open; the opening below
    // must read them again.
    await driver.request('POST', `/session/${session}/window`, { handle: spotlightHandle });
    await driver.waitForText(session, 'Desbloquea Quillora para usar la búsqueda rápida.');
    await driver.request('POST', `/session/${session}/window`, { handle: mainHandle });
    const created = await driver.inPage(
      session,
      `const bridge = window.__QUILLORA_BRIDGE__;
       await bridge.invoke('create_vault', { request: { masterPassword: args[0] } });
       for (const [name, username, password] of args[2]) {
         await bridge.invoke('create_credential', { request: { ...args[1], name, username, password } });
       }`,
      [MASTER_PASSWORD, WEB, [['GitHub', 'ana', GITHUB_PASSWORD], ['Correo', 'ana@example.com', 'mail-Password-42!']]],
    );
    assert.equal(created.ok, true, JSON.stringify(created));

    await driver.request('POST', `/session/${session}/window`, { handle: spotlightHandle });
    await driver.waitForText(session, 'Desbloquea Quillora para usar la búsqueda rápida.');
    // One web process serves both windows, and each page's bridge still speaks for its own window.
    assert.equal(webProcesses(program.pid).length, 1, 'web processes of the program');
    // Only the web process needs EGL; a (software) GL driver in the program is memory for nothing.
    const drivers = readFileSync(`/proc/${program.pid}/maps`, 'utf8')
      .split('\n')
      .filter((line) => /_dri\.so|libLLVM/.test(line));
    assert.deepEqual(drivers, [], 'GL driver files mapped by the program');
    assert.deepEqual(await driver.inPage(session, 'return window.__QUILLORA_BRIDGE__.windowLabel;'), { ok: true, value: 'spotlight' });

    await xdotool(env, ['key', 'ctrl+shift+space']);
    await waitFor('the window to be shown', async () => (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true })).length > 0);
    await waitFor('both rows', async () => (await rowsShown(session)).value?.length === 2);

    await driver.typeInto(session, 'input', 'git');
    await waitFor('one row', async () => JSON.stringify((await rowsShown(session)).value) === '["GitHub"]');
    await driver.saveScreenshot(session, path.join(screenshotDir, 'real-window-spotlight-git.png'));

    await driver.typeInto(session, 'input', KEY.enter);
    await waitFor('the window to hide', async () => (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true })).length === 0);
    assert.equal(await waitFor('the copied password', async () => await readClipboard()), GITHUB_PASSWORD);

    // The next opening starts with an empty query again.
    await xdotool(env, ['key', 'ctrl+shift+space']);
    await waitFor('the window to be shown again', async () => (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true })).length > 0);
    await waitFor('both rows again', async () => (await rowsShown(session)).value?.length === 2);
    assert.deepEqual(await driver.inPage(session, "return document.querySelector('input').value;"), { ok: true, value: '' });
  } finally {
    await driver.closeSession(session);
  }
});

test('under a compositor the window shows the window behind it around its panel, and the panel on its surface', async () => {
  const compositor = await startCompositor(env);
  const session = await driver.openSession(programBinary);
  let behind;
  try {
    await mainProgramWindow(env);
    // A plain magenta window over the whole screen, above `main` and below the quick-search window,
    // which is mapped after it.
    behind = await openOtherWindow(otherWindowBinary, env, 'ff00ff', { x: 0, y: 0, width: 1280, height: 800 });
    // With the focus, which the Escape below needs: keys sent before it go to the window behind.
    const { window: spotlight, focusMs } = await pressUntilFocused(env, ['ctrl+shift+space'], async () =>
      (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true }))[0], 'the window');
    console.log(`# the window was seen to hold the focus ${focusMs} ms after the press`);
    const { x, y, width, height } = await windowGeometry(env, spotlight);
    assert.deepEqual([width, height], [680, 420]);
    // A point of the panel's header row (12 px padding, then the search field), and two near the
    // window's bottom corners, far below the panel and its shadow.
    const panel = () => behind.pixel(x + 340, y + 30);
    const outside = async () => ({ below: await behind.pixel(x + 10, y + height - 10), corner: await behind.pixel(x + width - 3, y + height - 3) });
    // The panel on the theme's surface colour: #1e293b dark, #ffffff light.
    for (const [theme, surface] of [['dark', '1e293b'], ['light', 'ffffff']]) {
      await waitFor(`the ${theme} panel to be drawn`, async () => (await panel()) === surface);
      assert.deepEqual(await outside(), { below: 'ff00ff', corner: 'ff00ff' }, `around the ${theme} panel`);
      saveGrabAsPng(path.join(screenshotDir, `real-window-spotlight-floating-${theme}.png`), await behind.grab(x - 20, y - 20, width + 40, height + 40));
      if (theme === 'dark') {
        // The quick-search window takes the preference at its next opening.
        const saved = await driver.invokeInPage(session, 'set_app_theme', { request: { theme: 'light' } });
        assert.equal(saved.ok, true, JSON.stringify(saved));
        await xdotool(env, ['key', 'Escape']);
        await waitFor('the window to hide', async () => (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true })).length === 0);
        await xdotool(env, ['key', 'ctrl+shift+space']);
      }
    }
  } finally {
    behind?.close();
    await driver.closeSession(session);
    compositor.kill();
  }
});
