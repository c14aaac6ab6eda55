// The shipped program started as a desktop's launcher starts its entry, under a window manager that
// weighs a new window's focus by the time of the person's action (metacity): the person clicks the
// entry, then clicks into another program and types on there while the program loads. The launcher
// honours the entry: with startup notification, it announces the launch on the display and gives the
// program a startup id carrying the time of the click. Every key the person types, before and after
// the program's window shows, stays in the other program, and the program ends the launch's
// feedback: a start that opens its main window, one refused in a dialog, and one whose setup fails
// (the real-window harness, made to fail) before any window shows.
//
//   node launch_focus_test.mjs <quillora> <x11_other_window> <desktop entry> <quillora_real_window_harness>
//
// Every wait is bounded, and the whole run is stopped after 200 seconds.

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  dialogTitled,
  kPageBootMs,
  openOtherWindow,
  runProgram,
  startWindowManager,
  startXvfb,
  stopChildren,
  temporaryFolder,
  waitFor,
  windowGeometry,
  windowsTitled,
  withoutLeakCheck,
  xdotool,
} from './harness.mjs';

const [programBinary, otherWindowBinary, desktopEntry, harnessBinary] = process.argv.slice(2);
if (!programBinary || !otherWindowBinary || !desktopEntry || !harnessBinary) {
  console.error('usage: node launch_focus_test.mjs <quillora> <x11_other_window> <desktop entry> <quillora_real_window_harness>');
  process.exit(2);
}
bound('launch focus real-window test', 200);

const entryAsksStartupNotification = /^StartupNotify=true$/m.test(readFileSync(desktopEntry, 'utf8'));

let env;
let other;
let launches = 0;

before(async () => {
  const display = await startXvfb();
  env = withoutLeakCheck({
    ...process.env,
    DISPLAY: display,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    XDG_DATA_HOME: temporaryFolder('quillora-launch-focus-'),
  });
  delete env.DESKTOP_STARTUP_ID;
  await startWindowManager(env);
  // In the screen's corner, clear of where the program's windows show.
  other = await openOtherWindow(otherWindowBinary, env, '336699', { x: 0, y: 0, width: 240, height: 160 });
});

after(() => {
  other?.close();
  stopChildren();
});

const focused = async () => Number((await xdotool(env, ['getwindowfocus'])).trim());

// Starts `binary` with `args` and `extraEnv` as a launcher starts the entry's program, for a click on
// the entry made now: with startup notification when the entry asks for it, without otherwise. Gives
// the run and the startup id (null without).
async function launch(binary, { args = [], extraEnv = {} } = {}) {
  const clickedAt = await other.serverTime();
  let id = null;
  if (entryAsksStartupNotification) {
    id = `quillora-test-launcher-${process.pid}-${++launches}_TIME${clickedAt}`;
    await other.launch(id, clickedAt);
  }
  const run = runProgram(binary, { ...env, ...extraEnv, ...(id === null ? {} : { DESKTOP_STARTUP_ID: id }) }, { args });
  return { run, id };
}

// The person clicks into the other program and types on there until `shown()` gives something (or
// the program has ended), then types a last line with an Enter; gives what they typed.
async function typeOnUntil(shown, run) {
  const { x, y } = await windowGeometry(env, String(Number(other.id)));
  await xdotool(env, ['mousemove', String(x + 20), String(y + 20), 'click', '1']);
  await waitFor('the other program to have the focus', async () => (await focused()) === Number(other.id));
  await other.typed();
  let typed = '';
  const deadline = Date.now() + kPageBootMs;
  while (run.exit === null && !(await shown())) {
    if (Date.now() > deadline) throw new Error('the start showed nothing in time');
    await xdotool(env, ['type', '--delay', '30', 'sigo ']);
    typed += 'sigo ';
  }
  await xdotool(env, ['type', '--delay', '30', 'fin']);
  await xdotool(env, ['key', 'Return']);
  return `${typed}fin\r`;
}

// Whether the startup-notification messages heard include the end of the launch of `id`.
async function feedbackEnded(id, heard) {
  heard.push(...(await other.startupMessages()));
  return heard.some((message) => /^remove: /.test(message) && new RegExp(`\\bID="?${id}"?(\\s|$)`).test(message));
}

test('started from its entry while the person types in another program, the program leaves every key there and ends the launch feedback', async () => {
  const unusableDataHome = path.join(temporaryFolder('quillora-launch-refused-'), 'a-file');
  writeFileSync(unusableDataHome, '');
  const starts = [
    {
      what: 'a start that opens its main window',
      binary: programBinary,
      shown: async () => (await windowsTitled(env, 'Quillora', { onlyVisible: true })).length > 0,
    },
    {
      what: 'a start refused in a dialog (its data folder cannot be made)',
      binary: programBinary,
      extraEnv: { XDG_DATA_HOME: unusableDataHome },
      shown: () => dialogTitled(env, 'Quillora', 0).catch(() => null),
    },
    {
      what: 'a start whose setup fails before any window shows',
      binary: harnessBinary,
      args: ['--failing-setup'],
      shown: async () => false,
    },
  ];
  for (const start of starts) {
    const { run, id } = await launch(start.binary, start);
    const typed = await typeOnUntil(start.shown, run);
    let inOther = '';
    await waitFor('every key to reach the other program', async () => (inOther += await other.typed()).length >= typed.length, 5_000).catch(
      () => undefined,
    );
    const heard = [];
    const ended = id !== null && (await waitFor('the launch feedback to end', () => feedbackEnded(id, heard), 10_000).catch(() => false));
    assert.deepEqual(
      { startupNotification: id !== null, inOther, focused: await focused(), feedbackEnded: ended },
      { startupNotification: true, inOther: typed, focused: Number(other.id), feedbackEnded: true },
      `${start.what}: ${run.errors}\nstartup notification heard: ${JSON.stringify(heard)}`,
    );
    if (run.exit === null) run.child.kill('SIGTERM');
    await run.ended;
  }
});
