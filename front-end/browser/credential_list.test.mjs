// The workspace's credential list in headless Chromium, on a page built only for this test
// (browser/credential_list_page, never part of the program) with the real stores and gateways
// answered by a bridge double holding 300 credentials. The grid draws only the rows near the view:
// its columns follow the viewport width, scrolling far down shows the right cards, a card that
// leaves the view loses its revealed value, the keyboard walks the cards in order, and a card's
// menu works; with 2,000 credentials, a new search, filter or folder shows its list from the top.
// Screenshots of the grid in both themes.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { largeVault } from './fixtures.mjs';
import {
  collectProblems,
  installBridgeDouble,
  saveScreenshot,
  startTestPage,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const COUNT = 300;
const vault = largeVault(COUNT, 10);
const PASSWORD = 'correct-horse-battery';
// The answer to cloning, put at the front of the list.
const CLONE = { ...vault.credentials[1], id: 'c1000000-0000-4000-8000-000000000000', name: 'Copia de Google 0001' };

let testPage;

before(async () => {
  testPage = await startTestPage('credential_list_page');
});

after(async () => {
  await testPage?.close();
});

async function openPage({ theme = 'dark', width = 1280, height = 800, held = vault } = {}) {
  const context = await testPage.browser.newContext({ viewport: { width, height } });
  await installBridgeDouble(context, {
    answers: {
      get_app_settings: { value: { language: 'es', theme } },
      list_credentials: { value: held.credentials },
      list_folders: { value: held.folders },
      reveal_password: { value: PASSWORD },
      clone_credential: { value: CLONE },
    },
  });
  const page = await context.newPage();
  const problems = collectProblems(page);
  await page.goto(testPage.url);
  await page.getByRole('article').first().waitFor();
  return { context, page, problems };
}

const byName = (page, name) => page.getByRole('article', { name, exact: true });
const nameAt = (index) => vault.credentials[index].name;
const numberOf = (name) => Number(name.slice(-4));
const scrollArea = (page) => page.getByTestId('credential-list');

/** Scrolls the list to a share of its height and waits until the grid has drawn what is in view. */
async function scrollTo(page, share) {
  await scrollArea(page).evaluate((element, share) => {
    element.scrollTop = share * (element.scrollHeight - element.clientHeight);
  }, share);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

/** The names of the cards drawn now, in document order, of those at least partly in view, and of those wholly in view. */
function drawnCards(page) {
  return scrollArea(page).evaluate((area) => {
    const view = area.getBoundingClientRect();
    const articles = [...area.querySelectorAll('article')];
    const names = (list) => list.map((article) => article.getAttribute('aria-label'));
    const boxes = articles.map((article) => [article, article.getBoundingClientRect()]);
    return {
      drawn: names(articles),
      inView: names(boxes.filter(([, box]) => box.bottom > view.top && box.top < view.bottom).map(([article]) => article)),
      wholly: names(boxes.filter(([, box]) => box.top >= view.top && box.bottom <= view.bottom).map(([article]) => article)),
    };
  });
}

function assertConsecutive(names) {
  const numbers = names.map(numberOf);
  assert.deepEqual(numbers, numbers.map((_, index) => numbers[0] + index), `not the list's order: ${names.join(', ')}`);
}

describe('the credential list with 300 credentials', { timeout: TEST_TIMEOUT }, () => {
  test('one column, two from 40 rem, three from 80 rem, four from 96 rem; rows near the view only', async () => {
    const { context, page, problems } = await openPage({ width: 639 });
    for (const [width, columns] of [
      [639, 1],
      [640, 2],
      [1279, 2],
      [1280, 3],
      [1535, 3],
      [1536, 4],
    ]) {
      await page.setViewportSize({ width, height: 800 });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const tops = await page.evaluate(() => [...document.querySelectorAll('article')].map((article) => article.getBoundingClientRect().top));
      const firstRow = tops.filter((top) => top === tops[0]).length;
      assert.equal(firstRow, columns, `${width} px wide`);
      // Every row the grid draws is full, so its rows and the stylesheet's columns agree.
      assert.equal(tops.length % columns, 0, `${width} px wide`);
      assert.ok(tops.length < 40, `${tops.length} cards drawn at ${width} px`);
      const { drawn } = await drawnCards(page);
      assert.deepEqual(drawn.slice(0, columns), vault.credentials.slice(0, columns).map((credential) => credential.name));
    }
    assert.deepEqual(problems, []);
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
    await context.close();
  });

  test('scrolling far down shows the right cards; a revealed value is hidden after scrolling away and back', async () => {
    const { context, page, problems } = await openPage();
    const google = byName(page, nameAt(1));
    await google.getByRole('button', { name: 'Revelar' }).click();
    await google.getByText(PASSWORD).waitFor();

    await scrollTo(page, 1);
    const bottom = await drawnCards(page);
    assert.equal(bottom.drawn.at(-1), nameAt(COUNT - 1));
    assert.ok(bottom.inView.includes(nameAt(COUNT - 1)));
    assertConsecutive(bottom.drawn);
    assert.equal(await google.count(), 0);

    await scrollTo(page, 0.5);
    const middle = await drawnCards(page);
    assertConsecutive(middle.drawn);
    const shown = middle.inView.map(numberOf);
    assert.ok(shown[0] > COUNT * 0.35 && shown.at(-1) < COUNT * 0.65, `in view at half height: ${middle.inView.join(', ')}`);

    await scrollTo(page, 0);
    assert.equal(await google.getByTestId('password-value').textContent(), '••••••••••');
    assert.equal(await page.getByText(PASSWORD).count(), 0);

    // A search typed while far down shows what it finds, not an empty stretch of the old list.
    await scrollTo(page, 1);
    await page.locator('#list-toolbar input').fill('usuario29');
    const found = vault.credentials.filter((credential) => credential.type === 'web' && credential.username.startsWith('usuario29'));
    await page.getByRole('article', { name: found[0].name, exact: true }).waitFor();
    const searched = await drawnCards(page);
    assert.deepEqual(searched.drawn, found.map((credential) => credential.name));
    assert.deepEqual(searched.inView, searched.drawn);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the keyboard walks the cards in the list order, past the rows first drawn', async () => {
    const { context, page, problems } = await openPage();
    await page.locator('#list-toolbar input').focus();
    const visited = [];
    for (let press = 0; press < 300 && visited.length < 30; press += 1) {
      await page.keyboard.press('Tab');
      const card = await page.evaluate(() => document.activeElement?.closest('article')?.getAttribute('aria-label') ?? null);
      if (card !== null && card !== visited.at(-1)) visited.push(card);
    }
    assert.deepEqual(visited, vault.credentials.slice(0, 30).map((credential) => credential.name));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a card menu far down opens over the cards and clones; a card moved by it keeps its revealed value', async () => {
    const { context, page, problems } = await openPage();
    await scrollTo(page, 0.5);
    const { wholly } = await drawnCards(page);
    const revealed = byName(page, wholly.find((name) => vault.credentials[numberOf(name)].type === 'web'));
    await revealed.getByRole('button', { name: 'Revelar' }).click();
    await revealed.getByText(PASSWORD).waitFor();

    const target = byName(page, wholly.at(-1));
    await target.getByRole('button', { name: 'Más opciones' }).click();
    const menu = page.getByRole('menu');
    await menu.waitFor();
    // The menu opens upward from the card's lower corner and is not covered by the row above.
    const box = await menu.getByRole('menuitem', { name: 'Favorito' }).boundingBox();
    const topmost = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('[role="menu"]') !== null, {
      x: box.x + box.width / 2,
      y: box.y + box.height / 2,
    });
    assert.equal(topmost, true);

    await menu.getByRole('menuitem', { name: 'Clonar' }).click();
    await page.getByRole('status').getByText('Credencial clonada correctamente.').waitFor();
    await menu.waitFor({ state: 'detached' });
    // Every card moved one place along; the one still in view kept its state.
    assert.equal(await revealed.getByTestId('password-value').textContent(), PASSWORD);
    await scrollTo(page, 0);
    assert.equal((await drawnCards(page)).drawn[0], CLONE.name);
    assert.deepEqual(problems, []);
    await context.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screens in ${theme}`, async () => {
      const { context, page, problems } = await openPage({ theme });
      await saveScreenshot(page, `credential-list-grid-${theme}`);
      await scrollTo(page, 0.5);
      const { wholly } = await drawnCards(page);
      const web = byName(page, wholly.find((name) => vault.credentials[numberOf(name)].type === 'web'));
      await web.getByRole('button', { name: 'Revelar' }).click();
      await web.getByText(PASSWORD).waitFor();
      await byName(page, wholly.at(-1)).getByRole('button', { name: 'Más opciones' }).click();
      await saveScreenshot(page, `credential-list-scrolled-${theme}`);
      await page.keyboard.press('Escape');
      await page.locator('#list-toolbar input').fill('zzz');
      await page.getByText('No se encontraron resultados para “zzz”').waitFor();
      await saveScreenshot(page, `credential-list-no-results-${theme}`);
      await page.setViewportSize({ width: 1536, height: 900 });
      await page.locator('#list-toolbar input').fill('');
      await page.getByRole('article').first().waitFor();
      await saveScreenshot(page, `credential-list-four-columns-${theme}`);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});

describe('the credential list with 2,000 credentials', { timeout: TEST_TIMEOUT }, () => {
  test('a new search, filter or folder shows its list from the first card', async () => {
    const large = largeVault(2_000, 10);
    const { context, page, problems } = await openPage({ held: large });
    const search = (text) => () => page.locator('#list-toolbar input').fill(text);
    const chip = (name) => () => page.locator('#list-toolbar').getByRole('button', { name, exact: true }).click();
    const firstOf = (rule) => large.credentials.find(rule).name;
    const folder = large.folders[1];
    // Each change is made with the list scrolled far down; the first card it shows is its first.
    const changes = [
      ['a search', search('netflix'), firstOf((credential) => credential.name.startsWith('Netflix'))],
      ['the search cleared', search(''), large.credentials[0].name],
      ['a filter', chip('Favoritos'), firstOf((credential) => credential.isFavorite)],
      ['a folder', chip(folder.name), firstOf((credential) => credential.type !== 'bankCard' && credential.folderId === folder.id)],
      ['back to every credential', chip('Todos'), large.credentials[0].name],
    ];
    const found = [];
    for (const [change, make] of changes) {
      await scrollTo(page, 0.6);
      assert.ok((await scrollArea(page).evaluate((area) => area.scrollTop)) > 0, change);
      await make();
      // The list is drawn again within the frame of the change; the scroll position follows at once.
      for (let frame = 0; frame < 2; frame += 1) {
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      }
      const scrollTop = await scrollArea(page).evaluate((area) => area.scrollTop);
      found.push([change, scrollTop, (await drawnCards(page)).wholly[0]]);
    }
    assert.deepEqual(found, changes.map(([change, , first]) => [change, 0, first]));
    assert.deepEqual(problems, []);
    await context.close();
  });
});
