// What the page's browser tests share: the built page served on a loopback port under the
// program's content-security policy, Debian's Chromium started by its path (nothing downloads a
// browser), a small stand-in for the desktop bridge, and screenshots under build/screenshots/.

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { after, before } from 'node:test';

import { chromium } from 'playwright-core';

import { buildTestPages, TEST_PAGES } from './build_test_pages.mjs';

// Not the URL's own path, which keeps a space or a letter outside ASCII percent-encoded.
const here = path.dirname(fileURLToPath(import.meta.url));
export const pageDist = path.resolve(process.env.QUILLORA_PAGE_DIST ?? path.join(here, '..', 'dist'));
const screenshotDir = path.resolve(process.env.QUILLORA_SCREENSHOTS ?? path.join(here, '..', '..', 'build', 'screenshots'));
// Debian's Chromium headless shell: the same engine without a browser's windows and their pages,
// a quarter less processor time for each test file than the full browser run headless.
const chromiumPath = process.env.QUILLORA_CHROMIUM ?? '/usr/bin/chromium-headless-shell';

const STYLE_NONCE = 'browser-test-nonce';
// The program's own policy, with the nonce it writes into the shell page for each answer.
const POLICY =
  `default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' 'nonce-${STYLE_NONCE}'; ` +
  `connect-src 'none'; base-uri 'none'; form-action 'none'; object-src 'none'; frame-src 'none'; ` +
  `child-src 'none'; script-src 'self'`;

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

/**
 * Serves a built page (by default the program's own) from a loopback port; resolves with its
 * origin and a way to stop it.
 */
export function servePage({ dist = pageDist } = {}) {
  const server = createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://localhost');
    const relative = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname).replace(/^\/+/, '');
    const file = path.resolve(dist, relative);
    if (!file.startsWith(dist + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    if (relative === 'index.html') body = Buffer.from(body.toString('utf8').replaceAll('QUILLORA_STYLE_NONCE', STYLE_NONCE));
    response.writeHead(200, {
      'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'content-security-policy': POLICY,
      'cache-control': 'no-store',
    });
    response.end(body);
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

// Headless Chromium composites on the processor, and there a backdrop blur is redrawn over the
// whole window for every frame that changes anything while a dialog, the toast or quick search is
// up: some 140 ms of processor time a frame (a caret's blink, a key typed, each frame of a fade),
// most of what the browser tests cost. Every page therefore draws without it, except for the frame
// a screenshot takes (`drawnWithBlur`), so the pictures show what the program shows. The blur
// decides nothing else: the blurred layers are the fixed full-window scrims and the toast, which
// hold no fixed-position element whose containing block it would change, and no check reads it.
const BLUR_OFF_RULE = '*, *::before, *::after { backdrop-filter: none !important; }';

function drawWithoutBlur(rule) {
  // A constructed style sheet, which the page's content-security policy does not govern: the
  // policy under test stays the program's own, and nothing is added to the page's own markup.
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(rule);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  Object.defineProperty(window, '__drawBlur', { value: (drawn) => sheet.replaceSync(drawn ? '' : rule) });
}

async function contextWithoutBlur(context) {
  await context.addInitScript(drawWithoutBlur, BLUR_OFF_RULE);
  return context;
}

export async function launchChromium() {
  // Chromium refuses its own sandbox when run as root, which CI does.
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args,
    timeout: 30_000,
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => contextWithoutBlur(await newContext(options));
  // As Playwright's own: the page owns its context, which closes with it.
  browser.newPage = async (options) => {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    page.once('close', () => context.close().catch(() => undefined));
    return page;
  };
  return browser;
}

/** Runs `shoot` (a screenshot of `page`) with every backdrop blur drawn, as the program draws it. */
async function drawnWithBlur(page, shoot) {
  await page.evaluate(() => window.__drawBlur?.(true));
  try {
    return await shoot();
  } finally {
    await page.evaluate(() => window.__drawBlur?.(false)).catch(() => undefined);
  }
}

/**
 * For a test file whose tests each open their own pages: the program's page served and Chromium
 * started before its tests, both stopped after them. `server` and `browser` are set once the tests run.
 */
export function servePageInChromium() {
  const held = { server: undefined, browser: undefined };
  before(async () => {
    [held.server, held.browser] = await Promise.all([servePage(), launchChromium()]);
  });
  after(async () => {
    await held.browser?.close();
    await held.server?.close();
  });
  return held;
}

/**
 * Puts a stand-in for the desktop bridge into every page of `context` before the page's scripts
 * run. `answers` maps a command to {value} or {error}; the command `get_app_settings` can be held
 * back until the test calls `releaseSettings()` in the page, and the commands named in `unanswered`
 * never answer. Calls are recorded in `window.__bridgeCalls`, refusals of the content-security
 * policy in `window.__policyViolations`.
 */
export async function installBridgeDouble(context, { answers = {}, holdSettings = false, unanswered = [] } = {}) {
  await context.addInitScript(
    ({ answers, holdSettings, unanswered }) => {
      const calls = [];
      let release = () => undefined;
      const held = holdSettings ? new Promise((resolve) => (release = resolve)) : Promise.resolve();
      window.__bridgeCalls = calls;
      window.__policyViolations = [];
      document.addEventListener('securitypolicyviolation', (event) =>
        window.__policyViolations.push(`${event.effectiveDirective} ${event.blockedURI}`),
      );
      window.releaseSettings = () => release();
      window.__QUILLORA_DESKTOP__ = true;
      window.__QUILLORA_BRIDGE__ = {
        windowLabel: 'main',
        invoke: async (command, args) => {
          calls.push({ command, args });
          if (command === 'get_app_settings') await held;
          if (unanswered.includes(command)) await new Promise(() => undefined);
          const answer = answers[command] ?? { value: null };
          if ('error' in answer) throw answer.error;
          return answer.value;
        },
        registerCallback: () => 1,
        unregisterCallback: () => undefined,
      };
    },
    { answers, holdSettings, unanswered },
  );
}

/**
 * Adds to the bridge double of `context` (installed before) the two commands whose answer depends
 * on the request: a bank secret is refused with SENSITIVE_AUTHENTICATION_REQUIRED until the request
 * carries `masterPassword` (a wrong one gives INVALID_MASTER_PASSWORD), then answered from
 * `secrets` (by field); switching capture protection on is refused, as on Linux.
 */
export async function answerBankSecretsAfterStepUp(context, masterPassword, secrets = { cvv: '123', pin: '4321' }) {
  await context.addInitScript(
    ({ masterPassword, secrets }) => {
      const bridge = window.__QUILLORA_BRIDGE__;
      const answerAsRecorded = bridge.invoke;
      bridge.invoke = async (command, args) => {
        if (command === 'reveal_bank_secret' || command === 'copy_bank_secret') {
          window.__bridgeCalls.push({ command, args });
          const request = args.request;
          if (request.masterPassword === undefined) throw { code: 'SENSITIVE_AUTHENTICATION_REQUIRED', message: 'x' };
          if (request.masterPassword !== masterPassword) throw { code: 'INVALID_MASTER_PASSWORD', message: 'x' };
          return command === 'copy_bank_secret' ? null : { value: secrets[request.field] };
        }
        if (command === 'set_window_content_protection' && args.request.enabled) {
          window.__bridgeCalls.push({ command, args });
          throw { code: 'WINDOW_PROTECTION_FAILURE', message: 'x' };
        }
        return answerAsRecorded(command, args);
      };
    },
    { masterPassword, secrets },
  );
}

/**
 * Lets a test deliver back-end events to the page of `context`, whose bridge double (installed
 * before) otherwise delivers none: `window.deliverEvent(event, payload)` calls every handler the
 * page listens to that event with.
 */
export async function deliverEvents(context) {
  await context.addInitScript(() => {
    const bridge = window.__QUILLORA_BRIDGE__;
    const handlers = new Map();
    const listening = [];
    const invoke = bridge.invoke;
    bridge.registerCallback = (handler) => {
      handlers.set(handlers.size + 1, handler);
      return handlers.size;
    };
    bridge.invoke = async (command, args) => {
      if (command !== 'plugin:event|listen') return invoke(command, args);
      listening.push({ event: args.event, handler: args.handler });
      return listening.length;
    };
    window.deliverEvent = (event, payload) =>
      listening.filter((held) => held.event === event).forEach((held, id) => handlers.get(held.handler)?.({ event, id, payload }));
  });
}

/**
 * Answers `command` on the bridge double of `context` (installed before) from `turns` in order, the
 * last one from then on, each a `{ value }` or an `{ error }`; every other command as before.
 */
export async function answerInTurn(context, command, turns) {
  await context.addInitScript(
    ({ command, turns }) => {
      const bridge = window.__QUILLORA_BRIDGE__;
      const answerAsBefore = bridge.invoke;
      let given = 0;
      bridge.invoke = async (called, args) => {
        if (called !== command) return answerAsBefore(called, args);
        window.__bridgeCalls.push({ command: called, args });
        const answer = turns[Math.min(given, turns.length - 1)];
        given += 1;
        if ('error' in answer) throw answer.error;
        return answer.value;
      };
    },
    { command, turns },
  );
}

/**
 * Makes every answer of the bridge double of `context` (and of what was added to it before) arrive
 * `ms` later, as the program's do once a worker has run the command: meanwhile the page shows its
 * busy state, disabled buttons included.
 */
export async function answerLater(context, ms) {
  await context.addInitScript((ms) => {
    const bridge = window.__QUILLORA_BRIDGE__;
    const answerAtOnce = bridge.invoke;
    bridge.invoke = async (command, args) => {
      await new Promise((resolve) => setTimeout(resolve, ms));
      return answerAtOnce(command, args);
    };
  }, ms);
}

/** Where the screenshot named `name` goes, its folder made. */
function screenshotFile(name) {
  mkdirSync(screenshotDir, { recursive: true });
  return path.join(screenshotDir, `${name}.png`);
}

/** Saves a screenshot of what the page shows now, named after the test and the step. */
export async function saveScreenshot(page, name) {
  const session = await page.context().newCDPSession(page);
  try {
    // Asked of the browser directly rather than through page.screenshot, which restyles the page
    // (to hide the caret) before and after the picture: each of those frames is drawn with the
    // blurs, the dearest frames there are, and the caret may as well show where it is.
    const { cssContentSize, cssLayoutViewport } = await session.send('Page.getLayoutMetrics');
    const width = Math.ceil(Math.max(cssContentSize.width, cssLayoutViewport.clientWidth));
    const height = Math.ceil(Math.max(cssContentSize.height, cssLayoutViewport.clientHeight));
    const beyondViewport = width > cssLayoutViewport.clientWidth || height > cssLayoutViewport.clientHeight;
    const { data } = await drawnWithBlur(page, () =>
      session.send('Page.captureScreenshot', {
        format: 'png',
        optimizeForSpeed: true,
        ...(beyondViewport ? { captureBeyondViewport: true, clip: { x: 0, y: 0, width, height, scale: 1 } } : {}),
      }),
    );
    writeFileSync(screenshotFile(name), Buffer.from(data, 'base64'));
  } finally {
    await session.detach().catch(() => undefined);
  }
}

/** Saves a screenshot of what `locator` shows now, named `name`. */
export async function saveElementScreenshot(locator, name) {
  await drawnWithBlur(locator.page(), () => locator.screenshot({ path: screenshotFile(name) }));
}

// What the browser preview always logs: it has no window to show, and the browser asks for an icon
// the page does not have.
const PREVIEW_NOISE = [/^Error al mostrar la ventana principal:/, /^Failed to load resource: .* 404/];

/** `collectProblems` on the browser preview, read by calling the answer, without the preview's expected lines. */
export function collectPreviewProblems(page) {
  const problems = collectProblems(page);
  return () => problems.filter((problem) => !PREVIEW_NOISE.some((noise) => noise.test(problem)));
}

/**
 * How long one suite of a browser test file may take: long enough for a two-core machine that also
 * runs the C++ tests, well inside the file's own CTest limit of 400 s.
 */
export const SUITE_TIMEOUT_MS = 300_000;

/** Collects the page's console errors and uncaught exceptions, which a test expects to stay empty. */
export function collectProblems(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  return problems;
}

/**
 * Serves the test-only pages and starts Chromium. The pages are the ones the build made
 * (QUILLORA_TEST_PAGES_DIST, set by CTest), else built here into a temporary folder. Resolves
 * with the browser, each page's address by folder and a `close` that undoes it all.
 */
export async function startTestPages() {
  const built = process.env.QUILLORA_TEST_PAGES_DIST;
  const outDir = built ? path.resolve(built) : mkdtempSync(path.join(os.tmpdir(), 'quillora-test-pages-'));
  const [, browser] = await Promise.all([built ? undefined : buildTestPages(outDir), launchChromium()]);
  const server = await servePage({ dist: outDir });
  return {
    browser,
    urls: Object.fromEntries(TEST_PAGES.map((folder) => [folder, `${server.origin}/browser/${folder}/index.html`])),
    async close() {
      await browser.close();
      await server.close();
      if (!built) rmSync(outDir, { recursive: true, force: true });
    },
  };
}

/** `startTestPages` for a file that uses one page: resolves with its address as `url`. */
export async function startTestPage(folder) {
  const pages = await startTestPages();
  return { browser: pages.browser, url: pages.urls[folder], close: pages.close };
}

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * Runs axe-core over what the page shows now (or only inside `scope`, a CSS selector; only the
 * rules named in `rules`, else all) and resolves with its violations as {rule, impact, help,
 * targets}. The script is evaluated through the browser's debugging protocol, which the page's
 * content-security policy does not govern, so the policy under test stays the program's own.
 */
export async function findAccessibilityViolations(page, scope = null, rules = null) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const violations = await page.evaluate(
    ({ selector, rules }) =>
      window.axe
        .run(selector ?? document, { resultTypes: ['violations'], ...(rules === null ? {} : { runOnly: { type: 'rule', values: rules } }) })
        .then((results) => results.violations),
    { selector: scope, rules },
  );
  return violations.map((violation) => ({
    rule: violation.id,
    impact: violation.impact,
    help: violation.help,
    targets: violation.nodes.map((node) => node.target.join(' ')),
    // For a contrast fault, what axe measured: the colours, the ratio found and the one needed.
    measured: violation.nodes
      .map((node) => node.any.find((check) => check.data?.contrastRatio !== undefined)?.data)
      .filter((data) => data !== undefined)
      .map((data) => `${data.fgColor} on ${data.bgColor}: ${data.contrastRatio} < ${data.expectedContrastRatio}`),
  }));
}

/**
 * Presses each of `keys` (Tab or Shift+Tab) in turn and resolves with where the focus stood after
 * each press: null outside `root` (a locator), else the focused control's `data-keyboard-reach`,
 * else 'inside'. The page writes it down itself as each press's Tab comes up and is read once at
 * the end: asking after every press doubled a walk's round trips.
 */
export async function focusAfterEachPress(page, root, keys) {
  await root.evaluate((root) => {
    const walk = { focus: [] };
    // Shift+Tab also lifts Shift: only Tab's own key marks a press.
    const record = (event) => {
      if (event.key !== 'Tab') return;
      const active = document.activeElement;
      walk.focus.push(active === null || !root.contains(active) ? null : (active.getAttribute('data-keyboard-reach') ?? 'inside'));
    };
    window.addEventListener('keyup', record, true);
    walk.stop = () => window.removeEventListener('keyup', record, true);
    window.__keyboardWalk = walk;
  });
  for (const key of keys) await page.keyboard.press(key);
  const focus = await page.evaluate(() => {
    const walk = window.__keyboardWalk;
    delete window.__keyboardWalk;
    walk.stop();
    return walk.focus;
  });
  // A key that came up where the page had no focus at all reached no listener: that press left
  // the focus outside too.
  return [...focus, ...Array(Math.max(0, keys.length - focus.length)).fill(null)];
}

/**
 * Presses Tab once more than `dialog` (a locator) holds controls that take the keyboard focus,
 * then Shift+Tab once, and resolves with the labels of the controls never reached and the number
 * of presses after which the focus stood outside the dialog.
 */
export async function tabThroughDialog(page, dialog) {
  const labels = await dialog.evaluate((root) => {
    const selector = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';
    const controls = [...root.querySelectorAll(selector)].filter(
      (element) => !element.disabled && element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden',
    );
    controls.forEach((element, index) => element.setAttribute('data-keyboard-reach', String(index)));
    return controls.map((element) => element.getAttribute('aria-label') || element.textContent?.trim() || element.getAttribute('placeholder') || element.tagName);
  });
  const focus = await focusAfterEachPress(page, dialog, [...Array(labels.length + 1).fill('Tab'), 'Shift+Tab']);
  const outside = focus.filter((where) => where === null).length;
  const reached = new Set(focus.filter((where) => where !== null));
  return { missed: labels.filter((_, index) => !reached.has(String(index))), outside };
}

/**
 * Lets one page of `context` show any of several screens: the query parameter `screen` (which
 * the page itself ignores) picks that screen's answers from `screens` (command → {value}), and
 * every other command goes to the stand-in bridge of `installBridgeDouble`, installed before.
 */
export async function answerPerScreen(context, screens) {
  await context.addInitScript((screens) => {
    const bridge = window.__QUILLORA_BRIDGE__;
    const answers = screens[new URLSearchParams(location.search).get('screen')] ?? {};
    const invoke = bridge.invoke;
    bridge.invoke = async (command, args) => {
      if (!(command in answers)) return invoke(command, args);
      window.__bridgeCalls.push({ command, args });
      return answers[command].value;
    };
  }, screens);
}

/** Creates the browser preview's vault on its first-run form and waits for the workspace. */
export async function createPreviewVault(page, masterPassword) {
  await page.locator('#new-master-password').fill(masterPassword);
  await page.locator('#confirm-master-password').fill(masterPassword);
  await page.getByRole('button', { name: 'CREAR BÓVEDA LOCAL' }).click();
  await page.getByRole('button', { name: 'Bloquear bóveda' }).waitFor();
}

/**
 * Picks the theme in the workspace's settings dialog (in Spanish), closes it again and waits
 * until every colour has faded into the new theme.
 */
export async function switchThemeThroughSettings(page, theme) {
  await page.getByRole('button', { name: 'Ajustes', exact: true }).click();
  const settings = page.getByRole('dialog', { name: /Configuración/ });
  await settings.getByRole('button', { name: theme === 'dark' ? /^Oscuro/ : /^Claro/ }).click();
  await page.waitForFunction((wanted) => document.documentElement.dataset.theme === wanted, theme);
  await settings.getByRole('button', { name: '×' }).click();
  await settings.waitFor({ state: 'detached' });
  await page.waitForFunction(() =>
    document.getAnimations().every((animation) => animation.playState !== 'running' || animation.effect?.getTiming().iterations === Infinity),
  );
}
