// The quick-search window of the shipped program draws only what its page holds now, in a real
// window under Xvfb, read from the screen pixel by pixel.
//
// With and without a compositing manager (xcompmgr): after eight rows and then one, and after a lock
// with the window hidden and shown again, the window's pixels equal those of a fresh program's window
// showing the same. Under the compositor the window shows the window behind it around its panel, and
// the panel's shadow ends inside the window; without one the column keeps the theme's base colour,
// and it follows a compositor that starts and stops while the window is up. A character typed into
// the field is on the screen in the window's first drawing after the key. At each end of the vault's
// session (the lock from the main window, the inactivity lock, a master-password change) the window
// showing rows is gone from the screen within a second and keeps nothing, and no drawing of its next
// opening shows a row; a query typed once the shortcut has given the window the focus arrives whole.
// The window is saved as PNG images in both themes and both languages for a person to look at.
//
//   node spotlight_drawing_test.mjs <quillora> <x11_other_window> <command_driver>
//
// Every wait is bounded, and the whole run is stopped after 600 seconds.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bound,
  copiedDataHome,
  KEY,
  mainProgramWindow,
  openOtherWindow,
  pressUntilFocused,
  runCommandDriver,
  sameGrab,
  saveGrabAsPng,
  screenshotFolder,
  startCompositor,
  startDriver,
  startProgramEnvironment,
  stopChildren,
  temporaryFolder,
  waitFor,
  windowGeometry,
  windowsTitled,
  xdotool,
} from './harness.mjs';

const [programBinary, otherWindowBinary, commandDriverBinary] = process.argv.slice(2);
if (!programBinary || !otherWindowBinary || !commandDriverBinary) {
  console.error('usage: node spotlight_drawing_test.mjs <quillora> <x11_other_window> <command_driver>');
  process.exit(2);
}
bound('quick-search drawing real-window test', 600);

const screenshotDir = screenshotFolder(programBinary);
const MASTER_PASSWORD = 'correct horse battery staple';
const BEHIND = 'ff00ff';
const BASE = { dark: '0f172a', light: 'f8fafc' };
const LOCKED_TEXT = { es: 'Desbloquea Quillora para usar la búsqueda rápida.', en: 'Unlock Quillora to use quick search.' };
const SPOTLIGHT = 'Quillora Spotlight';

let env;
let driver;
let dataHome;
let dataFolder;
// A driver whose programs use another data folder, holding only the credential the query finds.
let oneCredentialDriver;

before(async () => {
  ({ env, dataHome, driver } = await startProgramEnvironment('quillora-spotlight-drawing-'));
  dataFolder = path.join(dataHome, 'com.quillora.desktop');
  const oneCredentialHome = temporaryFolder('quillora-spotlight-one-');
  oneCredentialDriver = await startDriver({ ...env, XDG_DATA_HOME: oneCredentialHome });
  const credential = (n) => ({
    command: 'create_credential',
    args: {
      request: {
        type: 'web', name: `Cuenta ${n}`, url: 'https://example.com', username: `usuario${n}@example.com`,
        password: `Clave-${n}-de-prueba!`, description: '', folderId: null, favorite: false,
      },
    },
  });
  const createVault = { command: 'create_vault', args: { request: { masterPassword: MASTER_PASSWORD } } };
  // Eight credentials: the longest list the window shows, its panel at its tallest.
  for (const [folder, numbers] of [[dataFolder, [1, 2, 3, 4, 5, 6, 7, 8]], [path.join(oneCredentialHome, 'com.quillora.desktop'), [3]]]) {
    const answers = await runCommandDriver(commandDriverBinary, folder, [createVault, ...numbers.map(credential)]);
    assert.ok(answers.every((answer) => answer.ok !== undefined), JSON.stringify(answers));
  }
  // The pointer rests on the screen's corner, away from the rows, which it would highlight.
  await xdotool(env, ['mousemove', '0', '0']);
});

after(() => {
  stopChildren();
});

const settings = (command, request) => runCommandDriver(commandDriverBinary, dataFolder, [{ command, args: { request } }]);

// Runs `body` with the program started by `programDriver` and a plain window of the colour BEHIND over
// the whole screen, above `main` and below the quick-search window, which is mapped after it. The
// program and the window are gone afterwards, whatever happened.
async function withProgram(body, programDriver = driver) {
  const session = await programDriver.openSession(programBinary);
  let behind;
  try {
    await mainProgramWindow(env);
    const mainHandle = await programDriver.request('GET', `/session/${session}/window`);
    const handles = await programDriver.request('GET', `/session/${session}/window/handles`);
    const spotlightHandle = handles.find((handle) => handle !== mainHandle);
    behind = await openOtherWindow(otherWindowBinary, env, BEHIND, { x: 0, y: 0, width: 1280, height: 800 });
    const inWindow = async (handle, script, args) => {
      await programDriver.request('POST', `/session/${session}/window`, { handle });
      return programDriver.inPage(session, script, args);
    };
    const program = {
      driver: programDriver,
      session,
      behind,
      // Makes the main window's page the one the driver's element commands act on.
      inMain: () => programDriver.request('POST', `/session/${session}/window`, { handle: mainHandle }),
      invoke: (command, args = {}) => inWindow(mainHandle, 'return window.__QUILLORA_BRIDGE__.invoke(args[0], args[1]);', [command, args]),
      inSpotlight: (script, args = []) => inWindow(spotlightHandle, script, args),
    };
    return await body(program);
  } finally {
    behind?.close();
    await programDriver.closeSession(session);
  }
}

const shownSpotlight = async () => (await windowsTitled(env, SPOTLIGHT, { onlyVisible: true }))[0];

// The page's script that waits until the engine has drawn two frames, the last one with whatever
// the page holds now.
const TWO_FRAMES = 'await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));';

// Waits until the window's page shows `rows` rows, or the locked text, and has drawn it.
async function waitForSpotlightPage(program, { rows = null, language = 'es' } = {}) {
  const shows = rows === null
    ? `return document.body.innerText.includes(${JSON.stringify(LOCKED_TEXT[language])}) && document.querySelectorAll('section button').length === 0;`
    : `return document.querySelectorAll('section button').length === ${rows};`;
  await waitFor(rows === null ? 'the locked text' : `${rows} rows`, async () => (await program.inSpotlight(shows)).value === true);
  await program.inSpotlight(TWO_FRAMES);
}

// Opens the window with its shortcut and waits until its page shows `rows` rows, or the locked text.
async function openSpotlight(program, { rows = null, language = 'es' } = {}) {
  await xdotool(env, ['key', 'ctrl+shift+space']);
  await waitFor('the quick-search window', shownSpotlight);
  await waitForSpotlightPage(program, { rows, language });
}

async function hideSpotlight(program) {
  await program.inSpotlight('document.querySelector("input").focus();');
  await program.driver.typeInto(program.session, 'input', KEY.escape);
  await waitFor('the quick-search window to hide', async () => (await shownSpotlight()) === undefined);
}

async function typeQuery(program, query, rows) {
  await program.driver.typeInto(program.session, 'input', query);
  await waitForSpotlightPage(program, { rows });
}

// The quick-search window as the screen shows it once its page has drawn what it holds (see
// waitForSpotlightPage) and the picture has held still for half a second, as the program brings
// the engine's frame to the screen: the focus goes to the window behind first, so no caret blinks.
async function grabSpotlight(program) {
  await program.behind.focus();
  const { x, y, width, height } = await windowGeometry(env, await shownSpotlight());
  return program.behind.grabStill(x, y, width, height, { heldMs: 500 });
}

// Waits until the window, grabbed again and again, equals `reference` pixel for pixel, and gives
// it: the screen may show what the page holds a frame or two later than the page has it, while a
// window that keeps what it drew before never comes to equal a fresh one. On failure, the last grab
// is saved as `name` and the pixels it differs by are given.
async function spotlightComesToEqual(program, reference, what, name) {
  await program.behind.focus();
  const { x, y, width, height } = await windowGeometry(env, await shownSpotlight());
  let last;
  try {
    return await waitFor(what, async () => {
      last = await program.behind.grab(x, y, width, height);
      return differingPixels(last, reference) === 0 ? last : null;
    });
  } catch (error) {
    save(last, name);
    throw new Error(`${error.message}: ${differingPixels(last, reference)} pixels differ (${name}.png)`);
  }
}

function differingPixels(a, b) {
  assert.deepEqual([a.width, a.height], [b.width, b.height]);
  return a.pixels.filter((pixel, index) => pixel !== b.pixels[index]).length;
}

const channels = (hex) => [0, 2, 4].map((at) => Number.parseInt(hex.slice(at, at + 2), 16));
const at = (grab, x, y) => grab.pixels[y * grab.width + x];

// The largest difference of any channel from `hex` over the pixels of the window's outermost ring.
function edgeDeparture(grab, hex) {
  const wanted = channels(hex);
  let largest = 0;
  grab.pixels.forEach((pixel, index) => {
    const x = index % grab.width;
    const y = Math.floor(index / grab.width);
    if (x !== 0 && y !== 0 && x !== grab.width - 1 && y !== grab.height - 1) return;
    channels(pixel).forEach((value, channel) => {
      largest = Math.max(largest, Math.abs(value - wanted[channel]));
    });
  });
  return largest;
}

// Points of the column around a short panel (one row, or the locked text): its top corners, and
// near its bottom corners, far below the panel and its shadow.
function backdrop(grab) {
  return [at(grab, 2, 2), at(grab, grab.width - 3, 2), at(grab, 10, grab.height - 10), at(grab, grab.width - 10, grab.height - 10)];
}

const save = (grab, name) => saveGrabAsPng(path.join(screenshotDir, `real-window-spotlight-drawing-${name}.png`), grab);

for (const composited of [true, false]) {
  const setting = composited ? 'under a compositor' : 'without a compositor';
  const tag = composited ? 'composited' : 'plain';
  test(`${setting}, after eight rows then one, and after a lock, the window equals a fresh one showing the same`, async () => {
    const compositor = composited ? await startCompositor(env) : null;
    try {
      // Fresh windows that never showed more: a program's first opening while locked, and one on a
      // vault that holds only the credential the query finds, which the query leaves as it is.
      const freshLocked = await withProgram(async (program) => {
        await openSpotlight(program);
        return grabSpotlight(program);
      });
      const freshOneRow = await withProgram(async (program) => {
        assert.equal((await program.invoke('unlock_vault', { request: { masterPassword: MASTER_PASSWORD } })).ok, true);
        await openSpotlight(program, { rows: 1 });
        await typeQuery(program, 'cuenta 3', 1);
        return grabSpotlight(program);
      }, oneCredentialDriver);

      await withProgram(async (program) => {
        assert.equal((await program.invoke('unlock_vault', { request: { masterPassword: MASTER_PASSWORD } })).ok, true);
        await openSpotlight(program, { rows: 8 });
        const eightRows = await grabSpotlight(program);
        save(eightRows, `${tag}-eight-rows`);
        // Around the tallest panel the shadow has faded out before the window's edge: what is left
        // there is below what an eye tells apart (at most 2 of 255 in any channel), so the edge cuts
        // nothing off.
        const around = composited ? BEHIND : BASE.dark;
        const departure = edgeDeparture(eightRows, around);
        console.log(`# ${setting}, the window's edge around eight rows departs from #${around} by ${departure} of 255`);
        assert.ok(departure <= 2, `the window's edge departs from #${around} by ${departure} of 255`);

        await typeQuery(program, 'cuenta 3', 1);
        const oneRow = await spotlightComesToEqual(program, freshOneRow, 'one row after eight to equal a fresh window showing one row', `${tag}-one-row-after-eight`);
        save(oneRow, `${tag}-one-row-after-eight`);
        assert.deepEqual(backdrop(oneRow), Array(4).fill(around), 'the column around the panel');

        await hideSpotlight(program);
        assert.deepEqual(await program.invoke('lock_vault'), { ok: true, value: { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null } });
        await openSpotlight(program);
        const locked = await spotlightComesToEqual(program, freshLocked, 'the window locked after rows to equal a fresh locked one', `${tag}-locked-after-rows`);
        save(locked, `${tag}-locked-after-rows`);
      });
    } finally {
      compositor?.kill();
    }
  });
}

test('a character typed into the field shows in the first drawing of the window after the key, also once it was hidden', async () => {
  await withProgram(async (program) => {
    for (const opening of ['first', 'after a hiding']) {
      await openSpotlight(program);
      const spotlight = await shownSpotlight();
      await xdotool(env, ['windowfocus', '--sync', spotlight]);
      const { x, y } = await windowGeometry(env, spotlight);
      const field = (await program.inSpotlight('const r = document.querySelector("input").getBoundingClientRect(); return [r.left, r.top, r.height];')).value;
      // Where the first character goes, right of the caret before it: wider than a caret, whose
      // blink alone redraws nothing wider.
      const [left, top] = [Math.ceil(field[0]) + 1, Math.round(field[1] + field[2] / 2) - 4];
      const before = await program.behind.grabStill(x + left, y + top, 8, 8, { heldMs: 1000 });
      const { drawn } = await program.behind.watchFirstDraw(spotlight, left, top, 8, 8);
      await xdotool(env, ['type', 'x']);
      assert.ok(!sameGrab(await drawn, before), `the ${opening} opening's first drawing after the key shows the character`);
      await hideSpotlight(program);
    }
  });
});

test('the column follows the compositor as it starts and stops, in both themes and both languages', async () => {
  for (const [theme, language] of [['light', 'en'], ['dark', 'es']]) {
    await settings('set_app_theme', { theme });
    await settings('set_app_language', { language });
    await withProgram(async (program) => {
      await openSpotlight(program, { language });
      const plain = await grabSpotlight(program);
      save(plain, `plain-${theme}-${language}`);
      assert.deepEqual(backdrop(plain), Array(4).fill(BASE[theme]), `the ${theme} column without a compositor`);

      const compositor = await startCompositor(env);
      try {
        const composited = await waitFor('the column to turn transparent', async () => {
          const grab = await grabSpotlight(program);
          return backdrop(grab).every((pixel) => pixel === BEHIND) ? grab : null;
        });
        save(composited, `composited-${theme}-${language}`);
      } finally {
        compositor.kill();
      }
      await waitFor('the column to take the base colour again', async () =>
        backdrop(await grabSpotlight(program)).every((pixel) => pixel === BASE[theme]));
    });
  }
});

// ---- The end of the vault's session ----------------------------------------------------------------

const NEW_MASTER_PASSWORD = 'another horse battery staple';
const INACTIVITY_MS = 300_000;

// A driver whose programs use a copy of the eight-credential vault, for a case that changes it.
async function copyDriver() {
  const home = copiedDataHome(dataHome, 'quillora-spotlight-copy-');
  return startDriver({ ...env, XDG_DATA_HOME: home });
}

// Unlocks from the main window's sign-in screen, as a person does, until the workspace shows.
async function unlockOnPage(program) {
  await program.inMain();
  await program.driver.waitForText(program.session, 'Desbloquea tu bóveda');
  await program.driver.typeInto(program.session, '#master-password', MASTER_PASSWORD);
  await program.driver.click(program.session, 'form button[type=submit]');
  await program.driver.waitForText(program.session, 'Cuenta 8');
}

// The rectangle of the first element `selector` finds in the quick-search window, and the screen
// over it now.
async function shownPart(program, selector) {
  const [left, top, width, height] = (await program.inSpotlight(
    'const r = document.querySelector(args[0]).getBoundingClientRect(); return [r.left, r.top, r.width, r.height];',
    [selector],
  )).value.map(Math.round);
  await program.behind.focus();
  const { x, y } = await windowGeometry(env, await shownSpotlight());
  return { left, top, width, height, shown: await program.behind.grabStill(x + left, y + top, width, height) };
}

// Whether a grab of a part's rectangle shows what the part showed then: more than half of the pixels
// in which that differs from what the window shows there in the end hold its colours.
function showsAgain(grab, part, settled) {
  let telling = 0;
  let like = 0;
  part.shown.pixels.forEach((pixel, index) => {
    if (pixel === settled.pixels[index]) return;
    telling += 1;
    if (grab.pixels[index] === pixel) like += 1;
  });
  return telling > 0 && like * 2 > telling;
}

const ends = [
  {
    what: 'the lock from the main window',
    end: async (program) => {
      await program.inMain();
      await program.driver.clickButton(program.session, 'Bloquear bóveda');
    },
  },
  {
    what: 'the inactivity lock',
    // The five minutes pass when the test says: the main page's timer of that length, armed at the
    // unlock, is kept for the test to run instead of the clock.
    before: (program) => program.driver.inPage(program.session,
      `const later = window.setTimeout;
       window.setTimeout = (run, ms, ...rest) => {
         if (ms !== ${INACTIVITY_MS}) return later(run, ms, ...rest);
         window.__fiveMinutesOn = run;
         return later(() => undefined, 2 ** 31 - 1);
       };`),
    end: async (program) => {
      await program.inMain();
      await program.driver.inPage(program.session, 'window.__fiveMinutesOn();');
    },
  },
  {
    what: 'a master-password change',
    copy: true,
    end: async (program) => {
      const changed = await program.invoke('change_master_password', { request: {
        currentMasterPassword: MASTER_PASSWORD, newMasterPassword: NEW_MASTER_PASSWORD, newMasterPasswordConfirmation: NEW_MASTER_PASSWORD } });
      assert.equal(changed.ok, true, JSON.stringify(changed));
    },
  },
];

for (const [{ what, before: prepare, end, copy }, composited] of ends.flatMap((e) => [[e, false], [e, true]])) {
  const setting = composited ? 'under a compositor' : 'without a compositor';
  test(`${setting}, at ${what}, quick search showing rows goes from the screen within a second, keeps nothing, and no drawing of its next opening shows a row`, async () => {
    const programDriver = copy ? await copyDriver() : driver;
    const compositor = composited ? await startCompositor(env) : null;
    await withProgram(async (program) => {
      await program.inMain();
      await prepare?.(program);
      await unlockOnPage(program);
      await openSpotlight(program, { rows: 8 });
      const row = await shownPart(program, 'section button');
      const spotlight = await shownSpotlight();
      const { x, y, width, height } = await windowGeometry(env, spotlight);

      await end(program);
      const endedAt = Date.now();
      await waitFor('quick search to go', async () => (await shownSpotlight()) === undefined, 5_000);
      const goneIn = Date.now() - endedAt;
      console.log(`# ${setting}, at ${what}, quick search went ${goneIn} ms after the end`);
      assert.ok(goneIn < 1_000, `quick search went ${goneIn} ms after the end`);
      const where = await program.behind.grab(x, y, width, height);
      assert.ok(where.pixels.every((pixel) => pixel === BEHIND), 'nothing of quick search is left on the screen');
      // The window leaves the screen before its page is told so (the web process hears it after the
      // display): the page forgets in the task it is told in, and that is the sign to wait for.
      await waitFor('the quick-search page to be told it is hidden', async () => (await program.inSpotlight('return document.hidden;')).value === true, 5_000);
      const kept = await program.inSpotlight(
        'return [document.querySelectorAll("section button").length, document.querySelector("input").value];');
      assert.deepEqual(kept.value, [0, ''], 'the hidden page keeps no row and no query');

      // Every drawing of the next opening, from the window's mapping until it shows the locked text.
      const { drawings } = await program.behind.watchDraws(spotlight, row.left, row.top, row.width, row.height, 1_500);
      await openSpotlight(program);
      const frames = await drawings;
      await program.behind.focus();
      const settled = await program.behind.grabStill(x + row.left, y + row.top, row.width, row.height);
      const withRow = frames.filter((frame) => showsAgain(frame, row, settled)).length;
      console.log(`# ${setting}, at ${what}, the next opening drew ${frames.length} times over the first row, ${withRow} with a row`);
      assert.ok(frames.length > 0, 'the opening was watched');
      assert.equal(withRow, 0, 'drawings of the next opening that show a row');
      save(await grabSpotlight(program), `${composited ? 'composited' : 'plain'}-after-${what.replaceAll(' ', '-')}`);
    }, programDriver).finally(() => compositor?.kill());
  });
}

test('a query typed once quick search holds the focus reaches the field whole, and no drawing shows the query before it', async () => {
  await withProgram(async (program) => {
    assert.equal((await program.invoke('unlock_vault', { request: { masterPassword: MASTER_PASSWORD } })).ok, true);
    await openSpotlight(program, { rows: 8 });
    await typeQuery(program, 'usuario', 8);
    const field = await shownPart(program, 'input');
    await hideSpotlight(program);
    // Hidden a while first, as between two uses.
    await new Promise((resolve) => setTimeout(resolve, 15_000));
    await program.behind.focus();
    const spotlight = (await windowsTitled(env, SPOTLIGHT))[0];
    const { drawings } = await program.behind.watchDraws(spotlight, field.left, field.top, field.width, field.height, 1_500);
    // What a person types before the window has taken the focus goes to the window that had it (the
    // program never holds the display's keyboard for it), so the person waits for the focus.
    const { focusMs } = await pressUntilFocused(env, ['ctrl+shift+space'], shownSpotlight, 'quick search');
    console.log(`# quick search was seen to hold the focus ${focusMs} ms after the press`);
    await xdotool(env, ['type', '--delay', '20', 'cuenta 7']);
    await waitFor('one row', async () => (await program.inSpotlight(
      "return document.querySelectorAll('section button').length === 1 && document.querySelector('input').value.length >= 7;")).value === true);
    assert.equal((await program.inSpotlight('return document.querySelector("input").value;')).value, 'cuenta 7');
    const frames = await drawings;
    const { x, y } = await windowGeometry(env, spotlight);
    await program.behind.focus();
    const settled = await program.behind.grabStill(x + field.left, y + field.top, field.width, field.height);
    const withOldQuery = frames.filter((frame) => showsAgain(frame, field, settled)).length;
    console.log(`# reopened, the window drew ${frames.length} times over the field, ${withOldQuery} with the query before`);
    assert.equal(withOldQuery, 0, 'drawings of the reopened window that show the query before');
  });
});
