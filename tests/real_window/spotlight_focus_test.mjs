// The quick-search window of the shipped program under a window manager (metacity, with its
// focus-stealing prevention), as a person's desktop has one, with another program's window in use
// when the shortcut is pressed: the query typed once quick search has the focus arrives whole in
// quick search and none of it in the other program, each press starting a new search, also over
// quick search still shown from before, and the focus comes within a bound of the press; and a
// press the program gets to a second or more late (stopped from before the press, as a stalled main
// loop or a swapping machine holds it, while the person types on) leaves every key, an Enter too, in
// the other program and quick search without the focus, under metacity, under openbox and with no
// window manager.
//
//   node spotlight_focus_test.mjs <quillora> <x11_other_window>
//
// Every wait is bounded, and the whole run is stopped after 240 seconds.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  bound,
  KEY,
  mainProgramWindow,
  openOtherWindow,
  pressUntilFocused,
  startProgramEnvironment,
  startWindowManager,
  stopChildren,
  waitFor,
  windowGeometry,
  windowsTitled,
  xdotool,
  xprop,
} from './harness.mjs';

const [programBinary, otherWindowBinary] = process.argv.slice(2);
if (!programBinary || !otherWindowBinary) {
  console.error('usage: node spotlight_focus_test.mjs <quillora> <x11_other_window>');
  process.exit(2);
}
bound('quick-search focus real-window test', 240);

const SPOTLIGHT = 'Quillora Spotlight';

// The program answers a press it gets to within a second, or not at all; the window manager then
// gives the focus within milliseconds. By the display's clock from the press to the other program's
// loss of the focus: far above what a machine whose every processor is busy takes, far below a press
// left unanswered.
const kFocusWithinMs = 5_000;
// How long the test's own tools may take to make a press and see its effect on such a machine, where
// starting xdotool and having the display serve it took up to 10 s.
const kToolsMs = 60_000;

let env;
let driver;
let session;
let program;
let other;
let windowManager;

before(async () => {
  ({ env, driver } = await startProgramEnvironment('quillora-spotlight-focus-'));
  windowManager = await startWindowManager(env);
  session = await driver.openSession(programBinary);
  program = await mainProgramWindow(env);
  const mainHandle = await driver.request('GET', `/session/${session}/window`);
  const handles = await waitFor('the quick-search page', async () => {
    const all = await driver.request('GET', `/session/${session}/window/handles`);
    return all.length === 2 ? all : null;
  });
  // The driver's commands act on the quick-search page from here on.
  await driver.request('POST', `/session/${session}/window`, { handle: handles.find((handle) => handle !== mainHandle) });
  // Another program's window, in the screen's corner, clear of where quick search shows.
  other = await openOtherWindow(otherWindowBinary, env, '336699', { x: 0, y: 0, width: 240, height: 160 });
});

after(async () => {
  other?.close();
  await driver?.closeSession(session);
  stopChildren();
});

const shownSpotlight = async () => (await windowsTitled(env, SPOTLIGHT, { onlyVisible: true }))[0];
const field = async () => (await driver.inPage(session, 'return document.querySelector("input").value;')).value;
const focused = async () => (await xdotool(env, ['getwindowfocus'])).trim();

// Milliseconds of the display's clock (which wraps) from `from` to `to`.
const elapsed = (from, to) => (to - from) >>> 0;

// Clicks into the other program's window, as a person does before using it, until it has the focus
// (which only a window manager gives for a click: without one, it takes the focus itself); whatever
// was typed into it before is passed over.
async function useOtherProgram() {
  const { x, y } = await windowGeometry(env, String(Number(other.id)));
  await xdotool(env, ['mousemove', String(x + 20), String(y + 20), 'click', '1']);
  if (windowManager === null) await other.focus();
  await waitFor('the other program to have the focus', async () => Number(await focused()) === Number(other.id));
  await other.typed();
}

// The display's time of the person's latest action in `window` as its program marked it
// (_NET_WM_USER_TIME, on the window its toolkit keeps for it).
async function userTime(window) {
  const timeWindow = /window id # (0x[0-9a-f]+)/.exec(await xprop(env, ['-id', window, '_NET_WM_USER_TIME_WINDOW']))?.[1] ?? window;
  return Number(/= (\d+)/.exec(await xprop(env, ['-id', timeWindow, '_NET_WM_USER_TIME']))?.[1]);
}

// The shortcut, then `query` typed at 30 ms a key once quick search has the focus, the sign a person
// waits for; gives what arrived in quick search and in the other program once the whole query has
// arrived somewhere, and how long after the press (its time, with which quick search was shown)
// quick search took the focus from the other program, by the display's clock.
async function shortcutThenType(query) {
  const { lostAt } = await other.watchFocusLost();
  const { window } = await pressUntilFocused(env, ['ctrl+shift+space'], shownSpotlight, 'quick search', kToolsMs);
  const seenFocusedAt = await other.serverTime();
  const pressedAt = await userTime(window);
  // The other program's loss of the focus, when it came after the press. On a busy machine the window
  // manager may still be settling an earlier step's focus and take it from the other program just
  // before the press: quick search then took the focus from whatever had it, by the time it was seen
  // to have it at the latest.
  const lost = await lostAt;
  const focusMs = elapsed(pressedAt, lost) < 2 ** 31 ? elapsed(pressedAt, lost) : elapsed(pressedAt, seenFocusedAt);
  await xdotool(env, ['type', '--delay', '30', query]);
  let inOther = '';
  const inSpotlight = await waitFor(`"${query}" to arrive`, async () => {
    inOther += await other.typed();
    const value = (await shownSpotlight()) === undefined ? '' : await field();
    return value.length + inOther.length >= query.length ? value : null;
  });
  return { arrived: { inSpotlight, inOther: inOther + (await other.typed()) }, focusMs };
}

async function hideSpotlight() {
  if ((await shownSpotlight()) === undefined) return;
  await driver.typeInto(session, 'input', KEY.escape);
  await waitFor('quick search to hide', async () => (await shownSpotlight()) === undefined);
}

test('with another program in use, the query typed once quick search has the focus arrives whole there, each press a new search', async () => {
  for (const [round, shownBefore] of [[1, false], [2, true], [3, false]]) {
    if (!shownBefore) await hideSpotlight();
    // Quick search, when still shown, stays above the other program without the focus.
    await useOtherProgram();
    assert.equal((await shownSpotlight()) !== undefined, shownBefore, `round ${round}: quick search shown before the press`);
    const query = `cuenta ${round}`;
    const { arrived, focusMs } = await shortcutThenType(query);
    console.log(`# round ${round}: quick search took the focus ${focusMs} ms after the press`);
    assert.deepEqual(arrived, { inSpotlight: query, inOther: '' }, `round ${round}${shownBefore ? ', over quick search still shown' : ''}`);
    assert.equal(await focused(), String(Number(await shownSpotlight())), `round ${round}: quick search has the focus`);
    assert.ok(focusMs < kFocusWithinMs, `round ${round}: quick search took the focus ${focusMs} ms after the press`);
  }
});

// The program stopped from before the press until three seconds after it by the display's clock,
// while the person types on in the program in use; then, once the program has read the press (it
// answers a ping sent after it), the person goes on and presses Enter there. Under metacity, under
// openbox, then with no window manager, where the display alone weighs the program's focus request
// by its time.
test('a press the program gets to a second or more late leaves every key, an Enter too, in the program in use, and quick search without the focus', async () => {
  for (const manager of ['metacity', 'openbox', 'none']) {
    if (manager === 'openbox') windowManager = await startWindowManager(env, 'openbox');
    if (manager === 'none') {
      const ended = new Promise((resolve) => windowManager.on('exit', resolve));
      windowManager.kill('SIGTERM');
      await ended;
      windowManager = null;
    }
    await hideSpotlight();
    await useOtherProgram();
    let inOther = '';
    process.kill(program.pid, 'SIGSTOP');
    try {
      // One client makes the press and the keys after it, so the display takes them in that order:
      // once the keys have arrived, the press was made, and its time is behind the display's clock.
      await xdotool(env, ['key', 'ctrl+shift+space', 'type', '--delay', '30', 'ls -l']);
      const sent = Date.now();
      await waitFor('the keys to reach the program in use', async () => (inOther += await other.typed()).length >= 5, 5_000).catch(() => undefined);
      const after = Date.now() - sent;
      console.log(`# ${manager}: with the program stopped, keys typed after the shortcut reached the program in use ${inOther ? `within ${after} ms` : 'never'}`);
      assert.equal(inOther, 'ls -l', `${manager}: typed while the program was stopped`);
      assert.ok(after < 1_000, `${manager}: the keys reached the program in use ${after} ms after they were typed`);
      const pressedBy = await other.serverTime();
      await waitFor("three seconds of the display's clock since the press", async () => elapsed(pressedBy, await other.serverTime()) >= 3_000);
    } finally {
      process.kill(program.pid, 'SIGCONT');
    }
    await other.ping(program.window);
    await xdotool(env, ['type', '--delay', '30', ' -a']);
    await xdotool(env, ['key', 'Return']);
    const typed = 'ls -l -a\r';
    await waitFor('every key to reach the program in use', async () => (inOther += await other.typed()).length >= typed.length, 5_000).catch(() => undefined);
    assert.deepEqual(
      { inOther, spotlightShown: (await shownSpotlight()) !== undefined, focused: Number(await focused()) },
      { inOther: typed, spotlightShown: false, focused: Number(other.id) },
      `${manager}: after the late press`,
    );
    // A press the program gets to at once is answered as ever.
    await pressUntilFocused(env, ['ctrl+shift+space'], shownSpotlight, `${manager}: quick search, for a press read at once,`, kToolsMs);
  }
});
