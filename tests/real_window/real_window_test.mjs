// The real program in a real window: its own Xvfb display, WebKitWebDriver driving the `main`
// view through the program's --automation switch.
//
//   node real_window_test.mjs <quillora> <quillora_real_window_harness>
//
// The first binary is the shipped program; the second is the same shell and page with test-only
// commands (test_echo, test_sleep, test_emit, test_window_log, test_close_main). Every wait is bounded, and the
// whole run is stopped after 200 seconds.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import {
  bound,
  kPageBootMs,
  sleep,
  startDriver,
  startXvfb,
  stopChildren,
  temporaryFolder,
  track,
  waitFor,
  windowsTitled,
} from './harness.mjs';

const [programBinary, harnessBinary] = process.argv.slice(2);
if (!programBinary || !harnessBinary) {
  console.error('usage: node real_window_test.mjs <quillora> <quillora_real_window_harness>');
  process.exit(2);
}
bound('real-window test', 200);

let env;
let driver;

const webdriver = (method, path, body) => driver.request(method, path, body);
const openSession = (binary, extraArgs = []) => driver.openSession(binary, extraArgs);
const inPage = (session, body, args = []) => driver.inPage(session, body, args);
const invokeInPage = (session, command, args = {}) => driver.invokeInPage(session, command, args);
const anyProgramWindow = async () => (await windowsTitled(env, 'Quillora')).length > 0;
const mainWindowVisible = async () => (await windowsTitled(env, 'Quillora', { onlyVisible: true })).length > 0;

async function closeSession(session) {
  await driver.closeSession(session);
  await waitFor('the program to end', async () => !(await mainWindowVisible()), 30_000).catch(() => undefined);
}

before(async () => {
  const display = await startXvfb();
  // The shipped program keeps its data folder in a temporary place, never in the home folder.
  env = {
    ...process.env,
    DISPLAY: display,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    XDG_DATA_HOME: temporaryFolder('quillora-real-window-'),
  };
  driver = await startDriver(env);
});

after(() => {
  stopChildren();
});

describe('the shipped program', () => {
  let session;
  before(async () => {
    session = await openSession(programBinary);
  });
  after(async () => {
    await closeSession(session);
  });

  test('loads its page from its own scheme and the page shows the window', async () => {
    assert.equal(await webdriver('GET', `/session/${session}/url`), 'quillora://localhost/index.html');
    const desktop = await inPage(session, 'return window.__QUILLORA_DESKTOP__ === true;');
    assert.deepEqual(desktop, { ok: true, value: true });
    await waitFor('the main window to be shown', async () => {
      const state = await inPage(session, 'return document.visibilityState;');
      return state.value === 'visible' && (await mainWindowVisible());
    });
  });

  test('answers the app version and refuses what the permission set does not grant', async () => {
    assert.deepEqual(await invokeInPage(session, 'plugin:app|version'), { ok: true, value: '1.2.2' });
    assert.deepEqual(await invokeInPage(session, 'plugin:window|set_focus', { label: 'main' }), {
      ok: false,
      error: 'plugin:window|set_focus not allowed on window "main"',
    });
    assert.deepEqual(await invokeInPage(session, 'test_echo'), { ok: false, error: 'Command test_echo not found' });
  });

  test('refuses a call without this start\'s invoke key, and one that is no text', async () => {
    const reply = await inPage(
      session,
      `const channel = window.webkit.messageHandlers.quillora;
       const call = { cmd: 'plugin:app|version', key: '0'.repeat(64), args: {} };
       // The shell's answer is the message of the post's rejection.
       const answer = (posted) => posted.then(() => 'resolved', (error) => JSON.parse(error.message));
       return [await answer(channel.postMessage(JSON.stringify(call))), await answer(channel.postMessage(call))];`,
    );
    assert.equal(reply.ok, true, JSON.stringify(reply));
    for (const answer of reply.value) {
      assert.equal(answer.ok, false);
      assert.match(answer.error, /refused/);
    }
  });

  test('the policy refuses outside scripts, connections and images, and admits data images', async () => {
    const result = await inPage(
      session,
      `const violations = [];
       document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
       const load = (element, attribute, url) => new Promise((resolve) => {
         element.onload = () => resolve('loaded');
         element.onerror = () => resolve('blocked');
         element[attribute] = url;
         document.body.append(element);
       });
       const script = await load(document.createElement('script'), 'src', 'http://127.0.0.1:9/outside.js');
       const image = await load(new Image(), 'src', 'http://127.0.0.1:9/outside.png');
       const dataImage = await load(new Image(), 'src',
         'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7');
       const connection = await fetch('http://127.0.0.1:9/outside').then(() => 'connected', () => 'blocked');
       await new Promise((resolve) => setTimeout(resolve, 100));
       return { script, image, dataImage, connection, violations: [...new Set(violations)].sort() };`,
    );
    assert.equal(result.ok, true, JSON.stringify(result));
    const { script, image, dataImage, connection, violations } = result.value;
    assert.deepEqual({ script, image, dataImage, connection }, {
      script: 'blocked',
      image: 'blocked',
      dataImage: 'loaded',
      connection: 'blocked',
    });
    // Refused by the policy, not merely unreachable.
    assert.ok(violations.some((d) => d.startsWith('script-src')), violations.join());
    assert.ok(violations.includes('img-src'), violations.join());
    assert.ok(violations.includes('connect-src'), violations.join());
  });

  // Even the program's own page in a frame or an object would get a bridge of its own; a worker
  // would run script the page's own checks never see; a base address or a form would send what a
  // script gathered elsewhere.
  test('the policy refuses frames, objects, workers, a base address and form submission, even of its own pages', async () => {
    const result = await inPage(
      session,
      `const violations = [];
       document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
       const own = 'quillora://localhost/index.html';
       const frame = Object.assign(document.createElement('iframe'), { src: own });
       const object = Object.assign(document.createElement('object'), { type: 'text/html', data: own });
       const base = Object.assign(document.createElement('base'), { href: 'quillora://localhost/elsewhere/' });
       const form = Object.assign(document.createElement('form'), { method: 'post', action: 'http://127.0.0.1:9/form' });
       document.body.append(frame, object, form);
       document.head.prepend(base);
       form.submit();
       let worker = 'refused';
       try {
         new Worker(own).terminate();
         worker = 'made';
       } catch {}
       // Each refusal is reported by an event of its own, which a loaded machine delivers late: the
       // page waits for all five (at least 300 ms, so that a refusal of another kind shows too).
       const expected = ['base-uri', 'form-action', 'frame-src', 'object-src', 'worker-src'];
       const started = Date.now();
       while (Date.now() - started < 300 ||
              (!expected.every((directive) => violations.includes(directive)) && Date.now() - started < 15000)) {
         await new Promise((resolve) => setTimeout(resolve, 50));
       }
       for (const element of [frame, object, base, form]) element.remove();
       return { worker, violations: [...new Set(violations)].sort() };`,
    );
    assert.deepEqual(result, {
      ok: true,
      value: { worker: 'refused', violations: ['base-uri', 'form-action', 'frame-src', 'object-src', 'worker-src'] },
    });
    assert.equal(await webdriver('GET', `/session/${session}/url`), 'quillora://localhost/index.html');
  });

  test('stays on its own pages: no outside navigation and no new window', async () => {
    const opened = await inPage(session, "return window.open('quillora://localhost/index.html') === null;");
    assert.deepEqual(opened, { ok: true, value: true });
    // about:blank would load at once if the shell let the page leave its own scheme.
    await inPage(session, "location.assign('about:blank');");
    await sleep(500);
    assert.equal(await webdriver('GET', `/session/${session}/url`), 'quillora://localhost/index.html');
    assert.deepEqual(await invokeInPage(session, 'plugin:app|version'), { ok: true, value: '1.2.2' });
  });
});

describe('the shell with test commands', () => {
  let session;
  before(async () => {
    // A loaded machine can take longer than the shipped 5 s to start a sandboxed web process; the
    // fallback has its own test below, so here it must not race the page.
    session = await openSession(harnessBinary, ['--reveal-fallback-ms', '60000']);
  });
  after(async () => {
    await closeSession(session);
  });

  test('the main window was shown by its page, and by nothing else', async () => {
    await waitFor('the main window to be shown', () => mainWindowVisible(), kPageBootMs);
    assert.deepEqual(await invokeInPage(session, 'test_window_log'), { ok: true, value: ['main:page'] });
  });

  test('200 outstanding calls each get their own answer', async () => {
    const result = await inPage(
      session,
      `const calls = Array.from({ length: 200 }, (_, n) =>
         window.__QUILLORA_BRIDGE__.invoke('test_echo', { request: { n } }));
       const settled = await Promise.allSettled(calls);
       return settled.map((s) => (s.status === 'fulfilled' ? s.value.request.n : 'failed: ' + s.reason));`,
    );
    assert.deepEqual(result, { ok: true, value: Array.from({ length: 200 }, (_, n) => n) });
  });

  test('a job that sleeps does not hold back the next answer', async () => {
    const result = await inPage(
      session,
      `const bridge = window.__QUILLORA_BRIDGE__;
       const order = [];
       const slow = bridge.invoke('test_sleep', {}).then((v) => order.push('sleep:' + v));
       const fast = bridge.invoke('test_echo', { request: 1 }).then(() => order.push('echo'));
       await Promise.all([slow, fast]);
       return order;`,
    );
    assert.deepEqual(result, { ok: true, value: ['echo', 'sleep:slept'] });
  });

  test('events reach a listening page until it unlistens', async () => {
    const result = await inPage(
      session,
      `const bridge = window.__QUILLORA_BRIDGE__;
       const records = [];
       let delivered;
       const arrived = new Promise((resolve) => { delivered = resolve; });
       const handler = bridge.registerCallback((record) => { records.push(record); delivered(); });
       const eventId = await bridge.invoke('plugin:event|listen',
         { event: 'quillora://test-event', target: { kind: 'Any' }, handler });
       await bridge.invoke('test_emit', { request: 'first' });
       await arrived;
       await bridge.invoke('plugin:event|unlisten', { event: 'quillora://test-event', eventId });
       await bridge.invoke('test_emit', { request: 'second' });
       await bridge.invoke('test_echo', {});
       await new Promise((resolve) => setTimeout(resolve, 200));
       return { eventId, records };`,
    );
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.deepEqual(result.value.records, [
      { event: 'quillora://test-event', id: result.value.eventId, payload: { request: 'first' } },
    ]);
  });

  test('closing the main window ends the program', async () => {
    // Called after the script has returned: the window, and the driver's way back, go away with
    // the program.
    await webdriver('POST', `/session/${session}/execute/sync`, {
      script: "setTimeout(() => window.__QUILLORA_BRIDGE__.invoke('test_close_main', {}), 200); return true;",
      args: [],
    });
    await waitFor('every window of the program to be gone', async () => !(await anyProgramWindow()));
  });
});

describe('a page that never shows its window', () => {
  test('keeps the window hidden until the page asks', async () => {
    const session = await openSession(harnessBinary, ['--page', 'images/icon.png', '--reveal-fallback-ms', '60000']);
    try {
      await sleep(500);
      assert.equal(await mainWindowVisible(), false);
      assert.deepEqual(await inPage(session, 'return document.visibilityState;'), { ok: true, value: 'hidden' });
      assert.deepEqual(await invokeInPage(session, 'plugin:window|show', { label: 'main' }), { ok: true, value: null });
      await waitFor('the main window to be shown', () => mainWindowVisible());
      assert.deepEqual(await invokeInPage(session, 'test_window_log'), { ok: true, value: ['main:page'] });
    } finally {
      await closeSession(session);
    }
  });

  // Runs the harness without the driver and waits for the window to be shown for `cause`.
  async function expectShownByShell(args, cause) {
    const harness = track(spawn(harnessBinary, args, { env, stdio: ['ignore', 'ignore', 'pipe'] }));
    let errors = '';
    harness.stderr.on('data', (chunk) => {
      errors += chunk;
    });
    try {
      await waitFor(`the window to be shown (${cause})`, async () => errors.includes(`shown main:${cause}`));
      await waitFor('the main window to be visible', () => mainWindowVisible());
      assert.equal(errors.match(/shown main:/g).length, 1, errors);
    } finally {
      harness.kill('SIGTERM');
      await waitFor('the harness to end', async () => harness.exitCode !== null || harness.signalCode !== null);
    }
  }

  test('gets its window shown by the shell after the fallback delay', async () => {
    await expectShownByShell(['--page', 'images/icon.png', '--reveal-fallback-ms', '300'], 'fallback');
  });

  test('gets its window shown at once when the page cannot load', async () => {
    await expectShownByShell(['--no-page-files', '--reveal-fallback-ms', '60000'], 'load-failed');
  });
});
