// How the page looks and rests in the shipped program's real window: its endless animations (the
// status pulse) run only while the window has the focus and shows, and the popup list of a select,
// which WebKit draws with GTK, follows the app's theme, while the theme `system` stays the
// desktop's. Another program's window takes the focus and reads the screen (x11_other_window).
//
//   node page_look_test.mjs <quillora> <x11_other_window>
//
// Every wait is bounded, and the whole run is stopped after 150 seconds.

import assert from 'node:assert/strict';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, before, test } from 'node:test';

import {
  bound,
  mainProgramWindow,
  openOtherWindow,
  saveGrabAsPng,
  screenshotFolder,
  startProgramEnvironment,
  stopChildren,
  waitFor,
  windowGeometry,
  windowsTitled,
  xdotool,
} from './harness.mjs';

const [programBinary, otherWindowBinary] = process.argv.slice(2);
if (!programBinary || !otherWindowBinary) {
  console.error('usage: node page_look_test.mjs <quillora> <x11_other_window>');
  process.exit(2);
}
bound('page look real-window test', 150);

const screenshotDir = screenshotFolder(programBinary);

let env;
let driver;

before(async () => {
  ({ env, driver } = await startProgramEnvironment('quillora-page-look-'));
});

after(() => {
  stopChildren();
});

// Every CSS animation in the page (transitions end by themselves) with its play state, and whether
// the page sees itself focused.
const animationStates = (session) =>
  driver
    .inPage(
      session,
      `return { focus: document.hasFocus(),
                states: document.getAnimations().filter((animation) => animation.animationName !== undefined)
                  .map((animation) => animation.animationName + ' ' + animation.playState) };`,
    )
    .then((reply) => reply.value);

test('the status pulse runs while the window is focused and shown, and holds still otherwise', async () => {
  const session = await driver.openSession(programBinary);
  let other;
  try {
    const { window } = await mainProgramWindow(env);
    await driver.waitForElement(session, '.status-pill-ring');
    const settlesOn = async (what, wanted) => {
      let seen;
      await waitFor(what, async () => {
        seen = await animationStates(session);
        return isDeepStrictEqual(seen, wanted);
      }).catch(() => assert.deepEqual(seen, wanted, what));
    };

    await xdotool(env, ['windowfocus', '--sync', window]);
    await settlesOn('the pulse running in the focused window', { focus: true, states: ['status-pill-pulse running'] });

    other = await openOtherWindow(otherWindowBinary, env, '808080', { x: 0, y: 0, width: 40, height: 40 });
    await settlesOn("the pulse still while another program's window has the focus", { focus: false, states: ['status-pill-pulse paused'] });

    await xdotool(env, ['windowfocus', '--sync', window]);
    await settlesOn('the pulse running again', { focus: true, states: ['status-pill-pulse running'] });

    // Hidden (unmapped, as when minimised): the page is hidden, whatever the focus.
    await xdotool(env, ['windowunmap', '--sync', window]);
    await waitFor('the page to be hidden', async () => (await driver.inPage(session, 'return document.hidden;')).value === true);
    assert.deepEqual((await animationStates(session)).states, ['status-pill-pulse paused']);
    await xdotool(env, ['windowmap', '--sync', window]);
  } finally {
    other?.close();
    await driver.closeSession(session);
  }
});

// Whether GTK has drawn the popup list into its window: its chosen option, the first row, lies on
// the toolkit's selection blue, which nothing of the page beneath (what a list window shows before
// it is drawn) comes near but a focus ring, a line a few pixels high. At least eight rows of pixels
// in the grab's upper half must be mostly that blue.
function listDrawn({ width, height, pixels }) {
  const blue = (hex) => {
    const value = Number.parseInt(hex, 16);
    return (value & 0xff) - (value >> 16) >= 80;
  };
  let rows = 0;
  for (let row = 0; row < height / 2; row += 1) {
    if (pixels.slice(row * width, (row + 1) * width).filter(blue).length > width / 2) rows += 1;
  }
  return rows >= 8;
}

// The colour that most pixels of a grab's lower half have, and its brightness (the mean of red,
// green and blue, 0-255). The list's first row is its chosen option, drawn in the theme's selection
// colour; the rows below it show the list's own background.
function listBackground({ width, height, pixels }) {
  const counts = new Map();
  for (const hex of pixels.slice(Math.ceil(height / 2) * width)) counts.set(hex, (counts.get(hex) ?? 0) + 1);
  const [colour] = [...counts].sort((one, other) => other[1] - one[1])[0];
  const value = Number.parseInt(colour, 16);
  return { colour, brightness: ((value >> 16) + ((value >> 8) & 0xff) + (value & 0xff)) / 3 };
}

test("a select is drawn like the fields, and its popup list in the app's theme", async () => {
  const session = await driver.openSession(programBinary);
  let screen;
  try {
    const { window } = await mainProgramWindow(env);
    const created = await driver.invokeInPage(session, 'create_vault', { request: { masterPassword: 'correct horse battery' } });
    assert.equal(created.ok, true, JSON.stringify(created));
    // The page finds the open session as it starts again.
    await driver.request('POST', `/session/${session}/refresh`, {});
    await driver.clickButton(session, 'Ajustes');
    await driver.waitForElement(session, 'select');
    // Only reads the screen: the main window takes the focus back before each click.
    screen = await openOtherWindow(otherWindowBinary, env, '000000', { x: 0, y: 0, width: 1, height: 1 });

    const origin = await windowGeometry(env, window);
    for (const [theme, label, surfaceDeep] of [['dark', 'Oscuro', 'rgb(22, 32, 50)'], ['light', 'Claro', 'rgb(241, 245, 249)']]) {
      await driver.clickXPath(session, `//button[.//span[normalize-space() = '${label}']]`);
      await waitFor(`the ${theme} theme`, async () => (await driver.inPage(session, 'return document.documentElement.dataset.theme;')).value === theme);
      // The closed select is drawn by the page, on the text fields' surface (surface-deep), not as
      // the engine's grey button.
      const looks = await driver.inPage(session, `const select = document.querySelector('select');
        const box = select.getBoundingClientRect();
        return { appearance: getComputedStyle(select).appearance, background: getComputedStyle(select).backgroundColor,
                 desktopDark: matchMedia('(prefers-color-scheme: dark)').matches,
                 box: { x: box.x, y: box.y, width: box.width, height: box.height } };`);
      assert.equal(looks.ok, true, JSON.stringify(looks));
      assert.deepEqual([looks.value.appearance, looks.value.background], ['none', surfaceDeep]);
      // The page still sees the desktop's own scheme (light here), whatever the app's theme: it is
      // what the theme system resolves to, and what the settings name beside it.
      assert.equal(looks.value.desktopDark, false, `the desktop's scheme under the ${theme} theme`);
      await driver.saveScreenshot(session, path.join(screenshotDir, `real-window-select-closed-${theme}.png`));

      // A person's click on the select opens GTK's popup list, a window of its own.
      const { box } = looks.value;
      // Without --sync: once a popup list has closed, the focus comes back to one of the window's
      // own children, which xdotool's wait never takes for the window (it gives up after 15 s).
      await xdotool(env, ['windowfocus', window]);
      await waitFor('the window focused', async () => (await driver.inPage(session, 'return document.hasFocus();')).value === true);
      const [x, y] = [origin.x + box.x + box.width / 2, origin.y + box.y + box.height / 2].map((value) => String(Math.round(value)));
      await xdotool(env, ['mousemove', '--sync', x, y, 'click', '1']);
      const [popupWindow] = await waitFor(`the ${theme} popup list`, async () => {
        const ids = (await windowsTitled(env, 'Quillora', { onlyVisible: true })).filter((id) => id !== window);
        return ids.length > 0 ? ids : null;
      });
      const popup = await windowGeometry(env, popupWindow);
      const list = await waitFor(`the ${theme} popup list drawn`, async () => {
        const grab = await screen.grab(popup.x, popup.y, popup.width, popup.height);
        return listDrawn(grab) ? grab : null;
      });
      saveGrabAsPng(path.join(screenshotDir, `real-window-select-open-${theme}.png`), await screen.grab(origin.x + box.x - 20, origin.y + box.y - 20, box.width + 40, box.height + popup.height + 40));
      const { colour, brightness } = listBackground(list);
      assert.ok(theme === 'dark' ? brightness < 96 : brightness > 192, `the ${theme} popup list's background #${colour}`);
      await xdotool(env, ['key', 'Escape']);
      await waitFor('the popup list to close', async () => !(await windowsTitled(env, 'Quillora', { onlyVisible: true })).includes(popupWindow));
    }

    // From dark to system: the desktop's own choice (light, on this bare display) is in force again,
    // not the dark variant the program asked GTK for.
    const theme = async () => (await driver.inPage(session, 'return document.documentElement.dataset.theme;')).value;
    await driver.clickXPath(session, "//button[.//span[normalize-space() = 'Oscuro']]");
    await waitFor('the dark theme again', async () => (await theme()) === 'dark');
    await driver.clickXPath(session, "//button[.//span[normalize-space() = 'Sistema']]");
    await waitFor("the desktop's light theme", async () => (await theme()) === 'light');
  } finally {
    screen?.close();
    await driver.closeSession(session);
  }
});
