// What the real-window tests share: child processes that never outlive the test, bounded waits,
// an Xvfb display of their own, WebKitWebDriver on a free port, and the page's bridge reached
// through the driver.

import { execFile, spawn } from 'node:child_process';
import { chmodSync, chownSync, copyFileSync, cpSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const children = [];
const cleanups = [];

export function track(child) {
  children.push(child);
  return child;
}

// Stops every child, and the programs they started (WebKitWebDriver's), which would otherwise go on
// for a while without them and write into the folders being removed; waits, briefly, for them to
// end.
function stopChildren() {
  const stopped = [];
  for (const child of children.splice(0)) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    for (const pid of [...childrenOf(child.pid), child.pid]) {
      try {
        process.kill(pid, 'SIGKILL');
        stopped.push(pid);
      } catch {
        // It has ended already.
      }
    }
  }
  const pause = new Int32Array(new SharedArrayBuffer(4));
  for (const deadline = Date.now() + 5000; stopped.some(isAlive) && Date.now() < deadline; ) Atomics.wait(pause, 0, 0, 10);
  for (const cleanup of cleanups.splice(0)) cleanup();
}

// The processes `pid` started that still run (or have ended unreaped).
function childrenOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number),
    );
  } catch {
    return [];
  }
}

/**
 * The folder for a test's screenshots: build/screenshots beside the program's build/bin, where the
 * page's browser tests keep theirs.
 */
export function screenshotFolder(programBinary) {
  return path.join(path.dirname(path.dirname(path.resolve(programBinary))), 'screenshots');
}

// Stops every child (and removes the temporary folders) when the test ends, is interrupted, or
// runs for longer than `limitSeconds`.
export function bound(testName, limitSeconds) {
  process.on('exit', stopChildren);
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.on(signal, () => {
      stopChildren();
      process.exit(1);
    });
  }
  // A reader that stops reading (a pager, `head`) must not take the cleanup down with it.
  process.stdout.on('error', () => undefined);
  setTimeout(() => {
    const waiting = [...waits].map(({ what }) => what);
    console.error(
      `The ${testName} ran for more than ${limitSeconds} s and was stopped${waiting.length > 0 ? `, waiting for ${waiting.join('; ')}` : ''}.`,
    );
    stopChildren();
    process.exit(1);
  }, limitSeconds * 1000).unref();
}

export { stopChildren };

// What the test waits for now, named if the whole run is stopped.
const waits = new Set();

async function waitingFor(what, body) {
  const wait = { what };
  waits.add(wait);
  try {
    return await body();
  } finally {
    waits.delete(wait);
  }
}

// A temporary folder removed when the test ends, made in `within` (by default the system's
// temporary folder).
export function temporaryFolder(prefix, within = tmpdir()) {
  const folder = mkdtempSync(path.join(within, prefix));
  // A process on its way out (a web process the program left) may still add a file as the folder
  // is emptied: it is emptied again.
  cleanups.push(() => rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 }));
  return folder;
}

// A copy of the data home `source` in a temporary folder named after `prefix`, as a person copies
// a program's data: without the socket a program listens on there (one the driver ended abruptly
// leaves it behind), which is no file to copy.
export function copiedDataHome(source, prefix) {
  const home = temporaryFolder(prefix);
  cpSync(source, home, { recursive: true, filter: (entry) => !lstatSync(entry).isSocket() });
  return home;
}

// Where the program looks for its web-process extension: below the folder that holds its bin/, the
// same in the build tree and once installed (src/platform/web_process_extension.cpp).
const kWebProcessExtension = path.join('lib', 'quillora', 'web-process-extension', 'quillora-web-process.so');
const kNameLookupRefusal = path.join('lib', 'quillora', 'quillora-name-lookup-refusal.so');

/**
 * A copy of the shipped program in a temporary folder of its own, laid out as the program expects
 * (bin/quillora, and its web-process extension under lib/), that every user may enter and read: a
 * program started as another user runs from here, since the build's own copy lies wherever the
 * checkout does, often below a folder only its owner may enter (root's home, a `mktemp -d` folder).
 * `extension` is the module's content, or null for none; by default the build's own, found beside
 * the program's bin/ as the program finds it. `nameLookupRefusal`, the library that keeps the
 * program's children from looking up host names (lib/quillora): true for the build's own, false for
 * none, or the file's content. `companions` are programs copied into the same bin/. The temporary
 * folder is made in `within` (by default the system's temporary folder), and the copy laid out in
 * its folder `folderName` when one is given. Gives the copy's path, the companions' paths, in their
 * order, and the name-lookup refusal's path (null without one).
 */
export function stagedProgram(
  programBinary,
  { extension, nameLookupRefusal = true, companions = [], within, folderName = '' } = {},
) {
  const tree = path.join(temporaryFolder('quillora-program-', within), folderName);
  const place = (relative, write, mode) => {
    const file = path.join(tree, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    // mkdtemp makes the folder 0700, and a umask may narrow the rest.
    for (let folder = path.dirname(file); folder.startsWith(tree); folder = path.dirname(folder)) chmodSync(folder, 0o755);
    write(file);
    chmodSync(file, mode);
    return file;
  };
  const copyOf = (source) => (file) => copyFileSync(source, file);
  const binary = place(path.join('bin', 'quillora'), copyOf(programBinary), 0o755);
  const buildsOwn = (relative) => path.join(path.dirname(path.dirname(path.resolve(programBinary))), relative);
  if (extension !== null) {
    place(kWebProcessExtension, extension === undefined ? copyOf(buildsOwn(kWebProcessExtension)) : (file) => writeFileSync(file, extension), 0o644);
  }
  const refusal =
    nameLookupRefusal === false
      ? null
      : place(
          kNameLookupRefusal,
          nameLookupRefusal === true ? copyOf(buildsOwn(kNameLookupRefusal)) : (file) => writeFileSync(file, nameLookupRefusal),
          0o644,
        );
  const placed = companions.map((companion) => place(path.join('bin', path.basename(companion)), copyOf(companion), 0o755));
  return { binary, companions: placed, nameLookupRefusal: refusal };
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How long a program's page may take to boot, and so to show its window: three processes and the
// page's scripts run without a compiler take about three processor seconds, a second or two on a
// quiet machine, up to half a minute on a loaded one and more under the sanitizers.
export const kPageBootMs = 60_000;
// How long the driver may take to answer a request: a new session is answered once the program has
// started, well within the time its page may take to boot.
const kDriverAnswerMs = kPageBootMs;

export function waitFor(what, check, timeoutMs = 20_000) {
  return waitingFor(what, async () => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  });
}

// An Xvfb display of the test's own, as ":N". With `overTcp` it also listens on TCP port 6000 + N,
// on every address of the machine, where it answers anyone: only inside a network namespace of the
// test's own.
export function startXvfb({ overTcp = false } = {}) {
  return new Promise((resolve, reject) => {
    const xvfb = track(
      // -noreset: by default the server starts itself anew whenever its last client goes, and a
      // program that connects meanwhile (the next one a test starts, after the last ended) finds no
      // display to open.
      spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-noreset', overTcp ? '-listen' : '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
      }),
    );
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

// A port found free is only free until someone takes it. Our driver takes the one freePort finds
// when it starts, and WebKitWebDriver finds the port of each program's inspector the same way, which
// the program takes only once it runs: a test beside another could take the port the other has
// found, and that program then starts without its inspector and the session never opens. So a test
// holds this lock, one for the whole machine, from finding a port to its being taken. A lock the
// kernel holds for a child process goes with the test, however it ends.
async function whileTakingPorts(work) {
  const lockFile = path.join(tmpdir(), 'quillora-real-window-ports.lock');
  const holder = track(spawn('flock', [lockFile, 'sh', '-c', 'echo held; exec cat'], { stdio: ['pipe', 'pipe', 'inherit'] }));
  await new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    holder.once('error', reject);
    holder.once('exit', (code) => reject(new Error(`flock ended with ${code} before it held ${lockFile}`)));
  });
  try {
    return await work();
  } finally {
    holder.stdin.end();
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// WebKitWebDriver started in `env`; the programs it starts inherit that environment. With `asUser`
// ({uid, gid}; only root may ask) it runs as that user, and so do the programs it starts.
export async function startDriver(env, { asUser } = {}) {
  return whileTakingPorts(async () => {
    const port = await freePort();
    const driverCommand = ['WebKitWebDriver', `--port=${port}`];
    const command = asUser
      ? ['setpriv', `--reuid=${asUser.uid}`, `--regid=${asUser.gid}`, '--clear-groups', ...driverCommand]
      : driverCommand;
    const driverProcess = track(spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'ignore', 'inherit'] }));
    const driver = new Driver(`http://127.0.0.1:${port}`, driverProcess.pid);
    await waitFor('WebKitWebDriver', () => fetch(`${driver.url}/status`).then((r) => r.ok, () => false));
    return driver;
  });
}

// WebDriver's codes for keys that have no character of their own; a modifier stays down in one
// `typeInto` until `release`.
export const KEY = { release: '\uE000', backspace: '\uE003', tab: '\uE004', enter: '\uE007', shift: '\uE008', control: '\uE009', escape: '\uE00C' };

export class Driver {
  // `pid`: the driver's process, whose children are the programs of its sessions.
  constructor(url, pid) {
    this.url = url;
    this.pid = pid;
    this.programs = new Map();
  }

  // A request the driver leaves unanswered fails, naming it, instead of holding up every wait that
  // polls through it: the driver answers a script within its limit, and a new session once the
  // program runs or has failed to.
  request(method, path, body) {
    const what = `the driver's answer to ${method} ${path}`;
    return waitingFor(what, async () => {
      const response = await fetch(this.url + path, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(kDriverAnswerMs),
      }).catch((error) => {
        throw error.name === 'TimeoutError' ? new Error(`no answer within ${kDriverAnswerMs / 1000} s: ${what}`) : error;
      });
      const json = await response.json();
      if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
      return json.value;
    });
  }

  // The session opens as soon as the program runs, before its page has booted, so the session is
  // handed over once it has (the program's page marks its html `data-app-bootstrap` "pending" until
  // then), and each wait of a test is left for what the page does.
  async openSession(binary, extraArgs = []) {
    const running = new Set(childrenOf(this.pid));
    // The driver answers once the program's inspector took its port.
    const value = await whileTakingPorts(() =>
      this.request('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary, args: ['--automation', ...extraArgs] },
            timeouts: { script: 20_000 },
          },
        },
      }),
    );
    const session = value.sessionId;
    this.programs.set(session, childrenOf(this.pid).find((pid) => !running.has(pid)));
    await waitFor(
      'the page to boot',
      async () => {
        const reply = await this.inPage(
          session,
          "return document.readyState !== 'loading' && document.documentElement.dataset.appBootstrap !== 'pending';",
        ).catch(() => null);
        return reply?.ok && reply.value;
      },
      kPageBootMs,
    );
    return session;
  }

  // Ends the session and returns once its program has ended. The driver ends a program that is
  // still running abruptly (nothing of the program's own way out runs), but it answers before the
  // program has gone: one that went on meanwhile would still write into its data folder as the next
  // step of a test removes or reads it, or keep another program of the same folder waiting. That
  // the driver finds no window to close is expected.
  async closeSession(session) {
    await this.request('DELETE', `/session/${session}`).catch(() => undefined);
    const program = this.programs.get(session);
    this.programs.delete(session);
    if (program === undefined || !isAlive(program)) return;
    try {
      process.kill(program, 'SIGKILL');
    } catch {
      // It has ended already.
    }
    await waitFor('the program of the session to end', () => !isAlive(program));
  }

  // Runs `body` as an async function in the session's current page and gives {ok, value} or
  // {ok: false, error}.
  async inPage(session, body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1)).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, error: error instanceof Error ? 'Error: ' + error.message : error }));`;
    return this.request('POST', `/session/${session}/execute/async`, { script, args });
  }

  async invokeInPage(session, command, args = {}) {
    return this.inPage(session, 'return window.__QUILLORA_BRIDGE__.invoke(args[0], args[1]);', [command, args]);
  }

  // The page's first element matching a CSS selector, as the driver's element reference.
  async findElement(session, selector) {
    return this.request('POST', `/session/${session}/element`, { using: 'css selector', value: selector });
  }

  // Types `text` into the element as key presses, the way a person would.
  async typeInto(session, selector, text) {
    const element = Object.values(await this.findElement(session, selector))[0];
    await this.request('POST', `/session/${session}/element/${element}/value`, { text });
  }

  // Sends `text` as key presses to whatever holds the keyboard focus, the way a person types on.
  async typeIntoFocused(session, text) {
    const element = Object.values(await this.request('GET', `/session/${session}/element/active`))[0];
    await this.request('POST', `/session/${session}/element/${element}/value`, { text });
  }

  // Types `text` into the field whose label reads `label` (no quotation mark in it), as key presses.
  async typeIntoLabelled(session, label, text) {
    const xpath = `//*[@id = //label[normalize-space() = '${label}']/@for]`;
    const element = Object.values(await this.request('POST', `/session/${session}/element`, { using: 'xpath', value: xpath }))[0];
    await this.request('POST', `/session/${session}/element/${element}/value`, { text });
  }

  async click(session, selector) {
    const element = Object.values(await this.findElement(session, selector))[0];
    await this.request('POST', `/session/${session}/element/${element}/click`, {});
  }

  // Waits until the page's text holds `text`.
  async waitForText(session, text, timeoutMs = 20_000) {
    await waitFor(
      `the page to show "${text}"`,
      async () => {
        const reply = await this.inPage(session, 'return document.body.innerText.includes(args[0]);', [text]);
        return reply.ok && reply.value;
      },
      timeoutMs,
    );
  }

  // Begins to note whether the page's text holds `text` at any moment from now on, however briefly
  // (a message the page takes away again at once); gives a function that tells whether it has, to be
  // asked once: asking ends the watch. Each watch notes for itself: what an earlier watch of the same
  // text saw says nothing of this one.
  async watchForText(session, text) {
    const reply = await this.inPage(
      session,
      `const text = args[0];
       const watch = { seen: document.body.textContent.includes(text), observer: null };
       if (!watch.seen) {
         // Called after each change of the page, before it is drawn and before the next task runs.
         watch.observer = new MutationObserver(() => {
           if (!document.body.textContent.includes(text)) return;
           watch.seen = true;
           watch.observer.disconnect();
         });
         watch.observer.observe(document.body, { subtree: true, childList: true, characterData: true });
       }
       const watches = (window.__testTextWatches ??= []);
       watches.push(watch);
       return watches.length - 1;`,
      [text],
    );
    if (!reply.ok) throw new Error(`cannot watch the page: ${JSON.stringify(reply.error)}`);
    const id = reply.value;
    return async () => {
      const seen = await this.inPage(
        session,
        `const watch = window.__testTextWatches?.[args[0]];
         watch?.observer?.disconnect();
         return watch?.seen === true;`,
        [id],
      );
      return seen.ok && seen.value === true;
    };
  }

  // Clicks the page's first element that an XPath expression finds, once the page holds one.
  async clickXPath(session, xpath, timeoutMs = 20_000) {
    const found = await waitFor(
      `the page to hold ${xpath}`,
      () => this.request('POST', `/session/${session}/element`, { using: 'xpath', value: xpath }).catch(() => null),
      timeoutMs,
    );
    await this.request('POST', `/session/${session}/element/${Object.values(found)[0]}/click`, {});
  }

  // Clicks the page's first button whose text (white space collapsed) or accessible label is
  // `text`, or, with `prefix`, whose text begins with it. `text` holds no quotation mark.
  async clickButton(session, text, { prefix = false } = {}) {
    const test = prefix ? `starts-with(normalize-space(), '${text}')` : `normalize-space() = '${text}' or @aria-label = '${text}'`;
    await this.clickXPath(session, `//button[${test}]`);
  }

  // Waits until the page holds an element matching a CSS selector.
  async waitForElement(session, selector, timeoutMs = 20_000) {
    await waitFor(
      `the page to hold ${selector}`,
      async () => {
        const reply = await this.inPage(session, 'return document.querySelector(args[0]) !== null;', [selector]);
        return reply.ok && reply.value;
      },
      timeoutMs,
    );
  }

  // Empties a field the way a person does, selecting all of it and deleting it with keys. The
  // driver's own clear sets the value from outside the page's input events, so a page that holds
  // the field's value (React's controlled inputs) never hears of it, and its next render puts the
  // old text back under whatever is typed next.
  async clear(session, selector) {
    await this.typeInto(session, selector, `${KEY.control}a${KEY.release}${KEY.backspace}`);
  }

  // Creates a vault on the first-run form of a fresh data folder and waits for its empty workspace.
  async createVault(session, masterPassword) {
    await this.waitForText(session, 'Crea tu bóveda local');
    await this.typeInto(session, '#new-master-password', masterPassword);
    await this.typeInto(session, '#confirm-master-password', masterPassword);
    await this.click(session, 'form button[type=submit]');
    await this.waitForText(session, 'Tu bóveda está vacía.');
  }

  // WebKit answers a screenshot with the next frame the page draws, and a page at rest (its window
  // without the focus, nothing moving) draws none, so the request would wait for ever. Until it is
  // answered the page is made to draw again: a transparent pixel, added for two frames and removed,
  // leaves the picture as it was.
  async saveScreenshot(session, file) {
    const taken = this.request('GET', `/session/${session}/screenshot`);
    const answered = () => Promise.race([taken.then(() => true), sleep(500).then(() => false)]);
    while (!(await answered())) {
      await this.inPage(
        session,
        `const pixel = document.createElement('div');
         pixel.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none';
         document.body.append(pixel);
         await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
         pixel.remove();`,
      );
    }
    const png = await taken;
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, Buffer.from(png, 'base64'));
  }
}

// Where an X11 window is on the screen and its size: {x, y, width, height}.
export async function windowGeometry(env, window) {
  const text = await xdotool(env, ['getwindowgeometry', '--shell', window]);
  const [x, y, width, height] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((name) => Number(new RegExp(`^${name}=(\\d+)$`, 'm').exec(text)[1]));
  return { x, y, width, height };
}

// The X11 windows whose title is exactly `title`, as decimal ids; visible ones only when asked.
// The search walks every window of the screen, and one that ends during the walk (a tooltip, a
// program's hidden helper window) fails it with an X error that says nothing of the windows asked
// for: it would read as "none", so the walk is made again.
export async function windowsTitled(env, title, { onlyVisible = false } = {}) {
  const args = ['search', ...(onlyVisible ? ['--onlyvisible'] : []), '--name', `^${title}$`];
  const kWalks = 50;
  for (let walk = 1; ; walk += 1) {
    const { error, stdout, stderr } = await new Promise((resolve) => {
      execFile('xdotool', args, { env }, (error, stdout, stderr) => resolve({ error, stdout, stderr }));
    });
    if (!error) return stdout.split('\n').filter((line) => line.trim().length > 0);
    if (!stderr.includes('X Error')) return [];
    if (walk === kWalks) throw new Error(`xdotool ${args.join(' ')} met an X error on each of ${kWalks} walks:\n${stderr}`);
  }
}

// The visible window titled exactly `title` that is a dialog (by its _NET_WM_WINDOW_TYPE), as a
// decimal id, once there is one.
export function dialogTitled(env, title, timeoutMs = 20_000) {
  const isDialog = async (window) => (await xprop(env, ['-id', window, '_NET_WM_WINDOW_TYPE'])).includes('_NET_WM_WINDOW_TYPE_DIALOG');
  return waitFor(`the dialog "${title}"`, async () => {
    for (const window of await windowsTitled(env, title, { onlyVisible: true })) {
      if (await isDialog(window)) return window;
    }
    return null;
  }, timeoutMs);
}

// What xprop prints for `args` on the display of `env` ("" when it fails).
export function xprop(env, args) {
  return new Promise((resolve) => {
    execFile('xprop', args, { env }, (error, stdout) => resolve(error ? '' : stdout));
  });
}

export function xdotool(env, args) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { env }, (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
}

// Answers the GTK file dialog titled `title` with the path `file`, typed as a person would: Ctrl+L
// for the location field, Ctrl+A to select what it holds, the path over it, then Enter. A dialog
// still being built can miss the first keys, and the location field completes what is typed, so
// the keys go in groups with a short pause, and again until the dialog has gone or `timeoutMs` ends.
export async function answerFileDialog(env, title, file, timeoutMs = 45_000) {
  const deadline = Date.now() + timeoutMs;
  const shown = () => windowsTitled(env, title, { onlyVisible: true });
  const [window] = await waitFor(`the "${title}" dialog`, async () => {
    const ids = await shown();
    return ids.length > 0 ? ids : null;
  }, timeoutMs);
  for (;;) {
    for (const keys of [['key', 'ctrl+l'], ['key', 'ctrl+a'], ['type', '--delay', '5', file], ['key', 'Return']]) {
      await sleep(400);
      await xdotool(env, ['windowfocus', '--sync', window, ...keys]).catch(() => undefined);
    }
    const remaining = deadline - Date.now();
    if (remaining <= 0) throw new Error(`the "${title}" dialog did not take ${file}`);
    const gone = await waitFor(`the "${title}" dialog to close`, async () => (await shown()).length === 0, Math.min(3_000, remaining)).catch(() => false);
    if (gone) return;
  }
}

// What the shipped program's tests start with: their own display, a data home of their own (a
// temporary folder named after `prefix`), the environment the program gets, and the driver. With
// `asUser` ({uid, gid}; only root may ask) the driver and the program run as that user, whose home
// and runtime folder is the data home, the one folder it owns. With `displayOverTcp` the program
// reaches its display as "localhost:N", over TCP (see startXvfb); `display` stays ":N" for the
// test's own tools.
export async function startProgramEnvironment(prefix, { asUser, displayOverTcp = false } = {}) {
  const display = await startXvfb({ overTcp: displayOverTcp });
  const dataHome = temporaryFolder(prefix);
  let ownFolders = {};
  if (asUser) {
    chownSync(dataHome, asUser.uid, asUser.gid);
    ownFolders = { HOME: dataHome, XDG_RUNTIME_DIR: dataHome };
  }
  const env = withoutLeakCheck({
    ...process.env,
    ...ownFolders,
    DISPLAY: displayOverTcp ? `localhost${display}` : display,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    XDG_DATA_HOME: dataHome,
  });
  return { env, display, dataHome, driver: await startDriver(env, { asUser }) };
}

// A compositing manager (xcompmgr) on the display of `env`, so that a window with an alpha channel
// shows what lies behind it. It prints nothing once it runs; the pause is ample for it to take
// over the display's windows.
export async function startCompositor(env) {
  const compositor = track(spawn('xcompmgr', [], { env, stdio: 'ignore' }));
  await sleep(500);
  if (compositor.exitCode !== null) throw new Error(`xcompmgr ended with ${compositor.exitCode}`);
  return compositor;
}

// A window manager on the display of `env`, once it has taken over the display (from the one that
// ran there, if any) and every window shown there: a person's desktop, where the manager decides
// which window gets the focus. Xvfb alone runs none. `name`: metacity, GNOME's classic one, or
// openbox; both weigh a request for the focus by the time of the person's action it answers (their
// focus-stealing prevention).
//
// A manager names itself on the screen before it takes over the windows already shown, and openbox
// then takes each into a frame that it shows only afterwards, the window meanwhile mapped but not
// viewable: a step in between found a window that was shown read as hidden (so quick search was
// never hidden, and came back on the screen once its frame showed), or clicked a window that the
// manager had not yet taken over (no focus came of it). The wait lasts until the new manager lists
// every window shown before (_NET_CLIENT_LIST, which a manager empties as it leaves) and shows it.
export async function startWindowManager(env, name = 'metacity') {
  const shown = await windowsToManage(env);
  const manager = track(spawn(name, ['--replace'], { env, stdio: 'ignore' }));
  await waitFor(`${name} to take over the display`, async () => {
    if (manager.exitCode !== null) throw new Error(`${name} ended with ${manager.exitCode}`);
    const check = /window id # (0x[0-9a-f]+)/.exec(await xprop(env, ['-root', '_NET_SUPPORTING_WM_CHECK']))?.[1];
    if (check === undefined || !(await xprop(env, ['-id', check, '_NET_WM_NAME'])).toLowerCase().includes(`"${name}"`)) return false;
    const listed = listedWindows(await xprop(env, ['-root', '_NET_CLIENT_LIST']));
    for (const window of shown) {
      const state = /Map State: (\w+)/.exec(await windowInfo(env, window))?.[1];
      // One its program hid or ended meanwhile is left to no manager.
      if (state !== undefined && state !== 'IsUnmapped' && !(listed.includes(window) && state === 'IsViewable')) return false;
    }
    return true;
  });
  return manager;
}

// The windows given in a window-list property as xprop prints it, as numbers.
const listedWindows = (text) => (/window id # (.*)/.exec(text)?.[1] ?? '').split(',').map((id) => Number(id.trim())).filter(Boolean);

// What xwininfo tells of `window` (a number); "" when it is gone.
function windowInfo(env, window) {
  return new Promise((resolve) => {
    execFile('xwininfo', ['-id', String(window)], { env }, (error, stdout) => resolve(error ? '' : stdout));
  });
}

// The windows shown on the display of `env` that a window manager starting now takes over: those
// the running one lists, or with none, the top-level windows shown, save those no manager takes
// (override-redirect ones: menus, tooltips) and input-only ones, which show nothing.
async function windowsToManage(env) {
  const runs = /window id #/.test(await xprop(env, ['-root', '_NET_SUPPORTING_WM_CHECK']));
  const candidates = runs
    ? listedWindows(await xprop(env, ['-root', '_NET_CLIENT_LIST']))
    : await new Promise((resolve) => {
        execFile('xwininfo', ['-root', '-children'], { env }, (error, stdout) =>
          resolve(error ? [] : [...stdout.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((match) => Number(match[1]))));
      });
  const shown = [];
  for (const window of candidates) {
    const info = await windowInfo(env, window);
    if (/Map State: IsViewable/.test(info) && /Override Redirect State: no/.test(info) && /Class: InputOutput/.test(info)) shown.push(window);
  }
  return shown;
}

// The shipped program the driver started: its visible `main` window and its process.
export async function mainProgramWindow(env) {
  const [window] = await waitFor('the main window', async () => {
    const ids = await windowsTitled(env, 'Quillora', { onlyVisible: true });
    return ids.length > 0 ? ids : null;
  });
  const pid = Number((await xdotool(env, ['getwindowpid', window])).trim());
  return { window, pid };
}

// Makes the quick-search page the one the driver's `session` acts on, presses the shortcut that
// shows its window, and gives the window once it is on the screen.
export async function showQuickSearch(env, driver, session) {
  const mainHandle = await driver.request('GET', `/session/${session}/window`);
  const handles = await waitFor('the quick-search page', async () => {
    const all = await driver.request('GET', `/session/${session}/window/handles`);
    return all.length === 2 ? all : null;
  });
  const quickSearch = handles.find((handle) => handle !== mainHandle);
  await driver.request('POST', `/session/${session}/window`, { handle: quickSearch });
  await xdotool(env, ['key', 'ctrl+shift+space']);
  const [shown] = await waitFor('the quick-search window', async () => {
    const found = await windowsTitled(env, 'Quillora Spotlight', { onlyVisible: true });
    return found.length > 0 ? found : null;
  });
  return shown;
}

// Presses `keys` (xdotool key names, one after the other) and waits, up to `timeoutMs`, until the
// window `shown()` gives (its id, once it is on the screen) holds the keyboard focus: the sign a
// person waits for before typing into a window a press brings up, since what is typed before goes
// to the window that had the focus. Gives that window and `focusMs`, how long after the press it was
// seen to hold the focus by the test's clock, the test's own tools' time in it (starting xdotool and
// having the display serve it took up to 10 s on a loaded machine): a figure to report apart, which
// only the wait itself bounds.
export async function pressUntilFocused(env, keys, shown, what, timeoutMs = 60_000) {
  await xdotool(env, ['key', ...keys]);
  const pressedAt = Date.now();
  const window = await waitFor(`${what} to hold the focus`, async () => {
    const id = await shown();
    return id !== undefined && Number((await xdotool(env, ['getwindowfocus'])).trim()) === Number(id) ? id : null;
  }, timeoutMs);
  return { window, focusMs: Date.now() - pressedAt };
}

// The environment for a program whose exit the test watches. Under AddressSanitizer the leak check
// is left out: GTK, WebKit, fontconfig and D-Bus keep some allocations until the process ends by
// design, which would turn every normal exit into a failure. Memory errors are still caught.
export function withoutLeakCheck(env) {
  return { ...env, ASAN_OPTIONS: [env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':') };
}

// Runs the command driver on a data folder, one JSON command a line, and gives one parsed answer
// per command ({ok: value} or the error the back end answered).
export function runCommandDriver(binary, dataFolder, commands) {
  const child = track(spawn(binary, ['--data-dir', dataFolder], { stdio: ['pipe', 'pipe', 'inherit'] }));
  let output = '';
  child.stdout.on('data', (chunk) => {
    output += chunk;
  });
  child.stdin.end(commands.map((command) => JSON.stringify(command)).join('\n') + '\n');
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => {
      if (code !== 0) reject(new Error(`command_driver ended with ${code}`));
      else resolve(output.trim().split('\n').map((line) => JSON.parse(line)));
    });
  });
}

// What the X clipboard of the test's display holds now ("" when it holds nothing).
export function xclip(env) {
  return new Promise((resolve) => {
    execFile('xclip', ['-o', '-selection', 'clipboard'], { env, timeout: 5_000 }, (error, stdout) => resolve(error ? '' : stdout));
  });
}

// Calls `handle` with each line that `stream` gives, without its line feed. A screen grab's line is
// megabytes long and comes in dozens of chunks: each chunk is searched alone and the line joined
// once at its end (searching the growing text again for each chunk copied it whole every time).
// Decoded as a stream, so that a character split between two chunks stays whole.
function eachLine(stream, handle) {
  let parts = [];
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    let start = 0;
    let end;
    while ((end = chunk.indexOf('\n', start)) >= 0) {
      parts.push(chunk.slice(start, end));
      const line = parts.join('');
      parts = [];
      start = end + 1;
      handle(line);
    }
    if (start < chunk.length) parts.push(chunk.slice(start));
  });
}

// The command driver on a data folder kept running, for commands that depend on earlier answers
// (an import session's id): `send` writes one command and gives its answer ({ok: value} or the error
// the back end answered); events in between are passed over. `close` ends its input and waits.
export function openCommandDriver(binary, dataFolder) {
  const child = track(spawn(binary, ['--data-dir', dataFolder], { stdio: ['pipe', 'pipe', 'inherit'] }));
  const waiting = [];
  eachLine(child.stdout, (line) => {
    const answer = JSON.parse(line);
    if (answer.event === undefined) waiting.shift()?.resolve(answer);
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  exited.then((code) => {
    for (const waiter of waiting.splice(0)) waiter.reject(new Error(`command_driver ended with ${code}`));
  });
  return {
    send(command) {
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        child.stdin.write(JSON.stringify(command) + '\n');
      });
    },
    async close() {
      child.stdin.end();
      const code = await exited;
      if (code !== 0) throw new Error(`command_driver ended with ${code}`);
    },
  };
}

// Runs `binary` in `env` without the driver, with the arguments `args`, and collects what it writes
// to the error stream: `errors`, `exit` ({code, signal} once it has ended) and `ended`, a promise of
// it. With `asUser` ({uid, gid}; only root may ask) it runs as that user.
export function runProgram(binary, env, { asUser, args = [] } = {}) {
  const command = asUser
    ? ['setpriv', `--reuid=${asUser.uid}`, `--regid=${asUser.gid}`, '--clear-groups', binary, ...args]
    : [binary, ...args];
  const child = track(spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'ignore', 'pipe'] }));
  const run = { child, errors: '', exit: null };
  child.stderr.on('data', (chunk) => {
    run.errors += chunk;
  });
  run.ended = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      run.exit = { code, signal };
      resolve(run.exit);
    });
  });
  return run;
}

// The start-up steps a program run by runProgram named on its error stream, when G_MESSAGES_DEBUG
// asked for them ("quillora-startup").
export function startupSteps(run) {
  return run.errors.split('\n').flatMap((line) => {
    const step = / ms since start: (.*)$/.exec(line);
    return step ? [step[1]] : [];
  });
}

// The kernel's status text of a process, empty once it has ended.
function status(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';
  }
}

// One field of a process's status text (`Name`, `PPid`, `CapEff`...), empty when it has none.
export function statusField(pid, name) {
  const line = status(pid)
    .split('\n')
    .find((l) => l.startsWith(`${name}:`));
  return line === undefined ? '' : line.slice(name.length + 1).trim();
}

// The web processes started on the program's behalf: WebKitWebProcess descendants of `root`.
export function webProcesses(root) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || statusField(entry, 'Name') !== 'WebKitWebProces') continue;
    for (let pid = Number(entry); pid > 1; pid = Number(statusField(pid, 'PPid')) || 0) {
      if (pid === root) {
        found.push(Number(entry));
        break;
      }
    }
  }
  return found;
}

// Another program's window (x11_other_window): a plain window of colour `rrggbb` over `geometry`
// ({x, y, width, height}), mapped above every window mapped before it, with the input focus.
// `focus` takes the focus back; `serverTime` gives the display's time now; `launch`,
// `startupMessages`, `ping` and `watchFocusLost` are below; `pixel` gives the screen's colour at a point as rrggbb; `grab`
// gives the screen's colours over a rectangle as {width, height, pixels: rrggbb texts row by row,
// text: those texts as one};
// `grabStill` grabs the rectangle again until two grabs in a row agree (and, with `heldMs`, have
// agreed for that long), and gives the last; `watchFirstDraw` follows what is drawn into another
// program's window (its id) and, once it does, gives a promise of the screen over a rectangle of
// that window (window coordinates), read as `grab` reads it just after the first drawing that
// covers the rectangle.
export async function openOtherWindow(binary, env, rrggbb, { x, y, width, height }) {
  const child = track(spawn(binary, [rrggbb, String(x), String(y), String(width), String(height)], {
    env,
    stdio: ['pipe', 'pipe', 'inherit'],
  }));
  const lines = [];
  const waiting = [];
  eachLine(child.stdout, (line) => {
    if (waiting.length > 0) waiting.shift()(line);
    else lines.push(line);
  });
  const nextLine = () =>
    new Promise((resolve) => {
      if (lines.length > 0) resolve(lines.shift());
      else waiting.push(resolve);
    });
  const ask = (command) => {
    child.stdin.write(`${command}\n`);
    return nextLine();
  };
  const shown = await Promise.race([
    nextLine(),
    new Promise((_, reject) => child.on('exit', (code) => reject(new Error(`x11_other_window ended with ${code}`)))),
  ]);
  // Most grabs are only compared whole, often many times a second while a test waits for the
  // screen: the text is split into pixels only when one is read.
  const picture = (line, gwidth, gheight) => {
    let pixels;
    return {
      width: gwidth,
      height: gheight,
      text: line,
      get pixels() {
        pixels ??= line.match(/.{6}/g) ?? [];
        return pixels;
      },
    };
  };
  const grab = async (gx, gy, gwidth, gheight) => picture(await ask(`grab ${gx} ${gy} ${gwidth} ${gheight}`), gwidth, gheight);
  return {
    id: shown.split(' ')[1],
    focus: () => ask('focus'),
    // The X server's time now, as a launcher takes it from the click that starts a program.
    serverTime: async () => Number(await ask('time')),
    pixel: (px, py) => ask(`pixel ${px} ${py}`),
    grab,
    grabStill: async (gx, gy, gwidth, gheight, { heldMs = 0 } = {}) => {
      let last = null;
      let since = 0;
      return waitFor('the screen to hold still', async () => {
        const next = await grab(gx, gy, gwidth, gheight);
        if (last === null || !sameGrab(next, last)) {
          last = next;
          since = Date.now();
          return null;
        }
        return Date.now() - since >= heldMs ? next : null;
      });
    },
    watchFirstDraw: async (window, gx, gy, gwidth, gheight, timeoutMs = 20_000) => {
      const answer = await ask(`first-draw ${window} ${gx} ${gy} ${gwidth} ${gheight}`);
      if (answer !== 'watching') throw new Error('x11_other_window cannot follow what is drawn');
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`timed out waiting for a drawing into window ${window}`)), timeoutMs);
      });
      const drawn = nextLine().then((line) => {
        clearTimeout(timer);
        return picture(line, gwidth, gheight);
      });
      return { drawn: Promise.race([drawn, late]) };
    },
    // Every drawing into `window` that touches the rectangle (in its coordinates) for `durationMs`,
    // each as the screen showed it then. `watching` resolves once the watch has begun.
    watchDraws: async (window, gx, gy, gwidth, gheight, durationMs) => {
      const answer = await ask(`draws ${window} ${gx} ${gy} ${gwidth} ${gheight} ${durationMs}`);
      if (answer !== 'watching') throw new Error('x11_other_window cannot follow what is drawn');
      const drawings = (async () => {
        const seen = [];
        for (let line = await nextLine(); line !== 'done'; line = await nextLine()) seen.push(picture(line, gwidth, gheight));
        return seen;
      })();
      return { drawings };
    },
    // What was typed into the window since the last call (or since it was shown).
    typed: async () => (await ask('typed')).replace(/^typed ?/, ''),
    // Begins a launch's startup notification for startup id `id`, clicked at display time `time`,
    // as a launcher does before it starts the program.
    launch: (id, time) => ask(`launch ${id} ${time}`),
    // The startup-notification messages broadcast since the first `launch` and not yet given.
    startupMessages: async () => (await ask('startup-messages')).split('\t').slice(1),
    // Resolves once the program of another program's window (its id) has answered a ping sent to
    // it: it has read every event the display queued for it before.
    ping: (window) => ask(`ping ${window}`),
    // Once the watch has begun, gives `lostAt`, a promise of the display's time as another window
    // took the focus from this one. Nothing else may be asked of the window until it resolves.
    watchFocusLost: async () => {
      const answer = await ask('focus-lost');
      if (answer !== 'watching') throw new Error('x11_other_window cannot follow its focus');
      return { lostAt: nextLine().then(Number) };
    },
    close: () => child.stdin.end(),
  };
}

// Whether two grabs hold the same pixels, or, given `levels`, pixels whose every channel is within
// that many levels of the other's.
export function sameGrab(a, b, { levels = 0 } = {}) {
  if (a.width !== b.width || a.height !== b.height) return false;
  if (a.text === b.text) return true;
  if (levels === 0 || a.text.length !== b.text.length) return false;
  const first = Buffer.from(a.text, 'hex');
  const second = Buffer.from(b.text, 'hex');
  return first.every((channel, index) => Math.abs(channel - second[index]) <= levels);
}

// Whether process `pid` is still running: not when it has ended, also while its parent has not
// yet reaped it.
export function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^[^ ]+ \(.*\) [ZX] /s.test(stat);
  } catch {
    return false;
  }
}

// Saves what `grab` gave as a PNG image (8-bit RGB, no filter), for a person to look at.
export function saveGrabAsPng(file, { width, height, pixels }) {
  const rows = Buffer.alloc(height * (width * 3 + 1));
  pixels.forEach((hex, index) => {
    const offset = Math.floor(index / width) * (width * 3 + 1) + 1 + (index % width) * 3;
    rows.writeUIntBE(Number.parseInt(hex, 16), offset, 3);
  });
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]));
}
