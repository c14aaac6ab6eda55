// A web process that ends while the vault is open ends the session, in the shipped program in a
// real window under Xvfb: killed, the vault is locked at once as the lock command locks it (its
// backup appears in the data folder), and both pages are loaded again in one new web process, so
// the sign-in screen shows, unlocking works again, and the quick-search window answers as locked. A
// replacement killed as soon as it appears is a crash like the first; the third end within a minute
// ends the program, saying why in a dialog. The quick-search window goes from the screen with its
// process, before the lock. The new process must say again that it is protected: one that does not
// ends the program.
//
//   node web_process_end_test.mjs <quillora> <x11_other_window> <x11_close_request> <command_driver>
//
// WebKitWebDriver gives up its session when the page it drives goes with its process, so after the
// kill the program is read from outside only: the data folder, its processes, and the screen, whose
// pixels are compared with those the same screens showed before. A window of another program takes
// the focus, so no caret blinks in what is compared. Every wait is bounded, and the whole run is
// stopped after 720 seconds.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  dialogTitled,
  startDriver,
  isAlive,
  kPageBootMs,
  mainProgramWindow,
  openOtherWindow,
  runCommandDriver,
  sameGrab,
  saveGrabAsPng,
  screenshotFolder,
  showQuickSearch,
  stagedProgram,
  startProgramEnvironment,
  stopChildren,
  temporaryFolder,
  track,
  waitFor,
  webProcesses,
  windowGeometry,
  windowsTitled,
  xdotool,
} from './harness.mjs';

const [programBinary, otherWindowBinary, closeRequestBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !otherWindowBinary || !closeRequestBinary || !commandDriverBinary) {
  console.error('usage: node web_process_end_test.mjs <quillora> <x11_other_window> <x11_close_request> <command_driver>');
  process.exit(2);
}
bound('web-process end real-window test', 720);

const screenshotDir = screenshotFolder(programBinary);
const MASTER_PASSWORD = 'correct horse battery staple';
const SPOTLIGHT = 'Quillora Spotlight';
const LOCKED_SPOTLIGHT = 'Desbloquea Quillora para usar la búsqueda rápida.';
// How long an unlock may take to show the workspace: a key derivation and the page's answer, under
// a second on a quiet machine, several times that on a loaded one; one that never ends is the
// fault.
const kUnlockMs = 60_000;
// How long the test waits for what a lock does (its backup; the program's end, when the lock came
// with the close): one that never comes is the fault.
const kLockSignMs = 30_000;

let env;
let driver;
let dataFolder;

before(async () => {
  let dataHome;
  ({ env, dataHome, driver } = await startProgramEnvironment('quillora-web-process-end-'));
  dataFolder = path.join(dataHome, 'com.quillora.desktop');
  const [created] = await runCommandDriver(commandDriverBinary, dataFolder, [
    { command: 'create_vault', args: { request: { masterPassword: MASTER_PASSWORD } } },
  ]);
  assert.ok(created.ok?.session, JSON.stringify(created));
});

after(() => {
  stopChildren();
});

function backups(folder = dataFolder) {
  const backupFolder = path.join(folder, 'backups');
  return existsSync(backupFolder) ? readdirSync(backupFolder) : [];
}

// The program's web process once it is another than each of `ended`.
const nextWebProcess = (pid, ended) =>
  waitFor('a new web process', async () => webProcesses(pid).find((found) => !ended.includes(found)) ?? null, kPageBootMs);

// Where the sign-in form and the workspace's side bar are, in a main window at `main`.
const screenArea = (main) => ({ x: main.x + 128, y: main.y + 96, width: 512, height: 400 });
const MAIN_SCREENS_LEVELS = 16;

// Whether the screen over `area` shows `reference` now, read through `other`, a window that takes
// the focus first, so that no caret or focus ring of the program's is drawn. A few levels of a
// colour are let pass: the main window shows WebKit's own drawing of the page, which is not the
// same to the level from one web process to the next (an edge smoothed a level apart; the logo, a
// 512-pixel picture drawn at 24, seen up to 9 levels apart in a few of its pixels), while every
// other screen differs from the one awaited by far more, in thousands of pixels.
async function showsNow(other, reference, { x, y, width, height }) {
  await other.focus();
  return sameGrab(await other.grab(x, y, width, height), reference, { levels: MAIN_SCREENS_LEVELS });
}

// The sign-in screen and the empty workspace of a vault made as startOwnProgram makes it, over the
// area of screenArea, as a program started through the driver shows them once its page holds each
// screen's text: the programs started directly have no driver to ask, so their screens are compared
// with these. Made once, by a program of their own. The screen settles a while after the text shows
// (an icon drawn, a field focused, a layout made again as answers arrive, half a second or more
// later): each reference is the screen once it has held still for 1.5 s.
let referenceScreens;
async function knownScreens() {
  if (referenceScreens) return referenceScreens;
  const dataHome = temporaryFolder('quillora-reference-screens-');
  const [created] = await runCommandDriver(commandDriverBinary, path.join(dataHome, 'com.quillora.desktop'), [
    { command: 'create_vault', args: { request: { masterPassword: MASTER_PASSWORD } } },
  ]);
  assert.ok(created.ok?.session, JSON.stringify(created));
  const ownDriver = await startDriver({ ...env, XDG_DATA_HOME: dataHome });
  const session = await ownDriver.openSession(programBinary);
  const other = await openOtherWindow(otherWindowBinary, env, '000000', { x: 0, y: 0, width: 1, height: 1 });
  let program;
  try {
    program = await mainProgramWindow(env);
    const area = screenArea(await windowGeometry(env, program.window));
    const settled = async () => {
      await other.focus();
      return other.grabStill(area.x, area.y, area.width, area.height, { heldMs: 1_500 });
    };
    await ownDriver.waitForText(session, 'Desbloquea tu bóveda');
    const signIn = await settled();
    await ownDriver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await ownDriver.click(session, 'form button[type=submit]');
    await ownDriver.waitForText(session, 'Tu bóveda está vacía.', kUnlockMs);
    referenceScreens = { signIn, workspace: await settled() };
    return referenceScreens;
  } finally {
    other.close();
    await ownDriver.closeSession(session);
    if (program && isAlive(program.pid)) process.kill(program.pid, 'SIGKILL');
    await waitFor('the reference program\'s window to go', async () => (await windowsTitled(env, 'Quillora')).length === 0);
  }
}

// The program started directly on a data folder of its own that holds a vault, so that its exit
// code and error stream are seen; its main window shown, and its sign-in screen on it (compared
// through `other`, a window that holds the focus, over `area`). `end` closes that window, and the
// program if it still runs.
async function startOwnProgram(prefix) {
  const { signIn } = await knownScreens();
  const dataHome = temporaryFolder(prefix);
  const folder = path.join(dataHome, 'com.quillora.desktop');
  const [created] = await runCommandDriver(commandDriverBinary, folder, [
    { command: 'create_vault', args: { request: { masterPassword: MASTER_PASSWORD } } },
  ]);
  assert.ok(created.ok?.session, JSON.stringify(created));
  const child = track(spawn(programBinary, [], { env: { ...env, XDG_DATA_HOME: dataHome }, stdio: ['ignore', 'ignore', 'pipe'] }));
  let errors = '';
  child.stderr.on('data', (chunk) => {
    errors += chunk;
  });
  const exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const state = () => `the program ${child.exitCode === null && child.signalCode === null ? 'runs' : `ended (${child.exitCode ?? child.signalCode})`}; its error stream:\n${errors}`;
  const [window] = await waitFor('its main window', async () => {
    const found = await windowsTitled(env, 'Quillora', { onlyVisible: true });
    return found.length > 0 ? found : null;
  }, kPageBootMs).catch((error) => {
    throw new Error(`${error.message}; ${state()}`);
  });
  const other = await openOtherWindow(otherWindowBinary, env, '000000', { x: 0, y: 0, width: 1, height: 1 });
  const area = screenArea(await windowGeometry(env, window));
  const end = () => {
    other.close();
    if (child.exitCode === null) child.kill('SIGKILL');
  };
  // The window shows once the page has booted; the sign-in form comes once it has the vault's
  // state.
  await waitFor('the sign-in screen', () => showsNow(other, signIn, area), kPageBootMs).catch(async (error) => {
    save(await other.grab(area.x, area.y, area.width, area.height), `${prefix}not-the-sign-in-screen`);
    end();
    throw new Error(`${error.message}; ${state()}`);
  });
  return { child, window, folder, exit, errors: () => errors, other, area, end };
}

// Types the master password into the field the sign-in screen focused, as a person types, and waits
// for the sign that the vault is open: the empty workspace on the screen. Typing alone already
// changes the screen (the field fills with dots), so nothing short of the workspace itself shows
// that the unlock has finished.
async function unlockByHand({ other, window, area }) {
  const { workspace } = await knownScreens();
  await xdotool(env, ['windowfocus', window, 'type', '--delay', '20', MASTER_PASSWORD]);
  await xdotool(env, ['windowfocus', window, 'key', 'Return']);
  await waitFor('the workspace', () => showsNow(other, workspace, area), kUnlockMs).catch(async (error) => {
    save(await other.grab(area.x, area.y, area.width, area.height), 'not-the-workspace');
    throw error;
  });
}

const save = (grab, name) => saveGrabAsPng(path.join(screenshotDir, `real-window-web-process-end-${name}.png`), grab);

test('killed while the vault is open, the web process takes the session with it and the sign-in screen comes back', async () => {
  const session = await driver.openSession(programBinary);
  // One pixel in the screen's corner: it takes the focus, and with it every caret, from the program.
  const other = await openOtherWindow(otherWindowBinary, env, '000000', { x: 0, y: 0, width: 1, height: 1 });
  let program;
  try {
    program = await mainProgramWindow(env);
    const mainArea = screenArea(await windowGeometry(env, program.window));
    // A reference is what the screen settles on: a page that has just shown its text may still
    // draw its icon, focus a field or lay itself out again once its answers arrive, half a second
    // or more later, and a reference caught before that never comes back.
    const grab = async ({ x, y, width, height }) => {
      await other.focus();
      return other.grabStill(x, y, width, height, { heldMs: 1_500 });
    };
    // One grab, so the moment the screen shows `reference` is not missed. The other window takes
    // the focus first each time: a reloaded page's window, shown again, may have taken it
    // meanwhile, and the focused field's ring and caret would then never match.
    const shows = (reference, area) => showsNow(other, reference, area);
    const shownSpotlight = async () => (await windowsTitled(env, SPOTLIGHT, { onlyVisible: true }))[0];
    const openSpotlight = async () => {
      await xdotool(env, ['key', 'ctrl+shift+space']);
      return windowGeometry(env, await waitFor('the quick-search window', shownSpotlight));
    };
    const hideSpotlight = async () => {
      await xdotool(env, ['windowfocus', await shownSpotlight(), 'key', 'Escape']);
      await waitFor('the quick-search window to hide', async () => (await shownSpotlight()) === undefined);
    };

    // What the program shows before: its sign-in screen, the quick-search window locked, and once
    // unlocked, the empty workspace.
    await driver.waitForText(session, 'Desbloquea tu bóveda');
    const signIn = await grab(mainArea);
    save(signIn, '1-sign-in');
    const mainHandle = await driver.request('GET', `/session/${session}/window`);
    const handles = await waitFor('the quick-search window\'s page', async () => {
      const all = await driver.request('GET', `/session/${session}/window/handles`);
      return all.length === 2 ? all : null;
    });
    // Its page loads once `main` has shown; on a loaded machine the shortcut would otherwise wait for
    // that load as well as for the window.
    await driver.request('POST', `/session/${session}/window`, { handle: handles.find((h) => h !== mainHandle) });
    await waitFor('the quick-search page to load', async () =>
      (await driver.inPage(session, 'return window.__QUILLORA_BRIDGE__?.windowLabel ?? null;').catch(() => null))?.value === 'spotlight');
    const spotlightArea = await openSpotlight();
    await driver.waitForText(session, LOCKED_SPOTLIGHT);
    const lockedSpotlight = await grab(spotlightArea);
    await hideSpotlight();
    await driver.request('POST', `/session/${session}/window`, { handle: mainHandle });
    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'Tu bóveda está vacía.', kUnlockMs);
    const workspace = await grab(mainArea);
    save(workspace, '2-unlocked');
    assert.deepEqual(backups(), []);

    const [killed] = webProcesses(program.pid);
    assert.ok(killed, 'no web process found');
    const killedAt = Date.now();
    process.kill(killed, 'SIGKILL');

    // The lock's backup is the sign that the session has ended. How soon it comes is the program's
    // figure (bench/program_figures.mjs --locks): a twentieth of a second on a quiet machine, a
    // tenth with every processor busy with other work. Only a lock that never comes fails here.
    await waitFor('the lock\'s backup', async () => backups().length === 1, kLockSignMs);
    const locked = Date.now() - killedAt;
    // A new web process takes a second or more to start, and the page as long again to boot and ask
    // for the vault's state; on a machine shared with other work, several times that.
    await waitFor('the sign-in screen', () => shows(signIn, mainArea), kPageBootMs).catch(async (error) => {
      save(await grab(mainArea), '3-after-the-kill-not-the-sign-in-screen');
      throw error;
    });
    const signInAgain = Date.now() - killedAt;
    console.log(`# from the kill: the session ended after ${locked} ms, the sign-in screen showed after ${signInAgain} ms`);
    save(await grab(mainArea), '3-after-the-kill');

    // Both pages came back in one new web process, and each reaches the back end through it.
    const now = webProcesses(program.pid);
    assert.equal(now.length, 1, `web processes ${JSON.stringify(now)}`);
    assert.notEqual(now[0], killed);
    await openSpotlight();
    // Its page loads as the window shows.
    await waitFor('the quick-search window to answer as locked', () => shows(lockedSpotlight, spotlightArea), kPageBootMs);
    await hideSpotlight();

    // Typed as a person types, into the field the sign-in screen focused.
    await xdotool(env, ['windowfocus', program.window, 'type', '--delay', '20', MASTER_PASSWORD]);
    await xdotool(env, ['windowfocus', program.window, 'key', 'Return']);
    await waitFor('the workspace', () => shows(workspace, mainArea), kUnlockMs);

    // The session is open again: closing the window locks it into a second backup, which holds what
    // the first does, so that one of the two copies of that content stays. The backups' folder shows
    // the write and the removal.
    const folderChanged = () => statSync(path.join(dataFolder, 'backups'), { bigint: true }).mtimeNs;
    const before = folderChanged();
    track(spawn(closeRequestBinary, [program.window], { env, stdio: 'inherit' }));
    await waitFor('the program to end', async () => !isAlive(program.pid), kLockSignMs);
    assert.equal(backups().length, 1, JSON.stringify(backups()));
    assert.notEqual(folderChanged(), before, 'the close wrote a backup');
  } finally {
    other.close();
    await driver.closeSession(session);
    // Gone already unless a step failed: then its window, on the same display, would be taken for
    // the next test's.
    if (program && isAlive(program.pid)) process.kill(program.pid, 'SIGKILL');
  }
});

// The process that replaces a killed one is as unprotected as one at start-up when the extension no
// longer loads (here its file is spoilt after start): the earlier process's word does not count for
// it, so the program stops, saying why on its error stream and in a dialog, instead of serving it.
test('a new web process that does not say it is protected ends the program, saying why', async () => {
  // A copy of the program with a copy of everything it loads from beside it, as installed.
  const { binary: copy } = stagedProgram(programBinary, { extension: undefined });
  const tree = path.dirname(path.dirname(copy));
  const extension = path.join(tree, 'lib', 'quillora', 'web-process-extension', 'quillora-web-process.so');

  const child = track(spawn(copy, [], { env: { ...env, XDG_DATA_HOME: temporaryFolder('quillora-unprotected-data-') }, stdio: ['ignore', 'ignore', 'pipe'] }));
  let errors = '';
  child.stderr.on('data', (chunk) => {
    errors += chunk;
  });
  const exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  await waitFor('its main window', async () => (await windowsTitled(env, 'Quillora', { onlyVisible: true })).length > 0, kPageBootMs);
  const [first] = await waitFor('its web process', async () => {
    const found = webProcesses(child.pid);
    return found.length > 0 ? found : null;
  });
  writeFileSync(extension, 'not a module');
  process.kill(first, 'SIGKILL');

  await waitFor('the refusal on the error stream', () => /^Quillora stopped: its web process could not be protected/m.test(errors), kPageBootMs).catch(
    (error) => {
      throw new Error(`${error.message}; web processes now ${JSON.stringify(webProcesses(child.pid))}; the program's error stream:\n${errors}`);
    },
  );
  const dialog = await dialogTitled(env, 'Quillora', 30_000);
  track(spawn(closeRequestBinary, [dialog], { env, stdio: 'inherit' }));
  assert.deepEqual(await exit, { code: 101, signal: null }, errors);
});

test('a web process killed again as soon as it comes back is a crash too: the page returns and unlocking works', async () => {
  const program = await startOwnProgram('quillora-two-kills-');
  try {
    const first = await nextWebProcess(program.child.pid, []);
    process.kill(first, 'SIGKILL');
    const second = await nextWebProcess(program.child.pid, [first]);
    process.kill(second, 'SIGKILL');

    const { signIn } = await knownScreens();
    await waitFor('the sign-in screen', () => showsNow(program.other, signIn, program.area), kPageBootMs).catch((error) => {
      throw new Error(`${error.message}; the program's error stream:\n${program.errors()}`);
    });
    assert.equal(program.child.exitCode, null, program.errors());
    await unlockByHand(program);
    track(spawn(closeRequestBinary, [program.window], { env, stdio: 'inherit' }));
    assert.deepEqual(await program.exit, { code: 0, signal: null }, program.errors());
    assert.equal(backups(program.folder).length, 1, 'the vault was open when the window closed');
  } finally {
    program.end();
  }
});

test('a web process that keeps ending ends the program after the third time within a minute, the vault locked, saying why', async () => {
  const program = await startOwnProgram('quillora-kill-loop-');
  try {
    await unlockByHand(program);

    const ended = [];
    for (let kill = 1; kill <= 3; kill += 1) {
      const next = await nextWebProcess(program.child.pid, ended);
      process.kill(next, 'SIGKILL');
      ended.push(next);
      if (kill === 1) await waitFor('the lock\'s backup', async () => backups(program.folder).length === 1, kLockSignMs);
    }
    await waitFor('the reason on the error stream', () => /^Quillora stopped: the process that shows its windows kept stopping/m.test(program.errors()), kLockSignMs);
    const dialog = await dialogTitled(env, 'Quillora', 30_000);
    const shown = await windowGeometry(env, dialog);
    save(await program.other.grab(shown.x, shown.y, shown.width, shown.height), '6-kept-stopping');
    // No page came back after the third end: nothing runs that could open the vault again.
    assert.deepEqual(webProcesses(program.child.pid), []);
    assert.deepEqual(backups(program.folder).length, 1, 'locked once, at the first end');
    track(spawn(closeRequestBinary, [dialog], { env, stdio: 'inherit' }));
    assert.deepEqual(await program.exit, { code: 101, signal: null }, program.errors());
  } finally {
    program.end();
  }
});

test('the quick-search window leaves the screen with every row it showed when its web process ends, before the pages come back', async () => {
  const dataHome = temporaryFolder('quillora-spotlight-end-');
  const rowsDriver = await startDriver({ ...env, XDG_DATA_HOME: dataHome });
  const credential = (n) => ({
    command: 'create_credential',
    args: { request: { type: 'web', name: `Cuenta ${n}`, url: 'https://example.com', username: `usuario${n}@example.com`,
      password: `Clave-${n}-de-prueba!`, description: '', folderId: null, favorite: false } },
  });
  const answers = await runCommandDriver(commandDriverBinary, path.join(dataHome, 'com.quillora.desktop'), [
    { command: 'create_vault', args: { request: { masterPassword: MASTER_PASSWORD } } },
    ...[1, 2, 3, 4, 5].map(credential),
  ]);
  assert.ok(answers.every((answer) => answer.ok !== undefined), JSON.stringify(answers));
  const session = await rowsDriver.openSession(programBinary);
  let behind;
  let program;
  try {
    program = await mainProgramWindow(env);
    const unlocked = await rowsDriver.invokeInPage(session, 'unlock_vault', { request: { masterPassword: MASTER_PASSWORD } });
    assert.equal(unlocked.ok, true, JSON.stringify(unlocked));
    // A plain window over the whole screen, above main and below the quick-search window.
    behind = await openOtherWindow(otherWindowBinary, env, 'ff00ff', { x: 0, y: 0, width: 1280, height: 800 });
    const shown = await showQuickSearch(env, rowsDriver, session);
    await waitFor('its five rows', async () =>
      (await rowsDriver.inPage(session, "return document.querySelectorAll('section button').length;")).value === 5);
    const area = await windowGeometry(env, shown);
    const before = await behind.grabStill(area.x, area.y, area.width, area.height);
    assert.ok(before.pixels.some((pixel) => pixel !== 'ff00ff'), 'the rows are on the screen');
    save(before, '4-quick-search-before-the-end');

    // The program hides the window as it hears of the end, before it locks the vault, and loads the
    // pages again in a new process only once the lock is done; the picture the window kept stays up
    // until the page is back unless the window goes. So a window still on the screen when the new
    // process starts is one the end did not take, however loaded the machine. Until then a line
    // across the window's rows is read again and again, for the figure: when the window left it.
    const [killed] = webProcesses(program.pid);
    const killedAt = Date.now();
    process.kill(killed, 'SIGKILL');
    let goneAfter = null;
    await waitFor('a new web process', async () => {
      if (goneAfter === null) {
        const line = await behind.grab(area.x, area.y + Math.floor(area.height / 3), area.width, 1);
        if (line.pixels.every((pixel) => pixel === 'ff00ff')) goneAfter = Date.now() - killedAt;
      }
      return webProcesses(program.pid).some((pid) => pid !== killed);
    }, kPageBootMs);
    const startedAfter = Date.now() - killedAt;
    const after = await behind.grab(area.x, area.y, area.width, area.height);
    save(after, '5-quick-search-as-a-new-web-process-starts');
    console.log(`# from the kill: the quick-search window had left the screen after ${goneAfter ?? 'no'} ms, a new web process started after ${startedAfter} ms`);
    const left = after.pixels.filter((pixel) => pixel !== 'ff00ff').length;
    assert.equal(left, 0, `${left} pixels of the quick-search window still on the screen as the new web process started`);
    assert.deepEqual(await windowsTitled(env, SPOTLIGHT, { onlyVisible: true }), []);
  } finally {
    behind?.close();
    await rowsDriver.closeSession(session);
    if (program && isAlive(program.pid)) process.kill(program.pid, 'SIGKILL');
  }
});
