// The quick-search window of the shipped program under a window manager (metacity, with its
// focus-stealing prevention), as a person's desktop has one, with another program's window in use
// when the shortcut is pressed: the query typed after the shortcut arrives whole in quick search
// and none of it in the other program, each press starting a new search, also over quick search
// still shown from before; and a program that does not answer the press (stopped, as a debugger
// stops it) leaves the desktop's keyboard to the other program.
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
  startProgramEnvironment,
  startWindowManager,
  stopChildren,
  waitFor,
  windowGeometry,
  windowsTitled,
  xdotool,
} from './harness.mjs';

const [programBinary, otherWindowBinary] = process.argv.slice(2);
if (!programBinary || !otherWindowBinary) {
  console.error('usage: node spotlight_focus_test.mjs <quillora> <x11_other_window>');
  process.exit(2);
}
bound('quick-search focus real-window test', 240);

const SPOTLIGHT = 'Quillora Spotlight';

let env;
let driver;
let session;
let program;
let other;

before(async () => {
  ({ env, driver } = await startProgramEnvironment('quillora-spotlight-focus-'));
  await startWindowManager(env);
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

// Clicks into the other program's window, as a person does before using it, until the window
// manager has given it the focus; whatever it was typed before is passed over.
async function useOtherProgram() {
  const { x, y } = await windowGeometry(env, String(Number(other.id)));
  await xdotool(env, ['mousemove', String(x + 20), String(y + 20), 'click', '1']);
  await waitFor('the other program to have the focus', async () => Number(await focused()) === Number(other.id));
  await other.typed();
}

// The shortcut, then `query` typed from 50 ms after it at 30 ms a key, as a person does; gives what
// arrived in quick search and in the other program once the whole query has arrived somewhere.
async function shortcutThenType(query) {
  await xdotool(env, ['key', 'ctrl+shift+space', 'sleep', '0.05', 'type', '--delay', '30', query]);
  let inOther = '';
  const inSpotlight = await waitFor(`"${query}" to arrive`, async () => {
    inOther += await other.typed();
    const value = (await shownSpotlight()) === undefined ? '' : await field();
    return value.length + inOther.length >= query.length ? value : null;
  });
  return { inSpotlight, inOther: inOther + (await other.typed()) };
}

test('with another program in use, the query typed after the shortcut arrives whole in quick search, each press a new search', async () => {
  for (const [round, shownBefore] of [[1, false], [2, true], [3, false]]) {
    if (!shownBefore && (await shownSpotlight()) !== undefined) {
      await driver.typeInto(session, 'input', KEY.escape);
      await waitFor('quick search to hide', async () => (await shownSpotlight()) === undefined);
    }
    // Quick search, when still shown, stays above the other program without the focus.
    await useOtherProgram();
    assert.equal((await shownSpotlight()) !== undefined, shownBefore, `round ${round}: quick search shown before the press`);
    const query = `cuenta ${round}`;
    const arrived = await shortcutThenType(query);
    assert.deepEqual(arrived, { inSpotlight: query, inOther: '' }, `round ${round}${shownBefore ? ', over quick search still shown' : ''}`);
    assert.equal(await focused(), String(Number(await shownSpotlight())), `round ${round}: quick search has the focus`);
  }
});

test('a program stopped before it answers the shortcut leaves the keyboard to the program in use', async () => {
  await useOtherProgram();
  process.kill(program.pid, 'SIGSTOP');
  try {
    await xdotool(env, ['key', 'ctrl+shift+space', 'sleep', '0.02', 'key', 'x']);
    const sent = Date.now();
    const typed = await waitFor('the key to reach the program in use', async () => (await other.typed()) || null, 5_000).catch(() => '');
    const after = Date.now() - sent;
    console.log(`# with the program stopped, a key 20 ms after the shortcut reached the program in use ${typed ? `within ${after} ms` : 'never'}`);
    assert.equal(typed, 'x');
    assert.ok(after < 1_000, `the key reached the program in use ${after} ms after it was typed`);
  } finally {
    process.kill(program.pid, 'SIGCONT');
  }
  // Running again, the program answers the press it was sent.
  await waitFor('quick search to show', shownSpotlight);
});
