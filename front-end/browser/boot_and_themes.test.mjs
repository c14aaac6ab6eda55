// The built page booting in headless Chromium on a stand-in bridge: the stored preferences are in
// force before the first render, a failed read falls back to Spanish and dark, and the theme
// `system` follows the browser's colour scheme.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  installBridgeDouble,
  saveScreenshot,
  servePageInChromium,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const chromium = servePageInChromium();

async function openPage({ answers, holdSettings, colorScheme = 'dark' }) {
  const context = await chromium.browser.newContext({ viewport: { width: 1024, height: 680 }, colorScheme });
  // The vault status never arrives, so the page stays on its boot screen.
  await installBridgeDouble(context, { answers, holdSettings, unanswered: ['get_vault_status'] });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${chromium.server.origin}/`);
  return { context, page, consoleErrors, pageErrors };
}

const documentState = (page) =>
  page.evaluate(() => ({
    bootstrap: document.documentElement.dataset.appBootstrap,
    theme: document.documentElement.dataset.theme,
    lang: document.documentElement.lang,
    bodyVisibility: getComputedStyle(document.body).visibility,
  }));

const settings = (language, theme) => ({ get_app_settings: { value: { language, theme } } });

describe('boot', { timeout: TEST_TIMEOUT }, () => {
  test('stays pending and hidden until the preferences arrive, then shows them', async () => {
    const { context, page, pageErrors } = await openPage({ answers: settings('en', 'light'), holdSettings: true });
    await page.waitForFunction(() => window.__bridgeCalls.length > 0);
    assert.deepEqual(await documentState(page), { bootstrap: 'pending', theme: 'dark', lang: 'es', bodyVisibility: 'hidden' });

    await page.evaluate(() => window.releaseSettings());
    await page.getByText('Checking the secure vault state…').waitFor();
    assert.deepEqual(await documentState(page), { bootstrap: 'ready', theme: 'light', lang: 'en', bodyVisibility: 'visible' });
    // The body's background fades in: it settles on the light base colour.
    await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(248, 250, 252)');
    // The main window shows itself as soon as its first screen is in the document, then asks for
    // focus; the screen's own query follows.
    await page.waitForFunction(() => window.__bridgeCalls.length >= 4);
    assert.deepEqual(
      await page.evaluate(() => window.__bridgeCalls.map(({ command, args }) => ({ command, args }))),
      [
        { command: 'get_app_settings', args: {} },
        { command: 'plugin:window|show', args: { label: 'main' } },
        { command: 'plugin:window|set_focus', args: { label: 'main' } },
        { command: 'get_vault_status', args: {} },
      ],
    );
    await saveScreenshot(page, 'boot-light-english-splash');
    assert.deepEqual(pageErrors, []);
    // Everything the page draws passes the program's policy: no inline style in static markup.
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
    await context.close();
  });

  test('a failing get_app_settings starts in Spanish and dark and logs the boot line once', async () => {
    const failure = { code: 'BACKEND_TASK_FAILED', message: 'La tarea del núcleo falló.' };
    const { context, page, consoleErrors } = await openPage({
      answers: { get_app_settings: { error: failure } },
      colorScheme: 'light',
    });
    await page.getByText('Verificando el estado seguro de la bóveda…').waitFor();
    assert.deepEqual(await documentState(page), { bootstrap: 'ready', theme: 'dark', lang: 'es', bodyVisibility: 'visible' });
    await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(15, 23, 42)');
    const bootLines = consoleErrors.filter((text) => text.startsWith('Quillora AppSettings bootstrap failed; using defaults.'));
    assert.equal(bootLines.length, 1);
    await saveScreenshot(page, 'boot-failed-read-dark-splash');
    await context.close();
  });
});

describe('themes', { timeout: TEST_TIMEOUT }, () => {
  test('the preference system follows the colour scheme live', async () => {
    const { context, page } = await openPage({ answers: settings('es', 'system'), colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.appBootstrap === 'ready');
    assert.equal((await documentState(page)).theme, 'light');
    await saveScreenshot(page, 'theme-system-light-splash');

    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await saveScreenshot(page, 'theme-system-dark-splash');

    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    // Only the theme attribute changed: the tokens follow it (after the body's short fade).
    await page.waitForFunction(() => getComputedStyle(document.body).color === 'rgb(15, 23, 42)');
    await context.close();
  });

  test('the preference light ignores the colour scheme', async () => {
    const { context, page } = await openPage({ answers: settings('es', 'light'), colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.appBootstrap === 'ready');
    assert.equal((await documentState(page)).theme, 'light');
    // Media query lists hear a change in the order they were made, so a listener made now hears
    // each change of the scheme after any the page made at its boot; whatever that one scheduled (a
    // render) has run by the next task after it, and shows in the frame after that. Each change is
    // waited for before the next is made: two made within one frame are never heard at all.
    const listenFor = (dark) =>
      page.evaluate((wanted) => {
        const query = matchMedia('(prefers-color-scheme: dark)');
        window.__schemeHeard = new Promise((resolve) => {
          const heard = (event) => {
            if (event.matches !== wanted) return;
            query.removeEventListener('change', heard);
            const channel = new MessageChannel();
            channel.port1.onmessage = () => requestAnimationFrame(() => resolve(true));
            channel.port2.postMessage(null);
          };
          query.addEventListener('change', heard);
        });
      }, dark);
    for (const [scheme, dark] of [['light', false], ['dark', true]]) {
      await listenFor(dark);
      await page.emulateMedia({ colorScheme: scheme });
      const heard = await page.evaluate(() => Promise.race([window.__schemeHeard, new Promise((resolve) => setTimeout(() => resolve(false), 20_000))]));
      assert.ok(heard, `the page heard the ${scheme} scheme`);
      assert.equal((await documentState(page)).theme, 'light', `with the ${scheme} scheme`);
    }
    await context.close();
  });
});

describe('motion', { timeout: TEST_TIMEOUT }, () => {
  // The boot screen's spinner is an endless animation; whoever asks for less motion gets none.
  test('the boot spinner turns only for whom motion is welcome', async () => {
    const cssAnimations = (page) =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((animation) => animation.animationName !== undefined)
          .map((animation) => animation.animationName),
      );
    for (const [reducedMotion, expected] of [['no-preference', ['spin']], ['reduce', []]]) {
      const { context, page } = await openPage({ answers: settings('es', 'dark') });
      await page.emulateMedia({ reducedMotion });
      await page.getByText('Verificando el estado seguro de la bóveda…').waitFor();
      assert.deepEqual(await cssAnimations(page), expected, reducedMotion);
      await context.close();
    }
  });
});
