// The program's page in headless Chromium on a bridge double whose vault holds a table of names,
// addresses and user names carrying every invisible direction control. Everywhere the page shows
// them (the cards, the editor around the password history, the delete prompt, the export list, the
// import preview, the audit and the quick search) each control shows as its visible mark in the
// muted colour and the value reads in the order it was typed; the editor's fields keep the value
// exactly as stored. Screenshots of each place, dark in Spanish and light in English.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { DEMO_WEB, openVaultAnswers } from './fixtures.mjs';
import { collectPreviewProblems, installBridgeDouble, saveScreenshot, servePageInChromium, SUITE_TIMEOUT_MS } from './harness.mjs';

const USUAL_SIZE = { width: 1280, height: 800 };

// Each value as stored and as the page must show it. Between them they hold all twelve controls.
const VALUES = {
  turnedUrl: ['https://ejemplo.com/\u202Etxt.exe', 'https://ejemplo.com/⟨U+202E⟩txt.exe'],
  turnedUser: ['ana\u202Emoc.olpmeje@', 'ana⟨U+202E⟩moc.olpmeje@'],
  turnedName: ['Banco \u202Elanosrep', 'Banco ⟨U+202E⟩lanosrep'],
  embeddedName: ['\u202Bexe\u202C.txt', '⟨U+202B⟩exe⟨U+202C⟩.txt'],
  overriddenUrl: ['\u202Dhttps://b.example/\u202C', '⟨U+202D⟩https://b.example/⟨U+202C⟩'],
  isolatedUser: ['\u2066ana\u2069@\u2067ejemplo\u2069.com', '⟨U+2066⟩ana⟨U+2069⟩@⟨U+2067⟩ejemplo⟨U+2069⟩.com'],
  markedName: ['Correo\u200E\u200F\u061C', 'Correo⟨U+200E⟩⟨U+200F⟩⟨U+061C⟩'],
  firstStrongUrl: ['https://\u2068c.example\u2069/', 'https://⟨U+2068⟩c.example⟨U+2069⟩/'],
  embeddedUser: ['x\u202Ay\u202C', 'x⟨U+202A⟩y⟨U+202C⟩'],
};
const stored = (key) => VALUES[key][0];
const shown = (key) => VALUES[key][1];

const ROWS = [
  { name: 'turnedName', url: 'turnedUrl', username: 'turnedUser' },
  { name: 'embeddedName', url: 'overriddenUrl', username: 'isolatedUser' },
  { name: 'markedName', url: 'firstStrongUrl', username: 'embeddedUser' },
];
const CREDENTIALS = ROWS.map((row, index) => ({
  ...DEMO_WEB,
  id: `e0000000-0000-4000-8000-00000000000${index}`,
  name: stored(row.name),
  url: stored(row.url),
  username: stored(row.username),
  folderId: null,
  isFavorite: false,
}));
const FIRST = CREDENTIALS[0];
// What each place shows of a row: every value of it, or its name and user name.
const everyValue = ROWS.flatMap((row) => [shown(row.name), shown(row.url), shown(row.username)]);
const nameAndUser = ROWS.flatMap((row) => [shown(row.name), shown(row.username)]);

const TEXTS = {
  es: {
    more: 'Más opciones',
    edit: 'Editar',
    delete: 'Eliminar',
    cancel: 'Cancelar',
    settings: 'Ajustes',
    export: 'Exportar',
    import: 'Importar',
    choose: 'Seleccionar archivo',
    audit: 'Auditoría de Seguridad',
    search: 'Buscar en Quillora…',
  },
  en: {
    more: 'More options',
    edit: 'Edit',
    delete: 'Delete',
    cancel: 'Cancel',
    settings: 'Settings',
    export: 'Export',
    import: 'Import',
    choose: 'Select file',
    audit: 'Security Audit',
    search: 'Search Quillora…',
  },
};

const chromium = servePageInChromium();

async function openPage({ theme, language, spotlight = false }) {
  const context = await chromium.browser.newContext({ viewport: spotlight ? { width: 680, height: 420 } : USUAL_SIZE });
  await installBridgeDouble(context, {
    answers: openVaultAnswers({ language, theme, credentials: CREDENTIALS }, {
      list_password_history: { value: [] },
      run_security_audit: {
        value: {
          analyzedCredentials: CREDENTIALS.length,
          weakCredentials: CREDENTIALS.map(({ id, name, username }) => ({ credentialId: id, name, username, reasons: ['TOO_SHORT'], reuseCount: 1 })),
          reusedCredentials: [],
        },
      },
      prepare_import: {
        value: {
          cancelled: false,
          importSessionId: 'import-1',
          fileName: 'copia.qz',
          totalCredentials: CREDENTIALS.length,
          duplicateCredentials: 0,
          credentials: CREDENTIALS.map(({ name, url, username }, index) => ({ index, credentialType: 'web', name, url, username, folder: null, duplicate: false })),
        },
      },
      list_spotlight_items: {
        value: CREDENTIALS.map(({ id, name, username }) => ({ credentialId: id, credentialType: 'web', name, subtitle: username })),
      },
    }),
  });
  const page = await context.newPage();
  const problems = collectPreviewProblems(page);
  await page.goto(`${chromium.server.origin}/${spotlight ? 'index.html?window=spotlight' : ''}`);
  return { context, page, problems };
}

/**
 * What is wrong with how `container` (a locator) shows the values `expected` (their shown forms):
 * a value not shown as exactly that text, a raw direction control left anywhere in the container,
 * a mark not in the muted colour, or a value whose characters do not read left to right in the
 * order typed (what an override that still worked would do).
 */
function markFaults(container, expected) {
  return container.evaluate((root, expected) => {
    const faults = [];
    // The service badge, hidden from assistive technology, draws a name's first character alone in
    // its tile, where a control has nothing to turn.
    const texts = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
      acceptNode: (node) => (node.parentElement.closest('[aria-hidden="true"]') === null ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT),
    });
    while (texts.nextNode()) {
      if (/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/u.test(texts.currentNode.data)) {
        faults.push(`a raw direction control is in "${texts.currentNode.data}"`);
        break;
      }
    }
    const probe = document.createElement('span');
    probe.className = 'text-text-muted';
    root.append(probe);
    const muted = getComputedStyle(probe).color;
    probe.remove();
    const range = document.createRange();
    for (const value of expected) {
      // The innermost element that holds exactly this text.
      const holder = [...root.querySelectorAll('*')].findLast((element) => element.textContent === value);
      if (holder === undefined) {
        faults.push(`"${value}" is not shown as such`);
        continue;
      }
      const marks = [...holder.querySelectorAll('[data-direction-mark]')];
      if (marks.length !== value.split('⟨').length - 1) faults.push(`"${value}" has ${marks.length} marks`);
      for (const mark of marks) if (getComputedStyle(mark).color !== muted) faults.push(`"${mark.textContent}" in "${value}" is ${getComputedStyle(mark).color}, not ${muted}`);
      const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
      let previous = null;
      while (walker.nextNode()) {
        const node = walker.currentNode;
        for (let index = 0; index < node.data.length; index += 1) {
          if (/\s/.test(node.data[index])) continue;
          range.setStart(node, index);
          range.setEnd(node, index + 1);
          const box = range.getBoundingClientRect();
          if (previous !== null && Math.abs(box.top - previous.top) < 2 && box.left < previous.left - 0.5) {
            faults.push(`"${value}": "${node.data[index]}" is drawn before the character typed ahead of it`);
            break;
          }
          previous = box;
        }
      }
    }
    return faults;
  }, expected);
}

describe('direction controls inside a value', { timeout: SUITE_TIMEOUT_MS }, () => {
  // Each theme and each language once.
  for (const [theme, language] of [
    ['dark', 'es'],
    ['light', 'en'],
  ]) {
    test(`show as marks wherever a credential's values are shown, ${theme}, ${language}`, async () => {
      const texts = TEXTS[language];
      const { context, page, problems } = await openPage({ theme, language });
      const shot = (what) => saveScreenshot(page, `direction-marks-${what}-${theme}-${language}`);
      const dialog = page.locator('[role="dialog"], [role="alertdialog"]');
      const closeDialog = async () => {
        await dialog.getByRole('button', { name: texts.cancel, exact: true }).last().click();
        await dialog.waitFor({ state: 'detached' });
      };
      const faults = [];
      const check = async (place, container, expected) => faults.push(...(await markFaults(container, expected)).map((fault) => `${place}: ${fault}`));

      const cards = page.locator('main article');
      await cards.nth(CREDENTIALS.length - 1).waitFor();
      await check('the cards', page.locator('main'), everyValue);
      await shot('cards');

      const firstCard = page.getByRole('article', { name: FIRST.name, exact: true });
      await firstCard.getByRole('button', { name: texts.more }).click();
      await page.getByRole('menuitem', { name: texts.edit }).click();
      await dialog.locator('input').first().waitFor();
      await check('the editor', dialog.locator('#edit-card-title'), [shown('turnedName')]);
      // The fields hold the value as stored, to be edited as it is.
      const fields = await dialog.locator('input:not([type="password"]):not([type="checkbox"])').evaluateAll((inputs) => inputs.map((input) => input.value));
      for (const key of ['name', 'url', 'username']) if (!fields.includes(FIRST[key])) faults.push(`the editor's ${key} field does not hold the stored value`);
      await shot('editor');
      await closeDialog();

      await firstCard.getByRole('button', { name: texts.more }).click();
      await page.getByRole('menuitem', { name: texts.delete }).click();
      await check('the delete prompt', dialog, [shown('turnedName')]);
      await closeDialog();

      await page.getByRole('button', { name: texts.settings, exact: true }).click();
      await dialog.getByRole('button', { name: new RegExp(`^${texts.export}`) }).click();
      await dialog.locator('fieldset').first().waitFor();
      await check('the export list', dialog, nameAndUser);
      await shot('export');
      await closeDialog();

      await page.getByRole('button', { name: texts.settings, exact: true }).click();
      await dialog.getByRole('button', { name: new RegExp(`^${texts.import}`) }).click();
      await dialog.locator('input[type="password"]').fill('twelve chars');
      await dialog.getByRole('button', { name: texts.choose }).click();
      await dialog.getByText('copia.qz').waitFor();
      await check('the import preview', dialog.locator('ul'), everyValue);
      await shot('import-preview');
      await dialog.getByRole('button', { name: '×' }).click();
      await dialog.waitFor({ state: 'detached' });

      // Opening the audit runs it.
      await page.getByRole('button', { name: texts.audit }).click();
      await page.locator('main li').nth(CREDENTIALS.length - 1).waitFor();
      await check('the audit', page.locator('main ul'), nameAndUser);
      await shot('audit');
      await context.close();

      const spotlight = await openPage({ theme, language, spotlight: true });
      await spotlight.page.getByPlaceholder(texts.search).waitFor();
      await spotlight.page.locator('button').nth(CREDENTIALS.length - 1).waitFor();
      await check('the quick search', spotlight.page.locator('section'), nameAndUser);
      await saveScreenshot(spotlight.page, `direction-marks-quick-search-${theme}-${language}`);
      await spotlight.context.close();

      assert.deepEqual(faults, []);
      assert.deepEqual([...problems(), ...spotlight.problems()], []);
    });
  }
});
