// The shipped program's own figures: the page's compressed size, the start to the first paint in
// the real window, and the memory of the program and its web processes with both windows made and a
// vault of 10,000 credentials open. With --idle, instead: the processor time the program and its
// web processes take while nothing happens, on the sign-in screen and on the open vault, with the
// window focused and with the focus elsewhere. With --locks, instead: how soon each cause of a lock
// ends the session with 5,000 favourite toggles queued by the page on a vault of 1,000 credentials
// (the lock command, the web process ended, the close), how soon the lock command is answered behind
// twenty calls of nearly 3 MiB each, how soon the quick-search window leaves the screen when its web
// process ends, and how soon a copied password leaves the clipboard at a lock.
// The program runs under Xvfb, started and driven through WebKitWebDriver as the real-window tests
// start it. Prints figures against the goals below; it asserts nothing, since speed and memory
// depend on the machine and its load (the tests hold the same steps only to bounds several times
// these goals).
//
//   node bench/program_figures.mjs <quillora> <command_driver> <page-dist>
//     [--count 10000 --rounds 3 --paint-watch <first_paint_watch>]
//   node bench/program_figures.mjs <quillora> <command_driver> <page-dist> --idle
//     --other-window <x11_other_window> [--seconds 30]
//   node bench/program_figures.mjs <quillora> <command_driver> <page-dist> --locks
//     --other-window <x11_other_window> --close-request <x11_close_request> [--rounds 5]
//   (or the CMake targets program_figures_bench, idle_cpu_bench and lock_figures_bench)

import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import zlib from 'node:zlib';

import {
  bound,
  copiedDataHome,
  isAlive,
  mainProgramWindow,
  openCommandDriver,
  openOtherWindow,
  showQuickSearch,
  sleep,
  startDriver,
  startProgramEnvironment,
  stopChildren,
  temporaryFolder,
  track,
  waitFor,
  webProcesses,
  windowGeometry,
  windowsTitled,
  xclip,
  xdotool,
} from '../tests/real_window/harness.mjs';

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    count: { type: 'string' },
    rounds: { type: 'string', default: '3' },
    'paint-watch': { type: 'string' },
    idle: { type: 'boolean', default: false },
    locks: { type: 'boolean', default: false },
    'other-window': { type: 'string' },
    'close-request': { type: 'string' },
    seconds: { type: 'string', default: '30' },
  },
});
const [programBinary, commandDriverBinary, pageDist] = positionals;
if (
  !programBinary || !commandDriverBinary || !pageDist ||
  (options.idle && !options['other-window']) ||
  (options.locks && (!options['other-window'] || !options['close-request']))
) {
  console.error('usage: node program_figures.mjs <quillora> <command_driver> <page-dist> [--count N --rounds N]');
  console.error('       node program_figures.mjs <quillora> <command_driver> <page-dist> --idle --other-window <x11_other_window>');
  console.error('       node program_figures.mjs <quillora> <command_driver> <page-dist> --locks --other-window <x11_other_window>');
  console.error('         --close-request <x11_close_request> [--rounds N]');
  process.exit(2);
}
// The vault holds 10,000 credentials, or 1,000 for the lock figures, unless --count says otherwise.
const COUNT = Number(options.count ?? (options.locks ? 1_000 : 10_000));
const ROUNDS = Number(options.rounds);
const IDLE_SECONDS = Number(options.seconds);
bound('program figures', options.idle ? 420 + IDLE_SECONDS * 6 : options.locks ? 300 + ROUNDS * 240 : 300 + ROUNDS * 150);

// Goals on this machine: from the process's start to the main window's first paint, the
// proportional set size of the program and every process under it, and the share of one core that
// all of them take together while the window shows and nothing happens. With 5,000 calls queued,
// each cause of a lock ends the session within a second (the close ends the program, its backup
// written, within two); the quick-search window leaves the screen within 200 ms of its web
// process's end, and a copied password leaves the clipboard within a second of the lock.
const GOALS = {
  startToPaintMs: 1000,
  memoryMiB: 250,
  idleFocusedPercent: 1,
  idleUnfocusedPercent: 0.3,
  lockAnsweredMs: 1000,
  lockedAfterTheEndMs: 1000,
  endedAfterTheCloseMs: 2000,
  quickSearchGoneMs: 200,
  clipboardEmptiedMs: 1000,
};
const MASTER_PASSWORD = 'correct horse battery staple';
const FOLDERS = 20;
// The main window's background colour: all an empty main window shows before its page paints.
const MAIN_WINDOW_BACKGROUND = '0f172a';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kib = (bytes) => `${(bytes / 1024).toFixed(1).padStart(8)} KiB`;
const machine = () => `${os.cpus().length} cores, load average ${os.loadavg().map((load) => load.toFixed(1)).join(' ')}`;

function report(label, text, goal, meets) {
  const verdict = goal === undefined ? '' : meets ? `  meets ≤ ${goal}` : `  MISSES ≤ ${goal}`;
  console.log(`${label.padEnd(60)}${text}${verdict}`);
}

// The page's scripts and style sheets as the program embeds them (Brotli at its highest quality,
// text mode, as the build step compresses them) and as gzip -9 would send them.
function reportPageSizes() {
  const assets = path.join(pageDist, 'assets');
  const files = readdirSync(assets).filter((name) => name.endsWith('.js') || name.endsWith('.css'));
  const totals = {};
  for (const name of files) {
    const data = readFileSync(path.join(assets, name));
    const kind = name.endsWith('.js') ? 'JavaScript' : 'CSS';
    const sizes = {
      raw: data.length,
      gzip: zlib.gzipSync(data, { level: 9 }).length,
      brotli: zlib.brotliCompressSync(data, {
        params: {
          [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
          [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_TEXT,
          [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length,
        },
      }).length,
    };
    totals[kind] ??= { files: 0, raw: 0, gzip: 0, brotli: 0 };
    totals[kind].files += 1;
    for (const key of ['raw', 'gzip', 'brotli']) totals[kind][key] += sizes[key];
  }
  console.log(`The page's files in ${pageDist}`);
  for (const [kind, total] of Object.entries(totals)) {
    report(`  ${kind} (${total.files} file${total.files === 1 ? '' : 's'}): as built`, kib(total.raw));
    report('    gzip -9', kib(total.gzip));
    report('    Brotli 11, as embedded in the program', kib(total.brotli));
  }
}

// One credential of the large vault: seven web logins in ten, two bank cards, one secure note, a
// third of them outside any folder.
function credentialRequest(index, folderIds) {
  const name = `Servicio ${String(index).padStart(5, '0')}`;
  const folderId = index % 3 === 0 ? null : folderIds[index % folderIds.length];
  const favorite = index % 7 === 0;
  if (index % 10 === 8) {
    return {
      type: 'bankCard',
      name,
      cardholderName: `TITULAR ${index}`,
      cardNumber: `4111 1111 1111 ${String(index % 10_000).padStart(4, '0')}`,
      expiration: `${String((index % 12) + 1).padStart(2, '0')}/3${index % 10}`,
      cvv: String(100 + (index % 900)),
      pin: String(1000 + (index % 9000)),
      favorite,
    };
  }
  if (index % 10 === 9) return { type: 'secureNote', name, content: `Nota segura número ${index}`, folderId, favorite };
  return {
    type: 'web',
    name,
    url: `https://servicio${index}.example.com/login`,
    username: `usuario${index}@example.com`,
    password: `Q7#m${index}-vR2p!xL9`,
    description: index % 4 === 0 ? 'Cuenta personal' : '',
    folderId,
    favorite,
  };
}

// A vault of COUNT credentials made through the command driver on the program's data folder. Each
// creation writes the whole vault again, so only a few hundred are created one by one; the rest are
// copies brought in through the program's export and import, which write it once a step.
async function makeLargeVault(dataFolder, transferFile) {
  const driver = openCommandDriver(commandDriverBinary, dataFolder);
  const send = async (command, args) => {
    const answer = await driver.send({ command, args });
    if (answer.ok === undefined) throw new Error(`${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  await send('create_vault', { request: { masterPassword: MASTER_PASSWORD } });
  const folderIds = [];
  for (let index = 0; index < FOLDERS; index += 1) {
    folderIds.push((await send('create_folder', { request: { name: `Carpeta ${String(index).padStart(2, '0')}` } })).id);
  }
  let base = COUNT;
  while (base > 400) base = Math.ceil(base / 2);
  for (let index = 0; index < base; index += 1) await send('create_credential', { request: credentialRequest(index, folderIds) });
  const exportPassword = 'figures export password';
  for (;;) {
    const ids = (await send('list_credentials', {})).map((credential) => credential.id);
    if (ids.length >= COUNT) break;
    await send('@dialog', { save: transferFile });
    const credentialIds = ids.slice(0, COUNT - ids.length);
    await send('export_credentials', { request: { exportPassword, exportPasswordConfirmation: exportPassword, credentialIds } });
    await send('@dialog', { open: transferFile });
    const preview = await send('prepare_import', { request: { exportPassword } });
    await send('commit_import', {
      request: { importSessionId: preview.importSessionId, detectDuplicates: false, duplicateStrategy: 'skip' },
    });
  }
  await driver.close();
}

// Every process as {pid, ppid, comm}, from /proc.
function processes() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const fields = stat.slice(close + 2).split(' ');
      found.push({ pid: Number(entry), ppid: Number(fields[1]), comm: stat.slice(stat.indexOf('(') + 1, close) });
    } catch {
      // The process ended while the list was read.
    }
  }
  return found;
}

// The program's process and every process under it (its web and network processes and their
// sandbox).
function processTree(rootPid) {
  const all = processes();
  const tree = [];
  const queue = [rootPid];
  while (queue.length > 0) {
    const pid = queue.shift();
    const own = all.find((candidate) => candidate.pid === pid);
    if (own) tree.push(own);
    for (const child of all) if (child.ppid === pid) queue.push(child.pid);
  }
  return tree;
}

// The process tree, each member with its proportional set size in bytes.
function processTreeMemory(rootPid) {
  return processTree(rootPid).map((member) => {
    let pss = Number.NaN;
    try {
      const rollup = readFileSync(`/proc/${member.pid}/smaps_rollup`, 'utf8');
      pss = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
    } catch {
      // Not readable: shown as such, left out of the sum.
    }
    return { ...member, pss };
  });
}

// When the process started, in milliseconds since the epoch (to the kernel's 10 ms tick).
function processStartEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptimeSeconds = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - uptimeSeconds * 1000 + (startTicks * 1000) / 100;
}

// The main page's load start and first contentful paint, in milliseconds since the epoch.
async function pageTimes(driver, session) {
  return waitFor('the main page to paint', async () => {
    const reply = await driver.inPage(
      session,
      `const paints = performance.getEntriesByType('paint');
       const paint = paints.find((entry) => entry.name === 'first-contentful-paint') ?? paints[0];
       return paint ? { origin: performance.timeOrigin, painted: performance.timeOrigin + paint.startTime } : null;`,
    );
    return reply.ok ? reply.value : null;
  });
}

// One start of the program on the large vault: its start to the first paint, then the vault
// unlocked on the page, the grid shown, the quick-search window opened on the same vault, and the
// memory of the whole once it has settled.
async function oneRound(env, driver) {
  const session = await driver.openSession(programBinary);
  try {
    const { pid } = await mainProgramWindow(env);
    const shown = Date.now();
    const started = processStartEpochMs(pid);
    const { origin, painted } = await pageTimes(driver, session);
    const start = { toPaint: painted - started, toPage: origin - started, toWindow: shown - started };
    const mainHandle = await driver.request('GET', `/session/${session}/window`);

    await driver.waitForText(session, 'Desbloquea tu bóveda');
    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'Bloquear bóveda', 60_000);
    await driver.waitForElement(session, 'article', 60_000);

    await xdotool(env, ['key', 'ctrl+shift+space']);
    await waitFor('the quick-search window', async () => (await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true })).length > 0);
    const handles = await driver.request('GET', `/session/${session}/window/handles`);
    await driver.request('POST', `/session/${session}/window`, { handle: handles.find((handle) => handle !== mainHandle) });
    await waitFor(
      'the quick-search rows',
      async () => (await driver.inPage(session, 'return document.querySelectorAll("button").length;')).value > 0,
      60_000,
    );
    // Lets both web processes finish their work before the memory is read.
    await sleep(3_000);
    return { start, memory: processTreeMemory(pid) };
  } finally {
    await driver.closeSession(session);
  }
}

// One start as a user makes it: no driver and no automation switch, which the driver needs and
// which brings WebKit's remote-automation machinery into the program. Without a driver nothing can
// read the page's paint entries. The program's own start-up steps (its debug lines, asked for
// through G_MESSAGES_DEBUG and timed from the process's start) give when `main` was mapped; the
// first paint on screen, which comes later, is seen on the display itself by first_paint_watch:
// the page's frame still has to reach the window and the display after the engine has painted it.
async function oneUserStart(env) {
  // Nor with the tests' own switch that turns WebKit's compositing off, which no user sets: it
  // moves where WebKit loads its GL driver, and so the start's critical path.
  const userEnv = { ...env, G_MESSAGES_DEBUG: 'quillora-startup' };
  delete userEnv.WEBKIT_DISABLE_COMPOSITING_MODE;
  const watch = options['paint-watch'] ? await watchFirstPaint(env) : null;
  const spawned = Date.now();
  const child = track(spawn(programBinary, [], {
    env: userEnv,
    stdio: ['ignore', 'ignore', 'pipe'],
  }));
  const ended = new Promise((resolve) => child.on('exit', resolve));
  let errors = '';
  child.stderr.on('data', (chunk) => {
    errors += chunk;
  });
  const stepAt = (step) => {
    const line = errors.split('\n').find((candidate) => candidate.endsWith(` ms since start: ${step}`));
    return line ? Number(/([\d.]+) ms since start: /.exec(line)[1]) : null;
  };
  try {
    await waitFor('the main window to be mapped', async () => stepAt('main: window mapped') !== null, 60_000);
    const onScreen = watch ? (await watch.painted) - spawned : null;
    return { toWindow: stepAt('main: window mapped'), toPage: stepAt('main: page load started'), onScreen };
  } finally {
    child.kill('SIGTERM');
    await ended;
  }
}

// Starts first_paint_watch on the program's display; resolves once it has read the bare screen,
// with `painted`: the moment, in milliseconds since the epoch, the main window's page shows.
async function watchFirstPaint(env) {
  const watcher = track(spawn(options['paint-watch'], [MAIN_WINDOW_BACKGROUND, '60000'], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  }));
  let output = '';
  const lines = () => output.split('\n').filter((line) => line !== '');
  watcher.stdout.on('data', (chunk) => {
    output += chunk;
  });
  const painted = new Promise((resolve, reject) => {
    watcher.on('exit', (code) => (code === 0 ? resolve(Number(lines()[1])) : reject(new Error(`first_paint_watch ended with ${code}`))));
  });
  await waitFor('the paint watch to read the screen', async () => lines()[0] === 'watching', 10_000);
  return { painted };
}

// The processor time each member of the process tree has used so far, in clock ticks (user and
// system time, fields 14 and 15 of /proc/PID/stat, 100 a second).
function processTreeTicks(rootPid) {
  const ticks = new Map();
  for (const member of processTree(rootPid)) {
    try {
      const stat = readFileSync(`/proc/${member.pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks.set(member.pid, { comm: member.comm, used: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // The process ended while the tree was read.
    }
  }
  return ticks;
}

// The share of one core, in per cent, that the program and every process under it take over
// IDLE_SECONDS, in all and per process. A process started in between counts with all its time.
async function idleShare(pid) {
  const before = processTreeTicks(pid);
  const started = Date.now();
  await sleep(IDLE_SECONDS * 1000);
  const after = processTreeTicks(pid);
  const seconds = (Date.now() - started) / 1000;
  const members = [...after].map(([member, { comm, used }]) => ({
    pid: member,
    comm,
    percent: (used - (before.get(member)?.used ?? 0)) / seconds,
  }));
  return { percent: members.reduce((sum, member) => sum + member.percent, 0), members };
}

// The idle share with the main window focused, then, where a text field holds the focus, with the
// field left (the engine's blinking caret costs as much as any change of the picture), then with
// another program's small window focused beside it; each after the page has had time to settle.
// The page's own view of its focus is kept with the figures, so a run where the focus did not move
// shows it.
async function idleShares(env, driver, session, { window, pid }, label) {
  const settled = async () => {
    await sleep(5_000);
    const page = await driver.inPage(
      session,
      'return { focus: document.hasFocus(), visibility: document.visibilityState, field: document.activeElement?.tagName === "INPUT" };',
    );
    return { ...(await idleShare(pid)), page: page.value };
  };
  await xdotool(env, ['windowfocus', '--sync', window]);
  const figures = { label, focused: await settled() };
  if (figures.focused.page?.field) {
    await driver.inPage(session, 'document.activeElement.blur();');
    figures['focused, no field focused'] = await settled();
  }
  const other = await openOtherWindow(options['other-window'], env, '808080', { x: 0, y: 0, width: 40, height: 40 });
  try {
    figures.unfocused = await settled();
    return figures;
  } finally {
    other.close();
  }
}

// The program on the large vault, left alone on the sign-in screen and then on the open vault.
async function idleRound(env, driver) {
  const session = await driver.openSession(programBinary);
  try {
    const program = await mainProgramWindow(env);
    await driver.waitForText(session, 'Desbloquea tu bóveda');
    const signIn = await idleShares(env, driver, session, program, 'sign-in screen');

    await xdotool(env, ['windowfocus', '--sync', program.window]);
    await driver.typeInto(session, '#master-password', MASTER_PASSWORD);
    await driver.click(session, 'form button[type=submit]');
    await driver.waitForText(session, 'Bloquear bóveda', 60_000);
    await driver.waitForElement(session, 'article', 60_000);
    const vault = await idleShares(env, driver, session, program, `open vault, ${COUNT.toLocaleString('en')} credentials`);
    return [signIn, vault];
  } finally {
    await driver.closeSession(session);
  }
}

function reportIdle(screens) {
  console.log(`Idle: the share of one core that the program and its processes take over ${IDLE_SECONDS} s, nothing happening:`);
  for (const screen of screens) {
    for (const [state, goal] of [
      ['focused', GOALS.idleFocusedPercent],
      ['focused, no field focused', GOALS.idleFocusedPercent],
      ['unfocused', GOALS.idleUnfocusedPercent],
    ]) {
      if (screen[state] === undefined) continue;
      const { percent, members, page } = screen[state];
      report(`  ${screen.label}, window ${state}`, `${percent.toFixed(2).padStart(8)} %`, `${goal} %`, percent <= goal);
      report(`    the page: focus ${page?.focus}, ${page?.visibility}${page?.field ? ', a text field focused' : ''}`, '');
      for (const member of members) report(`    ${member.comm} (${member.pid})`, `${member.percent.toFixed(2).padStart(8)} %`);
    }
  }
}

function reportFigure(label, values, unit, goal) {
  const middle = median(values);
  const verdict = goal === undefined ? [] : [`${goal} ${unit}`, middle <= goal];
  const digits = unit === 'ms' ? 0 : 1;
  report(`${label} (median of ${values.length})`, `${middle.toFixed(digits).padStart(8)} ${unit}`, ...verdict);
  report('  each run', values.map((value) => `${value.toFixed(digits)} ${unit}`).join(', '));
}

// Start to first paint and memory, through the driver and as a user starts the program.
async function programFigures(env, driver) {
  const rounds = [];
  for (let round = 0; round < ROUNDS; round += 1) rounds.push(await oneRound(env, driver));

  console.log('Started through the driver, with the automation switch:');
  reportFigure("  start to the page's first contentful paint, as the engine records it", rounds.map((figures) => figures.start.toPaint), 'ms', GOALS.startToPaintMs);
  reportFigure('  start to the page starting to load', rounds.map((figures) => figures.start.toPage), 'ms');
  reportFigure('  start to the main window found mapped', rounds.map((figures) => figures.start.toWindow), 'ms');

  const userStarts = [];
  for (let round = 0; round < ROUNDS; round += 1) userStarts.push(await oneUserStart(env));
  console.log('Started as a user starts it, without the automation switch (the display, and the program\'s own start-up steps):');
  if (options['paint-watch']) {
    reportFigure('  start to the first paint on screen', userStarts.map((figures) => figures.onScreen), 'ms', GOALS.startToPaintMs);
  }
  reportFigure('  start to the main window mapped', userStarts.map((figures) => figures.toWindow), 'ms');
  reportFigure('  start to the page starting to load', userStarts.map((figures) => figures.toPage), 'ms');

  const pssSum = (memory) => memory.reduce((sum, member) => sum + (Number.isNaN(member.pss) ? 0 : member.pss), 0) / 2 ** 20;
  reportFigure(
    `memory, both windows, ${COUNT.toLocaleString('en')} credentials open: PSS summed`,
    rounds.map((figures) => pssSum(figures.memory)),
    'MiB',
    GOALS.memoryMiB,
  );
  for (const member of rounds.at(-1).memory) {
    const figure = Number.isNaN(member.pss) ? '  not readable' : `${(member.pss / 2 ** 20).toFixed(1).padStart(8)} MiB`;
    report(`  last run: ${member.comm} (${member.pid})`, figure);
  }
}

// ---- the locks (--locks)

const kToggles = 5_000;
const backupCount = (dataHome) => {
  const folder = path.join(dataHome, 'com.quillora.desktop', 'backups');
  return existsSync(folder) ? readdirSync(folder).length : 0;
};

// A program on a copy of the data home `seeded`, its vault unlocked from its page: its driver and
// session, window, process, data home and the vault's credential ids; `end` ends it.
async function unlockedCopy(env, seeded) {
  const home = copiedDataHome(seeded, 'quillora-figures-lock-');
  const driver = await startDriver({ ...env, XDG_DATA_HOME: home });
  const session = await driver.openSession(programBinary);
  const { window, pid } = await mainProgramWindow(env);
  const reply = await driver.inPage(
    session,
    `const bridge = window.__QUILLORA_BRIDGE__;
     await bridge.invoke('unlock_vault', { request: { masterPassword: args[0] } });
     return (await bridge.invoke('list_credentials')).map((credential) => credential.id);`,
    [MASTER_PASSWORD],
  );
  if (!reply.ok) throw new Error(`unlocking: ${JSON.stringify(reply)}`);
  const end = async () => {
    await driver.closeSession(session);
    if (isAlive(pid)) process.kill(pid, 'SIGKILL');
  };
  return { driver, session, window, pid, home, ids: reply.value, end };
}

// Sends kToggles favourite toggles from the page without waiting for any, round after round over
// the vault's credentials, each round setting the flag the other way, so that every toggle run is a
// change the program saves (as the queued-calls test sends them).
async function queueToggles(program) {
  await program.driver.inPage(
    program.session,
    `const [ids, count] = args;
     for (let i = 0; i < count; i += 1) {
       const favorite = Math.floor(i / ids.length) % 2 === 0;
       window.__QUILLORA_BRIDGE__.invoke('set_credential_favorite', { request: { credentialId: ids[i % ids.length], favorite } })
         .catch(() => undefined);
     }`,
    [program.ids, kToggles],
  );
}

// One round of each cause of a lock with the toggles queued, each on its own program: the lock
// command's answer as the page times it, the lock's backup after the web process was killed, and
// the program's end after the close, its backup written.
async function lockRound(env, seeded) {
  const figures = {};
  let program = await unlockedCopy(env, seeded);
  try {
    await queueToggles(program);
    const answered = await program.driver.inPage(
      program.session,
      `const started = performance.now();
       await window.__QUILLORA_BRIDGE__.invoke('lock_vault');
       return performance.now() - started;`,
    );
    figures.answered = answered.value;
  } finally {
    await program.end();
  }

  program = await unlockedCopy(env, seeded);
  try {
    await queueToggles(program);
    const [killed] = webProcesses(program.pid);
    const killedAt = Date.now();
    process.kill(killed, 'SIGKILL');
    await waitFor("the lock's backup", async () => backupCount(program.home) === 1, 120_000);
    figures.afterTheEnd = Date.now() - killedAt;
  } finally {
    await program.end();
  }

  program = await unlockedCopy(env, seeded);
  try {
    // Each takes the program a while to read, were it read before the lock.
    const answered = await program.driver.inPage(
      program.session,
      `const bridge = window.__QUILLORA_BRIDGE__;
       const exporting = { request: { exportPassword: 'portable-Export-2026!', exportPasswordConfirmation: 'portable-Export-2026!',
         credentialIds: new Array(700_000).fill('0') } };
       for (let i = 0; i < 20; i += 1) bridge.invoke('export_credentials', exporting).catch(() => undefined);
       const started = performance.now();
       await bridge.invoke('lock_vault');
       return performance.now() - started;`,
    );
    figures.answeredBehindLargeCalls = answered.value;
  } finally {
    await program.end();
  }

  program = await unlockedCopy(env, seeded);
  try {
    await queueToggles(program);
    const closedAt = Date.now();
    track(spawn(options['close-request'], [program.window], { env, stdio: 'inherit' }));
    await waitFor('the program to end', async () => !isAlive(program.pid), 120_000);
    figures.afterTheClose = Date.now() - closedAt;
    figures.closeBackups = backupCount(program.home);
  } finally {
    await program.end();
  }
  return figures;
}

// The quick-search window showing five rows over a window of another program, then its web process
// killed: how soon no pixel of the window is left on the screen (a line across its rows, read again
// and again). Then a password copied from the vault, and the vault locked: how soon the clipboard
// is empty. One program of its own, on a vault of five credentials.
async function quickSearchAndClipboardRound(env) {
  const home = temporaryFolder('quillora-figures-quick-search-');
  const driver = openCommandDriver(commandDriverBinary, path.join(home, 'com.quillora.desktop'));
  const ids = [];
  const send = async (command, args) => {
    const answer = await driver.send({ command, args });
    if (answer.ok === undefined) throw new Error(`${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  await send('create_vault', { request: { masterPassword: MASTER_PASSWORD } });
  for (let n = 1; n <= 5; n += 1) {
    const request = { type: 'web', name: `Cuenta ${n}`, url: 'https://example.com', username: `usuario${n}@example.com`,
      password: `Clave-${n}-de-prueba!`, description: '', folderId: null, favorite: false };
    ids.push((await send('create_credential', { request })).id);
  }
  await driver.close();

  const programDriver = await startDriver({ ...env, XDG_DATA_HOME: home });
  const session = await programDriver.openSession(programBinary);
  let behind;
  let pid;
  const figures = {};
  try {
    ({ pid } = await mainProgramWindow(env));
    const invoke = async (command, args = {}) => {
      const reply = await programDriver.invokeInPage(session, command, args);
      if (!reply.ok) throw new Error(`${command}: ${JSON.stringify(reply)}`);
      return reply.value;
    };
    await invoke('unlock_vault', { request: { masterPassword: MASTER_PASSWORD } });

    await invoke('copy_credential_password', { request: { credentialId: ids[0] } });
    await waitFor('the password on the clipboard', async () => (await xclip(env)) !== '');
    const lockAsked = Date.now();
    await invoke('lock_vault');
    await waitFor('an empty clipboard', async () => (await xclip(env)) === '', 60_000);
    figures.clipboardEmptied = Date.now() - lockAsked;
    await invoke('unlock_vault', { request: { masterPassword: MASTER_PASSWORD } });

    behind = await openOtherWindow(options['other-window'], env, 'ff00ff', { x: 0, y: 0, width: 1280, height: 800 });
    const shown = await showQuickSearch(env, programDriver, session);
    await waitFor('its five rows', async () =>
      (await programDriver.inPage(session, "return document.querySelectorAll('section button').length;")).value === 5);
    const area = await windowGeometry(env, shown);
    await behind.grabStill(area.x, area.y, area.width, area.height, { heldMs: 500 });
    const line = () => behind.grab(area.x, area.y + Math.floor(area.height / 3), area.width, 1);
    const [killed] = webProcesses(pid);
    const killedAt = Date.now();
    process.kill(killed, 'SIGKILL');
    await waitFor('the quick-search window to leave the screen', async () =>
      (await line()).pixels.every((pixel) => pixel === 'ff00ff'), 60_000);
    figures.quickSearchGone = Date.now() - killedAt;
  } finally {
    behind?.close();
    await programDriver.closeSession(session);
    if (pid && isAlive(pid)) process.kill(pid, 'SIGKILL');
  }
  return figures;
}

async function lockFigures(env, seeded) {
  const rounds = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    rounds.push({ ...(await lockRound(env, seeded)), ...(await quickSearchAndClipboardRound(env)) });
  }
  const of = (name) => rounds.map((figures) => figures[name]);
  console.log(`With ${kToggles.toLocaleString('en')} favourite toggles queued by the page, each a change to save:`);
  reportFigure('  the lock command, to its answer in the page', of('answered'), 'ms', GOALS.lockAnsweredMs);
  reportFigure("  the web process killed, to the lock's backup", of('afterTheEnd'), 'ms', GOALS.lockedAfterTheEndMs);
  reportFigure('  the close asked for, to the program ended', of('afterTheClose'), 'ms', GOALS.endedAfterTheCloseMs);
  report('    backups the close wrote, each run', of('closeBackups').join(', '));
  reportFigure('the lock command behind 20 calls of nearly 3 MiB, to its answer', of('answeredBehindLargeCalls'), 'ms',
    GOALS.lockAnsweredMs);
  reportFigure('quick-search process killed, to its window gone', of('quickSearchGone'), 'ms', GOALS.quickSearchGoneMs);
  reportFigure('lock asked for, to a copied password gone', of('clipboardEmptied'), 'ms', GOALS.clipboardEmptiedMs);
}

console.log(`Quillora's own figures; ${machine()}`);
if (!options.idle && !options.locks) reportPageSizes();

const { env, dataHome, driver } = await startProgramEnvironment('quillora-figures-');
try {
  const made = Date.now();
  await makeLargeVault(path.join(dataHome, 'com.quillora.desktop'), path.join(dataHome, 'copies.qz'));
  console.log(`A vault of ${COUNT.toLocaleString('en')} credentials in ${FOLDERS} folders made in ${((Date.now() - made) / 1000).toFixed(1)} s`);

  if (options.idle) {
    reportIdle(await idleRound(env, driver));
  } else if (options.locks) {
    await lockFigures(env, dataHome);
  } else {
    await programFigures(env, driver);
  }
  console.log(`At the end: ${machine()}`);
} finally {
  stopChildren();
}
