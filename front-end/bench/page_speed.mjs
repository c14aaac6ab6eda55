// How the page keeps up with a large vault: the workspace's credential list with 10,000
// credentials (web logins, bank cards, secure notes in many folders) under the real stores and
// gateways, in Debian's Chromium, answered by a bridge double. Prints figures against the goals
// below; it asserts nothing, since speed depends on the machine and its load.
//
//   npm run bench:page [-- --count 10000 --rounds 5 --each]   (or the CMake target page_speed_bench)
//
// `--each` also prints every keystroke's own figures, to tell a one-off cost from a steady one.

import os from 'node:os';
import { parseArgs } from 'node:util';

import { largeVault } from '../browser/fixtures.mjs';
import { installBridgeDouble, startTestPage } from '../browser/harness.mjs';

const { values: options } = parseArgs({
  options: {
    count: { type: 'string', default: '10000' },
    rounds: { type: 'string', default: '5' },
    each: { type: 'boolean', default: false },
  },
});
const COUNT = Number(options.count);
const ROUNDS = Number(options.rounds);
const VIEWPORT = { width: 1280, height: 800 };
// 12,000 px a second at 60 frames a second: a fast fling of a touchpad.
const SCROLL_STEP = 200;

// Goals on this machine, in milliseconds: from the list's answer to the grid's first paint, and
// from an input (a key in the search box, a click on a filter or folder, a jump of the scroll
// position) to the next paint; while scrolling, the longest frame of the scroll.
const GOALS = {
  firstPaint: 300,
  keystroke: 50,
  filterSwitch: 50,
  scrollJump: 50,
  scrollFrame: 50,
};

const vault = largeVault(COUNT);
// The real bridge hands the page one JSON text per answer, which the page parses.
const listAnswer = JSON.stringify(vault.credentials);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);
const ms = (value) => `${value.toFixed(1).padStart(8)} ms`;

/** A figure of several measurements {handled, painted}: the paint against the goal, the page's share beside it. */
function reportPaints(label, figures, goal) {
  const painted = figures.map((figure) => figure.painted);
  const handled = figures.map((figure) => figure.handled);
  report(`${label} (median of ${figures.length})`, median(painted), goal);
  report('  worst', max(painted), goal);
  report('  of which the page handling it (median)', median(handled));
  report('  of which the page handling it (worst)', max(handled));
}

function report(label, figure, goal) {
  const verdict = goal === undefined ? '' : figure <= goal ? `  meets ≤ ${goal} ms` : `  MISSES ≤ ${goal} ms`;
  console.log(`${label.padEnd(52)}${ms(figure)}${verdict}`);
}

async function openPage(browser, url) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  await installBridgeDouble(context, {
    answers: {
      get_app_settings: { value: { language: 'es', theme: 'dark' } },
      list_folders: { value: vault.folders },
    },
  });
  await context.addInitScript(
    ({ listAnswer }) => {
      // The list answer waits for `releaseCredentialList`, so its arrival can be timed.
      const bridge = window.__QUILLORA_BRIDGE__;
      const answerAsRecorded = bridge.invoke;
      let release = () => undefined;
      const held = new Promise((resolve) => (release = resolve));
      window.releaseCredentialList = release;
      bridge.invoke = async (command, args) => {
        if (command !== 'list_credentials') return answerAsRecorded(command, args);
        window.__bridgeCalls.push({ command, args });
        await held;
        const start = performance.now();
        const list = JSON.parse(listAnswer);
        window.__parseTime = performance.now() - start;
        return list;
      };

      // From an input event to the paint that follows it: the frame's callbacks run after the
      // event's work, and a task queued from them runs once that frame is painted. The page's own
      // share of it ends when the event has been handled: a listener on the window runs after the
      // page's listeners and after the rendering they started.
      window.__paints = [];
      let start = 0;
      let handled = Number.NaN;
      for (const type of ['keydown', 'click']) {
        document.addEventListener(
          type,
          (event) => {
            start = event.timeStamp;
            handled = Number.NaN;
            requestAnimationFrame(() => setTimeout(() => window.__paints.push({ handled, painted: performance.now() - start }), 0));
          },
          true,
        );
      }
      for (const type of ['input', 'click']) window.addEventListener(type, () => (handled = performance.now() - start));
    },
    { listAnswer },
  );
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.__bridgeCalls.some((call) => call.command === 'list_credentials'));
  return { context, page };
}

/**
 * Releases the list's answer and times it to the first cards in the document (the page's own
 * work) and to the first paint that shows them.
 */
function timeFirstPaint(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        let handled = Number.NaN;
        const observer = new MutationObserver(() => {
          if (document.querySelector('article') === null) return;
          handled = performance.now() - start;
          observer.disconnect();
        });
        observer.observe(document.body, { childList: true, subtree: true });
        const start = performance.now();
        window.releaseCredentialList();
        const check = () => {
          if (document.querySelector('article') === null) requestAnimationFrame(check);
          else setTimeout(() => resolve({ handled, painted: performance.now() - start }), 0);
        };
        requestAnimationFrame(check);
      }),
  );
}

async function paintAfter(page, act) {
  const before = await page.evaluate(() => window.__paints.length);
  await act();
  await page.waitForFunction((count) => window.__paints.length > count, before);
  return page.evaluate(() => window.__paints.at(-1));
}

const scrollArea = (page) => page.locator('main > div').first();

// Other work on the machine slows every figure; the load beside them tells how much to trust them.
// Under `taskset` the benchmark and its browser have fewer cores than the machine.
const machine = () =>
  `${os.availableParallelism()} of ${os.cpus().length} cores, load average ${os.loadavg()[0].toFixed(1)}`;

async function measure(browser, url) {
  console.log(`Credential list with ${COUNT.toLocaleString('en')} credentials, ${vault.folders.length} folders, ${VIEWPORT.width}×${VIEWPORT.height}; ${machine()}`);
  const firstPaints = [];
  let domNodes = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    const { context, page } = await openPage(browser, url);
    firstPaints.push({ ...(await timeFirstPaint(page)), parsed: await page.evaluate(() => window.__parseTime) });
    domNodes = await page.evaluate(() => document.getElementsByTagName('*').length);
    await context.close();
  }
  reportPaints("first paint after the list's answer", firstPaints, GOALS.firstPaint);
  report('  of which parsing the answer (median)', median(firstPaints.map((figure) => figure.parsed)));
  console.log(`${'  elements in the document after it'.padEnd(52)}${String(domNodes).padStart(11)}`);

  const { context, page } = await openPage(browser, url);
  await timeFirstPaint(page);
  const search = page.locator('#list-toolbar input');
  await search.focus();
  const keystrokes = [];
  const keys = [...'usuario77', 'Backspace', 'Backspace', 'Backspace', 'Backspace'];
  for (const key of keys) keystrokes.push(await paintAfter(page, () => page.keyboard.press(key)));
  await search.fill('');
  reportPaints('keystroke in the search box to paint', keystrokes, GOALS.keystroke);
  if (options.each) {
    keystrokes.forEach(({ handled, painted }, index) =>
      console.log(`${`    ${index + 1}. ${keys[index]}`.padEnd(20)}painted ${ms(painted)}, handled ${ms(handled)}`),
    );
  }

  const filterFigures = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const name of ['Favoritos', 'Recientes', 'Carpeta 001', 'Carpeta 002', 'Todos']) {
      filterFigures.push(await paintAfter(page, () => page.locator(`#list-toolbar button:text-is("${name}")`).click()));
    }
  }
  reportPaints('filter or folder click to paint', filterFigures, GOALS.filterSwitch);

  const filterCalls = await page.evaluate(
    (rounds) => {
      const figures = [];
      for (let round = 0; round < rounds; round += 1) {
        for (const search of ['u', 'usuario', 'usuario77', 'zzz', 'nota segura']) figures.push(window.timeCredentialFilter(search));
      }
      return figures;
    },
    ROUNDS * 4,
  );
  report(`filterCredentials over the whole list (median of ${filterCalls.length})`, median(filterCalls));
  report('  worst', max(filterCalls));

  const area = scrollArea(page);
  const jumps = [];
  for (const share of [0.5, 0.9, 0.1, 0.99, 0]) {
    jumps.push(
      await area.evaluate(
        (element, share) =>
          new Promise((resolve) => {
            const start = performance.now();
            element.scrollTop = share * (element.scrollHeight - element.clientHeight);
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
          }),
        share,
      ),
    );
  }
  report(`scroll position jump to paint (median of ${jumps.length})`, median(jumps), GOALS.scrollJump);
  report('  worst', max(jumps), GOALS.scrollJump);

  // Scrolls a fast fling's distance every frame for 120 frames and records each frame's length.
  const frames = await area.evaluate(
    (element, distance) =>
      new Promise((resolve) => {
        const lengths = [];
        let last = performance.now();
        const frame = (now) => {
          lengths.push(now - last);
          last = now;
          if (lengths.length === 120) resolve(lengths.slice(1));
          else {
            element.scrollTop += distance;
            requestAnimationFrame(frame);
          }
        };
        requestAnimationFrame(frame);
      }),
    SCROLL_STEP,
  );
  report(`scrolling ${SCROLL_STEP} px a frame: frame length (median of ${frames.length})`, median(frames));
  report('  longest frame', max(frames), GOALS.scrollFrame);
  await context.close();
}

const testPage = await startTestPage('credential_list_page');
try {
  await measure(testPage.browser, testPage.url);
  console.log(`At the end: ${machine()}`);
} finally {
  await testPage.close();
}
