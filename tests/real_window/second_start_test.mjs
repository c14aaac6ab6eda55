// One running program per data folder, in the shipped program under Xvfb with a window manager that
// weighs each focus request by its time (metacity, as a desktop's would): a second start on the
// folder of a running program brings that program's main window to the front (shown again from
// minimized, raised, focused) and ends with status 0 before it opens a display or starts a web
// process, for a launch with a startup-notification id and for one without, and whatever another
// program made of the running program's socket (removed it, or put a file, a link or a folder in
// its place); a start while another program holds the folder on its way out waits for it, then
// opens normally; one that heard a program on its way out, while another start took the folder,
// ends with 0 once that one runs; a start while a program shows the refusal it ended with opens
// normally; a start refused by a stopped program says how to end it, and doing just that ends it;
// and the close of a program whose import is deriving the heaviest key a file may ask
// for ends it at once, its vault backed up as at every close.
//
//   node second_start_test.mjs <quillora> <x11_close_request> <x11_other_window> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 300 seconds.

import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { execFile, spawn } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  answerFileDialog,
  bound,
  dialogTitled,
  isAlive,
  kPageBootMs,
  mainProgramWindow,
  openCommandDriver,
  openOtherWindow,
  runProgram,
  startDriver,
  startWindowManager,
  startupSteps,
  startXvfb,
  statusField,
  stagedProgram,
  stopChildren,
  temporaryFolder,
  track,
  waitFor,
  webProcesses,
  windowsTitled,
  withoutLeakCheck,
  xdotool,
  xprop,
} from './harness.mjs';

const [programBinary, closeRequestBinary, otherWindowBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !closeRequestBinary || !otherWindowBinary || !commandDriverBinary) {
  console.error('usage: node second_start_test.mjs <quillora> <x11_close_request> <x11_other_window> <command_driver>');
  process.exit(2);
}
bound('second-start real-window test', 300);

const kMasterPassword = 'correct horse battery staple';
const kExportPassword = 'a transfer file password';
// A second start ends in about half a second, nearly all of it the loading of the program's
// libraries before its first line runs; much longer would be a start that waited for something.
const kSecondStartEndsWithinMs = 10_000;

let env;
let dataHome;
const dataFolder = () => path.join(dataHome, 'com.quillora.desktop');

before(async () => {
  const display = await startXvfb();
  dataHome = temporaryFolder('quillora-second-start-');
  env = withoutLeakCheck({
    ...process.env,
    DISPLAY: display,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    XDG_DATA_HOME: dataHome,
    G_MESSAGES_DEBUG: 'quillora-startup',
  });
  delete env.DESKTOP_STARTUP_ID;
  await startWindowManager(env);
});

after(() => {
  stopChildren();
});

// The window manager's view of a client window: shown (not minimized), the topmost of the screen's
// windows, and the one with the focus.
async function windowState(window) {
  const id = Number(window);
  const stacking = (await xprop(env, ['-root', '_NET_CLIENT_LIST_STACKING'])).match(/0x[0-9a-f]+/g) ?? [];
  const active = (await xprop(env, ['-root', '_NET_ACTIVE_WINDOW'])).match(/0x[0-9a-f]+/)?.[0];
  return {
    shown: (await windowsTitled(env, 'Quillora', { onlyVisible: true })).includes(window),
    topmost: Number(stacking.at(-1)) === id,
    focused: Number(active) === id,
  };
}

const inFront = { shown: true, topmost: true, focused: true };

// Starts the program again and follows it to its end: its exit, how long it ran, the start-up steps
// it took, and whether a web process was ever seen below it.
async function startAgain(extraEnv) {
  const started = Date.now();
  const run = runProgram(programBinary, { ...env, ...extraEnv });
  let webProcessSeen = false;
  const exit = await waitFor(
    'the second start to end',
    () => {
      if (run.exit === null && webProcesses(run.child.pid).length > 0) webProcessSeen = true;
      return run.exit;
    },
    kSecondStartEndsWithinMs,
  );
  return { exit, ranMs: Date.now() - started, steps: startupSteps(run), webProcessSeen, errors: run.errors };
}

// Minimizes `window` (main) behind `other`, starts the program again with what `extraEnv` gives,
// and sees it end with 0 having started nothing, and main brought to the front.
async function startAgainBringsMainForward(window, other, what, extraEnv = async () => ({})) {
  await xdotool(env, ['windowminimize', window]);
  await other.focus();
  await waitFor('main to be minimized behind the other window', async () => {
    const state = await windowState(window);
    return !state.shown && !state.focused;
  });
  const again = await startAgain(await extraEnv());
  console.log(`# ${what}: the second start ended in ${again.ranMs} ms`);
  assert.deepEqual(again.exit, { code: 0, signal: null }, again.errors);
  assert.ok(!again.steps.includes('toolkit up') && !again.steps.includes('web context made'), again.steps.join('\n'));
  assert.equal(again.webProcessSeen, false, 'a web process ran for the second start');
  await waitFor(`main in front, ${what}`, async () => {
    const state = await windowState(window);
    return state.shown && state.topmost && state.focused ? state : null;
  });
  assert.deepEqual(await windowState(window), inFront);
}

test('a second start brings the running program to the front, shown, raised and focused, and ends with 0 having started nothing', async () => {
  const first = runProgram(programBinary, env);
  const { window, pid } = await mainProgramWindow(env);
  assert.equal(pid, first.child.pid);
  const webProcessesBefore = webProcesses(pid);
  const other = await openOtherWindow(otherWindowBinary, env, '3060a0', { x: 0, y: 0, width: 1280, height: 800 });
  try {
    // Launched from a menu entry (its startup id carries the time of the click), and from a terminal.
    const launches = [
      { what: 'with a startup id', extraEnv: async () => ({ DESKTOP_STARTUP_ID: `quillora-menu-launch_TIME${await other.serverTime()}` }) },
      { what: 'without one', extraEnv: async () => ({}) },
    ];
    for (const launch of launches) {
      await startAgainBringsMainForward(window, other, launch.what, launch.extraEnv);
    }
    assert.equal(first.exit, null, first.errors);
    assert.deepEqual(webProcesses(pid), webProcessesBefore);
  } finally {
    other.close();
    first.child.kill('SIGTERM');
    assert.deepEqual(await first.ended, { code: 0, signal: null }, first.errors);
  }
});

// What another program of the person's may put in the place of the running program's socket, made
// at `file`, and what of it is kept, moved aside, as {path under the moved-aside name, content}.
const kInPlaceOfTheSocket = [
  { what: 'nothing (the socket removed)', make: () => {} },
  { what: 'a file', make: (file) => writeFileSync(file, 'notes'), kept: { inside: '', content: 'notes' } },
  { what: 'a dangling link', make: (file) => symlinkSync('nowhere', file) },
  { what: 'an empty folder', make: (file) => mkdirSync(file) },
  {
    what: 'a folder with a file in it',
    make: (file) => {
      mkdirSync(file);
      writeFileSync(path.join(file, 'keep.txt'), 'kept');
    },
    kept: { inside: 'keep.txt', content: 'kept' },
  },
];

// Puts what `make` makes in the place of the socket, as a person's tidying or a clean-up tool
// would: removes what stands there and moves the new thing in. The running program may have
// listened again in between, and is then cleared away again.
async function replaceTheSocket(make) {
  const socket = path.join(dataFolder(), 'instance.socket');
  const made = path.join(dataFolder(), 'made-elsewhere');
  make(made);
  await waitFor('the socket to be replaced', () => {
    rmSync(socket, { force: true });
    if (!existsSync(made) && !isLink(made)) return true;
    try {
      renameSync(made, socket);
      return true;
    } catch {
      return false;
    }
  });
}

function isLink(file) {
  try {
    return lstatSync(file).isSymbolicLink();
  } catch {
    return false;
  }
}

test('a second start brings the running program to the front whatever became of its socket', async () => {
  const first = runProgram(programBinary, env);
  const { window, pid } = await mainProgramWindow(env);
  assert.equal(pid, first.child.pid);
  const other = await openOtherWindow(otherWindowBinary, env, '3060a0', { x: 0, y: 0, width: 1280, height: 800 });
  try {
    for (const { what, make, kept } of kInPlaceOfTheSocket) {
      const aside = path.join(dataFolder(), 'instance.socket.moved-aside');
      rmSync(aside, { recursive: true, force: true });
      await replaceTheSocket(make);
      await startAgainBringsMainForward(window, other, `in place of the socket, ${what}`);
      if (kept) {
        assert.equal(readFileSync(path.join(aside, kept.inside)).toString(), kept.content, what);
      } else {
        assert.equal(existsSync(aside), false, what);
      }
    }
    assert.equal(first.exit, null, first.errors);
  } finally {
    other.close();
    first.child.kill('SIGTERM');
    assert.deepEqual(await first.ended, { code: 0, signal: null }, first.errors);
  }
});

// A program on its way out, played by a script: it holds the folder's lock and answers "closing"
// to every request, saying "asked" on its output for each, until its input closes.
function programOnItsWayOut(folder) {
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const socket = path.join(folder, 'instance.socket');
  rmSync(socket, { force: true });
  const script = `
    const net = require('node:net');
    const server = net.createServer((connection) => {
      connection.once('data', () => {
        process.stdout.write('asked\\n');
        connection.end('closing\\n');
      });
      connection.on('error', () => {});
    });
    server.listen(process.argv[1], () => process.stdout.write('listening\\n'));
    process.stdin.on('end', () => process.exit(0));
    process.stdin.resume();`;
  const child = track(spawn('flock', ['-o', path.join(folder, 'instance.lock'), process.execPath, '-e', script, socket], {
    stdio: ['pipe', 'pipe', 'inherit'],
  }));
  let output = '';
  child.stdout.on('data', (chunk) => {
    output += chunk;
  });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  return {
    said: (line) => waitFor(`the program on its way out to say ${line}`, () => output.split('\n').includes(line)),
    end: () => {
      child.stdin.end();
      return ended;
    },
  };
}

// A data folder of a test's own, and the environment that starts the program on it.
function ownDataFolder(prefix) {
  const home = temporaryFolder(prefix);
  return { folder: path.join(home, 'com.quillora.desktop'), ownEnv: { ...env, XDG_DATA_HOME: home } };
}

// Until the program of process `pid` shows its main window (a refusal dialog has its title too).
function mainWindowOf(pid) {
  return waitFor(`the main window of process ${pid}`, async () => {
    for (const window of await windowsTitled(env, 'Quillora', { onlyVisible: true })) {
      if (Number((await xdotool(env, ['getwindowpid', window])).trim()) === pid) return window;
    }
    return null;
  }, kPageBootMs);
}

test('a start that heard a program on its way out ends with 0 once another start has taken the folder', async () => {
  const { folder, ownEnv } = ownDataFolder('quillora-second-start-taken-');
  const leaving = programOnItsWayOut(folder);
  await leaving.said('listening');
  const waiting = runProgram(programBinary, ownEnv);
  await leaving.said('asked');
  // Held still while the program on its way out ends and another start takes the folder first.
  waiting.child.kill('SIGSTOP');
  await leaving.end();
  const taken = runProgram(programBinary, ownEnv);
  try {
    await mainWindowOf(taken.child.pid);
    const goneOn = Date.now();
    waiting.child.kill('SIGCONT');
    const exit = await waitFor('the waiting start to end', () => waiting.exit, kSecondStartEndsWithinMs);
    console.log(`# the waiting start ended ${Date.now() - goneOn} ms after it went on`);
    assert.deepEqual(exit, { code: 0, signal: null }, waiting.errors);
    assert.equal(taken.exit, null, taken.errors);
  } finally {
    waiting.child.kill('SIGCONT');
    taken.child.kill('SIGTERM');
    assert.deepEqual(await taken.ended, { code: 0, signal: null }, taken.errors);
  }
});

test('a start while a program shows the refusal it ended with opens normally', async () => {
  // A copy whose web-process extension does not load: it refuses once its web process has started,
  // after its main loop, and waits for the person to close the dialog.
  const { ownEnv } = ownDataFolder('quillora-second-start-refusing-');
  const refusing = runProgram(stagedProgram(programBinary, { extension: 'not a module' }).binary, ownEnv);
  const dialog = await dialogTitled(env, 'Quillora', kPageBootMs);
  const later = runProgram(programBinary, ownEnv);
  try {
    await waitFor('the later start to claim the folder', () => startupSteps(later).includes('data folder claimed') || later.exit !== null, 20_000);
    assert.equal(later.exit, null, later.errors);
    await mainWindowOf(later.child.pid);
    assert.equal(refusing.exit, null, 'the refusing program waits for its dialog');
  } finally {
    track(spawn(closeRequestBinary, [dialog], { env, stdio: 'inherit' }));
    assert.deepEqual(await refusing.ended, { code: 101, signal: null }, refusing.errors);
    later.child.kill('SIGTERM');
    assert.deepEqual(await later.ended, { code: 0, signal: null }, later.errors);
  }
});

test('a start refused by a stopped program says how to end it, and doing so ends it and lets a new start open', async () => {
  // Stopped as a job is with Ctrl+Z in its terminal: it neither answers nor ends on a plain kill.
  const { ownEnv } = ownDataFolder('quillora-second-start-stopped-');
  const holder = runProgram(programBinary, ownEnv);
  const pid = holder.child.pid;
  let refused;
  let later;
  try {
    await mainWindowOf(pid);
    holder.child.kill('SIGSTOP');
    await waitFor('the holder to be stopped', () => statusField(pid, 'State').startsWith('T'));
    refused = runProgram(programBinary, ownEnv);
    const dialog = await dialogTitled(env, 'Quillora', kPageBootMs);
    const text = refused.errors.split('\n').find((line) => line.includes(`(proceso ${pid})`));
    assert.ok(text?.includes('está detenida'), refused.errors);
    console.log(`# the refusal: ${text}`);
    // What the text says to do, done as written.
    const [, end, carryOn] = /termínala con (kill \d+) seguido de (kill -CONT \d+),/.exec(text) ?? [];
    assert.equal(end, `kill ${pid}`, text);
    assert.equal(carryOn, `kill -CONT ${pid}`, text);
    for (const command of [end, carryOn]) {
      await new Promise((resolve, reject) => execFile('sh', ['-c', command], (error) => (error ? reject(error) : resolve())));
    }
    assert.deepEqual(await waitFor('the stopped holder to end', () => holder.exit, kPageBootMs), { code: 0, signal: null }, holder.errors);
    track(spawn(closeRequestBinary, [dialog], { env, stdio: 'inherit' }));
    assert.deepEqual(await refused.ended, { code: 101, signal: null }, refused.errors);
    later = runProgram(programBinary, ownEnv);
    await mainWindowOf(later.child.pid);
  } finally {
    holder.child.kill('SIGKILL');
    refused?.child.kill('SIGTERM');
    if (later) {
      later.child.kill('SIGTERM');
      assert.deepEqual(await later.ended, { code: 0, signal: null }, later.errors);
    }
  }
});

// When a traced program took `step`, in milliseconds since it began; nothing if it did not.
function stepTakenAt(run, step) {
  const line = run.errors.split('\n').find((text) => text.endsWith(` ms since start: ${step}`));
  return line === undefined ? null : Number.parseFloat(/([\d.]+) ms since start/.exec(line)[1]);
}

test('a start while the program holding the folder is on its way out waits for it, then opens normally', async () => {
  // The program closed as a person closes it, and started again at once...
  const closing = runProgram(programBinary, env);
  const { window } = await mainProgramWindow(env);
  track(spawn(closeRequestBinary, [window], { env, stdio: 'inherit' }));
  const next = runProgram(programBinary, env);
  try {
    assert.deepEqual(await closing.ended, { code: 0, signal: null }, closing.errors);
    assert.equal((await mainProgramWindow(env)).pid, next.child.pid);
    assert.equal(next.exit, null, next.errors);
  } finally {
    next.child.kill('SIGTERM');
    assert.deepEqual(await next.ended, { code: 0, signal: null }, next.errors);
  }

  // ...and a program on its way out for longer, which neither answers nor lets the folder go for
  // three seconds (here the folder's lock taken from outside): the start waits, and claims the
  // folder only then, where it would otherwise have claimed it within half a second.
  const holder = track(spawn('flock', [path.join(dataFolder(), 'instance.lock'), '-c', 'echo held; sleep 3'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  }));
  await new Promise((resolve) => holder.stdout.once('data', resolve));
  const waiting = runProgram(programBinary, env);
  try {
    assert.equal((await mainProgramWindow(env)).pid, waiting.child.pid);
    assert.equal(waiting.exit, null, waiting.errors);
    const claimedAt = stepTakenAt(waiting, 'data folder claimed');
    assert.ok(claimedAt !== null && claimedAt > 2_000, `the folder was claimed ${claimedAt} ms after the start`);
  } finally {
    waiting.child.kill('SIGTERM');
    assert.deepEqual(await waiting.ended, { code: 0, signal: null }, waiting.errors);
  }
});

// A transfer file asking for the heaviest key derivation the program accepts (256 MiB, ten passes,
// one lane): its key is derived in full before the file is found not to open.
function heavyTransferFile() {
  const file = path.join(temporaryFolder('quillora-heavy-file-'), 'pesado.qz');
  writeFileSync(file, JSON.stringify({
    header: {
      magic: 'QUILLORA-QZ',
      formatVersion: 2,
      kdf: { algorithm: 'argon2id', memoryCostKib: 262144, iterations: 10, parallelism: 1, salt: randomBytes(16).toString('base64') },
      cipher: 'aes-256-gcm',
      nonce: randomBytes(12).toString('base64'),
    },
    ciphertext: randomBytes(64).toString('base64'),
  }, null, 2));
  return file;
}

test('the close of a program deriving an import\'s key ends it at once, the vault backed up', async () => {
  const file = heavyTransferFile();
  // How long the derivation takes on this machine now, in a process of its own.
  const driverFolder = path.join(temporaryFolder('quillora-second-start-driver-'), 'com.quillora.desktop');
  const driver = openCommandDriver(commandDriverBinary, driverFolder);
  await driver.send({ command: 'create_vault', args: { request: { masterPassword: kMasterPassword } } });
  await driver.send({ command: '@dialog', args: { open: file } });
  const derivationStarted = Date.now();
  const refused = await driver.send({ command: 'prepare_import', args: { request: { exportPassword: kExportPassword } } });
  const derivationMs = Date.now() - derivationStarted;
  await driver.close();
  assert.equal(refused.error?.code, 'INVALID_IMPORT_FILE', JSON.stringify(refused));
  // Waiting for the derivation, the close took what was left of it: 2.6 to 3.6 s here, where the
  // derivation takes 3 to 4 s (the close comes in its first tenth); without waiting, 0.06 to 0.15 s.
  // The bound lies between: a third of the derivation, and never less than a second and a half.
  const endedWithinMs = Math.max(1_500, derivationMs / 3);

  const programHome = temporaryFolder('quillora-second-start-import-');
  const programEnv = { ...env, XDG_DATA_HOME: programHome };
  const webDriver = await startDriver(programEnv);
  const session = await webDriver.openSession(programBinary);
  try {
    const { window, pid } = await mainProgramWindow(programEnv);
    const created = await webDriver.invokeInPage(session, 'create_vault', { request: { masterPassword: kMasterPassword } });
    assert.equal(created.ok, true, JSON.stringify(created));
    const memoryBefore = Number.parseInt(statusField(pid, 'VmRSS'), 10);
    const asked = await webDriver.inPage(
      session,
      "window.__QUILLORA_BRIDGE__.invoke('prepare_import', { request: { exportPassword: args[0] } }).catch(() => null);",
      [kExportPassword],
    );
    assert.equal(asked.ok, true, JSON.stringify(asked));
    await answerFileDialog(programEnv, 'Importar credenciales de Quillora', file);
    // The derivation has begun once its memory grows.
    await waitFor('the derivation to begin', () => Number.parseInt(statusField(pid, 'VmRSS'), 10) > memoryBefore + 64 * 1024);
    const closed = Date.now();
    track(spawn(closeRequestBinary, [window], { env: programEnv, stdio: 'inherit' }));
    const alive = () => isAlive(pid) && !statusField(pid, 'State').startsWith('Z');
    await waitFor('the program to end', () => !alive(), 60_000);
    const endedInMs = Date.now() - closed;
    console.log(`# the program ended ${endedInMs} ms after the close; the derivation takes ${derivationMs} ms`);
    assert.ok(endedInMs < endedWithinMs, `ended ${endedInMs} ms after the close, allowed ${endedWithinMs.toFixed(0)} ms`);
    const backups = path.join(programHome, 'com.quillora.desktop', 'backups');
    assert.equal(existsSync(backups) ? readdirSync(backups).length : 0, 1, 'the close backed up the open vault');
  } finally {
    await webDriver.closeSession(session);
  }
});
