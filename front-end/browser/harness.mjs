// What the page's browser tests share: the built page served on a loopback port under the
// program's content-security policy, Debian's Chromium started by its path (nothing downloads a
// browser), a small stand-in for the desktop bridge, and screenshots under build/screenshots/.

import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = path.dirname(new URL(import.meta.url).pathname);
export const pageDist = path.resolve(process.env.QUILLORA_PAGE_DIST ?? path.join(here, '..', 'dist'));
export const screenshotDir = path.resolve(process.env.QUILLORA_SCREENSHOTS ?? path.join(here, '..', '..', 'build', 'screenshots'));
const chromiumPath = process.env.QUILLORA_CHROMIUM ?? '/usr/bin/chromium';

const STYLE_NONCE = 'browser-test-nonce';
// The program's own policy, with the nonce it writes into the shell page for each answer.
const POLICY = `default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' 'nonce-${STYLE_NONCE}'; script-src 'self'; connect-src 'none'`;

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

export function launchChromium() {
  // Chromium refuses its own sandbox when run as root, which CI does.
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: chromiumPath, headless: true, args, timeout: 30_000 });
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

/** Saves a screenshot of what the page shows now, named after the test and the step. */
export async function saveScreenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: true });
}

/**
 * Builds a test-only page (a folder beside this file holding its index.html, never part of the
 * program) into a temporary folder, serves it and starts Chromium. Resolves with the browser, the
 * page's address and a `close` that undoes all three.
 */
export async function startTestPage(folder) {
  const frontEnd = path.resolve(here, '..');
  const outDir = mkdtempSync(path.join(os.tmpdir(), `quillora-${folder}-`));
  const [, browser] = await Promise.all([
    build({
      root: frontEnd,
      configFile: path.join(frontEnd, 'vite.config.ts'),
      logLevel: 'warn',
      build: { outDir, emptyOutDir: true, rollupOptions: { input: path.join(here, folder, 'index.html') } },
    }),
    launchChromium(),
  ]);
  const server = await servePage({ dist: outDir });
  return {
    browser,
    url: `${server.origin}/browser/${folder}/index.html`,
    async close() {
      await browser.close();
      await server.close();
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

/** Collects the page's console errors and uncaught exceptions, which a test expects to stay empty. */
export function collectProblems(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  return problems;
}
