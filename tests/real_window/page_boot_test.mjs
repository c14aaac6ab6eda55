// The shipped program's page boots with the preferences its data folder holds: they are written
// first through the command driver on the same folder, then the program starts in a real window
// under Xvfb and its page is read through WebKitWebDriver.
//
//   node page_boot_test.mjs <quillora> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 90 seconds.

import assert from 'node:assert/strict';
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
  windowsTitled,
} from './harness.mjs';

const [programBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !commandDriverBinary) {
  console.error('usage: node page_boot_test.mjs <quillora> <command_driver>');
  process.exit(2);
}
bound('page boot real-window test', 90);

const screenshotDir = screenshotFolder(programBinary);

let env;
let driver;
let dataHome;
const dataFolder = () => path.join(dataHome, 'com.quillora.desktop');

const runCommands = (commands) => runCommandDriver(commandDriverBinary, dataFolder(), commands);

before(async () => {
  const display = await startXvfb();
  dataHome = temporaryFolder('quillora-page-boot-');
  env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: '1', XDG_DATA_HOME: dataHome };
  driver = await startDriver(env);
});

after(() => {
  stopChildren();
});

test('the page starts in the language and theme stored in the data folder', async () => {
  const answers = await runCommands([
    { command: 'set_app_language', args: { request: { language: 'en' } } },
    { command: 'set_app_theme', args: { request: { theme: 'light' } } },
  ]);
  assert.deepEqual(answers, [{ ok: { language: 'en', theme: 'dark' } }, { ok: { language: 'en', theme: 'light' } }]);

  const session = await driver.openSession(programBinary);
  try {
    const state = await waitFor('the page to finish its boot', async () => {
      const reply = await driver.inPage(
        session,
        `const html = document.documentElement;
         return { bootstrap: html.dataset.appBootstrap, theme: html.dataset.theme, lang: html.lang,
                  background: getComputedStyle(document.body).backgroundColor,
                  text: document.getElementById('root').textContent };`,
      );
      // The body fades from the boot's transparent background into the theme's, so wait for it.
      const settled = reply.ok && reply.value.bootstrap === 'ready' && reply.value.text.includes('Create your local vault');
      return settled && reply.value.background !== 'rgba(0, 0, 0, 0)' ? reply.value : null;
    });
    await waitFor('the fade into the theme to end', async () => {
      const reply = await driver.inPage(session, 'return getComputedStyle(document.body).backgroundColor;');
      state.background = reply.value;
      return reply.value === 'rgb(248, 250, 252)';
    }).catch(() => undefined);
    // The text was waited for above: a fresh data folder holds no vault, so the first-run form
    // shows, in the stored language.
    const { text, ...documentState } = state;
    assert.ok(text.includes('Create your local vault'));
    assert.deepEqual(documentState, { bootstrap: 'ready', theme: 'light', lang: 'en', background: 'rgb(248, 250, 252)' });
    await waitFor('the main window to be shown', async () => (await windowsTitled(env, 'Quillora', { onlyVisible: true })).length > 0);

    await driver.saveScreenshot(session, path.join(screenshotDir, 'real-window-boot-light-english.png'));
  } finally {
    await driver.closeSession(session);
  }
});
