// The shipped program's start-up and way out, in a real window under Xvfb: the hidden `spotlight`
// window and its global shortcut; the refusals of a start that cannot go on (a web-process extension
// or a name-lookup refusal that is missing or does not load, a home or data folder that cannot be
// made or used), each in a dialog that the session's signals end too; a home folder that does not
// exist; and the close of `main` and the end of the desktop session, which both lock an open vault
// into exactly one backup.
//
//   node startup_test.mjs <quillora> <x11_close_request> <x11_other_window>
//
// The second binary asks a window to close as a window manager would; the third reads the screen.
// Every wait is bounded, and the whole run is stopped after 450 seconds.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  bound,
  dialogTitled,
  isAlive,
  kPageBootMs,
  mainProgramWindow,
  openOtherWindow,
  runProgram as runProgramIn,
  saveGrabAsPng,
  screenshotFolder,
  stagedProgram,
  startupSteps,
  startProgramEnvironment,
  stopChildren,
  temporaryFolder,
  track,
  waitFor,
  windowGeometry,
  windowsTitled,
  xdotool,
} from './harness.mjs';

const [programBinary, closeRequestBinary, otherWindowBinary] = process.argv.slice(2);
if (!programBinary || !closeRequestBinary || !otherWindowBinary) {
  console.error('usage: node startup_test.mjs <quillora> <x11_close_request> <x11_other_window>');
  process.exit(2);
}
bound('start-up real-window test', 450);

const kShortcutLinePrefix = 'Quillora could not register Ctrl+Shift+Space as a global shortcut: ';
const kMasterPassword = 'correct horse battery staple';

let env;
let driver;
let dataHome;
const dataFolder = () => path.join(dataHome, 'com.quillora.desktop');

// Runs the program (or a copy of it) without the driver and collects what it writes to the error
// stream. With `asUser` ({uid, gid}; only root may ask) it runs as that user.
function runProgram(extraEnv = {}, binary = programBinary, { asUser } = {}) {
  return runProgramIn(binary, { ...env, ...extraEnv }, { asUser });
}

const programWindow = () => mainProgramWindow(env);

function backups() {
  const folder = path.join(dataFolder(), 'backups');
  return existsSync(folder) ? readdirSync(folder) : [];
}

async function openUnlockedProgram() {
  rmSync(dataFolder(), { recursive: true, force: true });
  const session = await driver.openSession(programBinary);
  const program = await programWindow();
  const created = await driver.invokeInPage(session, 'create_vault', { request: { masterPassword: kMasterPassword } });
  assert.equal(created.ok, true, JSON.stringify(created));
  const status = await driver.invokeInPage(session, 'get_vault_status');
  assert.equal(status.value?.state, 'unlocked', JSON.stringify(status));
  assert.deepEqual(backups(), []);
  return { session, ...program };
}

before(async () => {
  ({ env, dataHome, driver } = await startProgramEnvironment('quillora-startup-'));
});

after(() => {
  stopChildren();
});

describe('the spotlight window', () => {
  let session;
  let mainWindow;
  before(async () => {
    rmSync(dataFolder(), { recursive: true, force: true });
    session = await driver.openSession(programBinary);
    ({ window: mainWindow } = await programWindow());
  });
  after(async () => {
    await driver.closeSession(session);
  });

  // The launcher entry's StartupWMClass names the same class, so the desktop ties the window to it.
  test("main's WM_CLASS is the application identifier", async () => {
    const wmClass = await new Promise((resolve, reject) => {
      execFile('xprop', ['-id', mainWindow, 'WM_CLASS'], { env }, (error, stdout) => (error ? reject(error) : resolve(stdout)));
    });
    assert.equal(wmClass.trim(), 'WM_CLASS(STRING) = "com.quillora.desktop", "com.quillora.desktop"');
  });

  test('exists hidden; Ctrl+Shift+Space shows it centred and its page hears quillora://spotlight-open', async () => {
    const mainHandle = await driver.request('GET', `/session/${session}/window`);
    const handles = await driver.request('GET', `/session/${session}/window/handles`);
    assert.equal(handles.length, 2, JSON.stringify(handles));
    await driver.request('POST', `/session/${session}/window`, { handle: handles.find((h) => h !== mainHandle) });
    // Its page starts loading only once main has shown, which is when this test starts.
    const spotlightPage = 'quillora://localhost/index.html?window=spotlight';
    await waitFor("spotlight's page", async () => (await driver.request('GET', `/session/${session}/url`)) === spotlightPage);
    assert.deepEqual(await driver.inPage(session, 'return document.visibilityState;'), { ok: true, value: 'hidden' });
    assert.deepEqual(await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true }), []);

    const listening = await driver.inPage(
      session,
      `const bridge = window.__QUILLORA_BRIDGE__;
       window.__spotlightOpened = [];
       const handler = bridge.registerCallback((record) => window.__spotlightOpened.push(record));
       return bridge.invoke('plugin:event|listen',
         { event: 'quillora://spotlight-open', target: { kind: 'Any' }, handler });`,
    );
    assert.equal(listening.ok, true, JSON.stringify(listening));

    await xdotool(env, ['key', 'ctrl+shift+space']);
    const [spotlight] = await waitFor('the spotlight window to be shown', async () => {
      const ids = await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true });
      return ids.length > 0 ? ids : null;
    });
    const geometry = await xdotool(env, ['getwindowgeometry', spotlight]);
    // 680 by 420 in the middle of the 1280 by 800 screen.
    assert.match(geometry, /Position: 300,190 /);
    assert.match(geometry, /Geometry: 680x420/);

    const opened = await waitFor('the page to hear the event', async () => {
      const records = await driver.inPage(session, 'return window.__spotlightOpened;');
      return records.value?.length > 0 ? records.value : null;
    });
    assert.deepEqual(opened, [{ event: 'quillora://spotlight-open', id: listening.value, payload: null }]);
    assert.deepEqual(await driver.inPage(session, 'return document.visibilityState;'), { ok: true, value: 'visible' });
  });

  test('a second program finds the shortcut taken, says so in one line and runs on', async () => {
    const second = runProgram({ XDG_DATA_HOME: temporaryFolder('quillora-second-') });
    await waitFor('the second program to report the shortcut', async () => second.errors.includes(kShortcutLinePrefix));
    await waitFor('its main window', async () => (await windowsTitled(env, 'Quillora', { onlyVisible: true })).length > 1, kPageBootMs);
    assert.equal(second.exit, null, second.errors);
    const lines = second.errors.split('\n').filter((line) => line.startsWith(kShortcutLinePrefix));
    assert.equal(lines.length, 1, second.errors);
    assert.ok(lines[0].length > kShortcutLinePrefix.length, lines[0]);
    second.child.kill('SIGTERM');
    assert.deepEqual(await second.ended, { code: 0, signal: null }, second.errors);
  });
});

// Runs `check` on a traced program, which is ended afterwards whatever happened, so no window of
// it is left for the next test to find.
async function withTracedProgram(check) {
  const run = runProgram({ XDG_DATA_HOME: temporaryFolder('quillora-order-'), G_MESSAGES_DEBUG: 'quillora-startup' });
  let result;
  try {
    result = await check(run);
  } finally {
    run.child.kill('SIGTERM');
    await run.ended;
  }
  assert.deepEqual(run.exit, { code: 0, signal: null }, run.errors);
  return result;
}

describe('start-up order', () => {
  test("main's page loads alone, its window realized first; spotlight, made during setup, loads its page once main has shown", async () => {
    await withTracedProgram(async (run) => {
      await waitFor("spotlight's page to load", async () => startupSteps(run).includes('spotlight: page loaded'), kPageBootMs);
      const steps = startupSteps(run);
      const at = (step) => steps.indexOf(step);
      assert.ok(at('spotlight window made') >= 0, steps.join('\n'));
      assert.ok(at('spotlight window made') < at('setup done'), steps.join('\n'));
      assert.ok(at('setup done') < at('main window realized, main loop next'), steps.join('\n'));
      assert.ok(at('main window realized, main loop next') < at('main: page load started'), steps.join('\n'));
      assert.ok(at('main: window mapped') < at('spotlight: page load started'), steps.join('\n'));
    });
  });

  test('the shortcut pressed before main shows brings spotlight up with its page at once', async () => {
    // On a loaded machine main can show before the key is pressed, or the program, busy starting, can
    // get to the press only a second or more after it and let it go; such a start never reaches the
    // case, so another start is tried rather than a verdict given on the wrong order.
    for (let start = 1; ; start += 1) {
      const reached = await withTracedProgram((run) => pressTheShortcutBeforeMainShows(run));
      if (reached) return;
      assert.ok(start < 3, 'in three starts, main showed before the shortcut could be pressed or the press was reached late');
    }
  });

  async function pressTheShortcutBeforeMainShows(run) {
    await waitFor('the shortcut to be registered', async () => startupSteps(run).includes('global shortcut registered'));
    await xdotool(env, ['key', 'ctrl+shift+space']);
    if (startupSteps(run).includes('main: window mapped')) return false;
    const letGo = () => startupSteps(run).includes('spotlight: a press reached late let go');
    await waitFor(
      'the spotlight window to be shown',
      async () => letGo() || (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true })).length > 0,
    );
    if (letGo()) return false;
    await waitFor('both pages to be up', async () => {
      const steps = startupSteps(run);
      return steps.includes('spotlight: page loaded') && steps.includes('main: window mapped');
    }, kPageBootMs);
    // The program's own steps, in the order it took them: the engine reports a load as started and
    // X a window as mapped only later, and on a loaded machine after steps the program took since.
    const steps = startupSteps(run);
    const [spotlightShown, mainShown, asked] = ['spotlight: window shown', 'main: window shown', 'spotlight: page load asked'].map(
      (step) => steps.indexOf(step),
    );
    // main may still have shown before the program took the key (its page, or on a loaded machine
    // its reveal fallback, can come first): that start did not reach the case either.
    if (mainShown < spotlightShown) return false;
    assert.ok(spotlightShown >= 0 && asked > spotlightShown && asked < mainShown, steps.join('\n'));
    return true;
  }
});

// `text` as it is, inside a regular expression.
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A copy of the program in a folder of its own finds its web-process extension in that folder's
// lib/quillora/web-process-extension, and the library that keeps its processes from looking up host
// names in lib/quillora, as the installed program does. Started from the desktop's menu, the
// program's error stream goes nowhere a person looks: the refusal is shown in a dialog too, naming
// the file or folder and why, and the program ends once it is closed, or once the session ends
// (SIGTERM, SIGINT, SIGHUP) as a running program does. Each copy lies in a folder whose name holds a
// space, so that its processes preload the library through a link in a folder of its own, made
// under the runtime folder: nothing of it may be left behind, however the program ends.
describe("a start-up that cannot go on ends with exit code 101, saying why in a dialog too, and ends on the session's signals", () => {
  // Root reads and writes a file whatever its mode: a test run as root starts that program as the
  // user nobody.
  const otherUser = process.getuid() === 0 ? { uid: 65534, gid: 65534 } : undefined;
  // A home folder with `mode`, given to `owner` ({uid, gid}) when one is named.
  const homeFolder = (mode, owner) => () => {
    const home = path.join(temporaryFolder('quillora-home-'), 'home');
    mkdirSync(home);
    chmodSync(path.dirname(home), 0o755);
    if (owner) chownSync(home, owner.uid, owner.gid);
    chmodSync(home, mode);
    return home;
  };
  const aFile = () => {
    const file = path.join(temporaryFolder('quillora-home-'), 'a-file');
    writeFileSync(file, 'not a folder');
    chmodSync(path.dirname(file), 0o755);
    return file;
  };
  const dataFolderOf = (home) => `${home}/.local/share/com.quillora.desktop`;
  const cases = [
    { name: 'missing', extension: null, ends: 'close', says: () => /^error while running Quillora: its web-process extension, .* is missing: .*\/quillora-web-process\.so$/m },
    // The one refused once its web process has started, after the main loop has ended.
    ...['close', 'SIGTERM', 'SIGINT', 'SIGHUP'].map((ends) => ({
      name: 'not-loaded',
      extension: 'not a module',
      ends,
      says: () => /^Quillora stopped: its web process could not be protected from other programs \(its extension did not load there\)\.$/m,
    })),
    { name: 'no-name-lookup-refusal', refusal: false, ends: 'SIGTERM', says: () => /^error while running Quillora: its name-lookup refusal library, .* is missing: .*\/quillora-name-lookup-refusal\.so$/m },
    {
      name: 'empty-name-lookup-refusal',
      refusal: '',
      ends: 'SIGINT',
      says: () => /^error while running Quillora: its name-lookup refusal library, .*, cannot be loaded: .*\/quillora-name-lookup-refusal\.so: file too short$/m,
    },
    {
      name: 'unreadable-name-lookup-refusal',
      unreadable: true,
      asUser: otherUser,
      ends: 'SIGHUP',
      says: () => /^error while running Quillora: its name-lookup refusal library, .*, cannot be loaded: .*\/quillora-name-lookup-refusal\.so: cannot open shared object file: Permission denied$/m,
    },
    {
      name: 'home-folder-not-made',
      home: () => path.join(aFile(), 'home'),
      ends: 'close',
      says: (home) => new RegExp(`^error while running Quillora: its home folder can be neither found nor made: ${escaped(home)}: Not a directory$`, 'm'),
    },
    {
      name: 'home-unset',
      home: () => undefined,
      dataHome: () => undefined,
      ends: 'SIGTERM',
      says: () => /^error while running Quillora: its data folder cannot be found: neither XDG_DATA_HOME nor HOME names an absolute folder \(HOME is not set\)$/m,
    },
    {
      name: 'home-read-only',
      home: homeFolder(0o555, otherUser),
      dataHome: () => undefined,
      asUser: otherUser,
      ends: 'SIGINT',
      says: (home) => new RegExp(`^error while running Quillora: its data folder ${escaped(dataFolderOf(home))} cannot be made: ${escaped(home)}/\\.local: Permission denied$`, 'm'),
    },
    // Only root can give a folder to another user: run otherwise, the case is left out.
    ...(otherUser
      ? [{
          name: 'home-of-another-user',
          home: homeFolder(0o755),
          dataHome: () => undefined,
          asUser: otherUser,
          ends: 'SIGHUP',
          says: (home) => new RegExp(`^error while running Quillora: its data folder ${escaped(dataFolderOf(home))} cannot be made: ${escaped(home)}/\\.local: Permission denied$`, 'm'),
        }]
      : []),
    {
      name: 'home-a-file',
      home: aFile,
      dataHome: () => undefined,
      ends: 'close',
      says: (home) => new RegExp(`^error while running Quillora: its data folder ${escaped(dataFolderOf(home))} cannot be made: ${escaped(home)} is not a folder$`, 'm'),
    },
    {
      name: 'data-folder-not-made',
      dataHome: aFile,
      ends: 'SIGTERM',
      says: (home, dataHome) => new RegExp(`^error while running Quillora: its data folder ${escaped(dataHome)}/com\\.quillora\\.desktop cannot be made: ${escaped(dataHome)} is not a folder$`, 'm'),
    },
  ];
  for (const { name, extension, refusal = true, unreadable = false, asUser, home, dataHome, ends, says } of cases) {
    test(`${name}, ended by ${ends === 'close' ? 'its Close button' : ends}`, async () => {
      const staged = stagedProgram(programBinary, { extension, nameLookupRefusal: refusal, within: '/tmp', folderName: 'Mis programas' });
      // stagedProgram opens to everyone the folders it lays out; the temporary one around them too.
      chmodSync(path.dirname(path.dirname(path.dirname(staged.binary))), 0o755);
      if (unreadable) chmodSync(staged.nameLookupRefusal, 0o000);
      const runtime = temporaryFolder('quillora-runtime-');
      if (asUser) chownSync(runtime, asUser.uid, asUser.gid);
      // Unset where the case gives undefined.
      const homePath = home?.();
      const dataHomePath = dataHome ? dataHome() : temporaryFolder('quillora-data-');
      const extraEnv = { XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: dataHomePath, ...(home ? { HOME: homePath } : {}) };
      const run = runProgram(extraEnv, staged.binary, { asUser });
      try {
        const refusal = says(homePath, dataHomePath);
        await waitFor('the refusal on the error stream', () => refusal.test(run.errors) || run.exit !== null, 30_000);
        assert.match(run.errors, refusal);
        const dialog = await dialogTitled(env, 'Quillora', 30_000);
        await saveWindow(dialog, `real-window-startup-refusal-${name}.png`);
        assert.equal(run.exit, null, 'the program waits for the dialog');
        if (ends === 'close') {
          track(spawn(closeRequestBinary, [dialog], { env, stdio: 'inherit' }));
        } else {
          run.child.kill(ends);
        }
        assert.deepEqual(await waitFor('the program to end', () => run.exit, 30_000), { code: 101, signal: null }, run.errors);
        assert.deepEqual(readdirSync(runtime).filter((entry) => entry.startsWith('quillora-preload-')), [], 'a link folder was left behind');
      } finally {
        if (run.exit === null) run.child.kill('SIGKILL');
      }
    });
  }
});

// Some service accounts and containers name a home folder that does not exist. Nothing but the
// program's start makes it here: the data folder lies elsewhere.
test('a home folder that does not exist is made, private, and the program starts', async () => {
  const home = path.join(temporaryFolder('quillora-home-'), 'gone', 'home');
  const run = runProgram({ HOME: home, XDG_DATA_HOME: temporaryFolder('quillora-data-') });
  try {
    await waitFor(
      'its main window',
      async () => run.exit !== null || (await windowsTitled(env, 'Quillora', { onlyVisible: true })).length > 0,
      kPageBootMs,
    );
    assert.equal(run.exit, null, run.errors);
    assert.equal(statSync(home).mode & 0o777, 0o700);
  } finally {
    if (run.exit === null) run.child.kill('SIGTERM');
  }
  assert.deepEqual(await run.ended, { code: 0, signal: null }, run.errors);
});

// Saves what the screen shows of `window` as a PNG image, for a person to look at.
async function saveWindow(window, file) {
  const { x, y, width, height } = await windowGeometry(env, window);
  // One pixel in the screen's corner, away from the window: only its reading of the screen is used.
  const reader = await openOtherWindow(otherWindowBinary, env, '000000', { x: 0, y: 0, width: 1, height: 1 });
  try {
    saveGrabAsPng(path.join(screenshotFolder(programBinary), file), await reader.grab(x, y, width, height));
  } finally {
    reader.close();
  }
}

describe('the way out', () => {
  test('closing main while the vault is open writes exactly one backup and ends the program', async () => {
    const { session, window, pid } = await openUnlockedProgram();
    try {
      const closeRequest = track(spawn(closeRequestBinary, [window], { env, stdio: 'inherit' }));
      await new Promise((resolve) => closeRequest.on('exit', resolve));
      await waitFor('the program to end', async () => !isAlive(pid), 20_000);
      assert.equal(backups().length, 1, JSON.stringify(backups()));
    } finally {
      await driver.closeSession(session);
    }
  });

  test('SIGTERM takes the same way out', async () => {
    const { session, pid } = await openUnlockedProgram();
    try {
      process.kill(pid, 'SIGTERM');
      await waitFor('the program to end', async () => !isAlive(pid), 20_000);
      assert.equal(backups().length, 1, JSON.stringify(backups()));
    } finally {
      await driver.closeSession(session);
    }
  });

  test('a locked vault is not backed up again on the way out', async () => {
    const { session, pid } = await openUnlockedProgram();
    try {
      const locked = await driver.invokeInPage(session, 'lock_vault');
      assert.deepEqual(locked, { ok: true, value: { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null } });
      process.kill(pid, 'SIGHUP');
      await waitFor('the program to end', async () => !isAlive(pid), 20_000);
      assert.equal(backups().length, 1, JSON.stringify(backups()));
    } finally {
      await driver.closeSession(session);
    }
  });
});
