// The program's page in headless Chromium on a bridge double whose vault is open and holds texts as
// long as the back end lets them be (`longTextVault`): every column of the grid keeps its width in
// every row and no card spills over another, revealed values read whole at the usual window size,
// and a right-to-left override stays inside the name that holds it wherever the page quotes it.
// Screenshots of the long texts and the revealed values in both themes and both languages.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  DEMO_BANK_CARD,
  DEMO_MASTER_PASSWORD,
  DEMO_SECURE_NOTE,
  DEMO_VAULT_SETTINGS,
  DEMO_WEB,
  longTextVault,
  OVERRIDDEN_NAME,
} from './fixtures.mjs';
import {
  answerBankSecretsAfterStepUp,
  collectPreviewProblems,
  installBridgeDouble,
  saveScreenshot,
  servePageInChromium,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';
import { bidiFaults, gridFaults, textLayout } from './layout.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const USUAL_SIZE = { width: 1280, height: 800 };
const vault = longTextVault();
// A generated password of 64 characters, a security code and the longest PIN the editor takes.
const PASSWORD = 'Gh-S7#kP2@xQ9!mZr4$wT8^bN1&vC6*yL3(eU5)aJ0-sD2_fH9+gK4=iO7[pM1]q';
const SECRETS = { cvv: '4821', pin: '839201746553' };
const HISTORY_PASSWORD = `${PASSWORD}${PASSWORD}`;
const OVERRIDDEN_URL = '\u202Emoc.elpmaxe';
// A credential's values are drawn with each direction control as its visible mark.
const withMark = (value) => value.replace('\u202E', '⟨U+202E⟩');

const TEXTS = {
  es: { reveal: 'Revelar', encrypted: 'Contenido cifrado', copyNote: 'Copiar nota', more: 'Más opciones', edit: 'Editar' },
  en: { reveal: 'Reveal', encrypted: 'Encrypted content', copyNote: 'Copy note', more: 'More options', edit: 'Edit' },
};

const chromium = servePageInChromium();

/** The program's page straight in the open vault, at the usual window size. */
async function openWorkspace({ theme = 'dark', language = 'es' } = {}) {
  const context = await chromium.browser.newContext({ viewport: USUAL_SIZE });
  await installBridgeDouble(context, {
    answers: {
      get_app_settings: { value: { language, theme } },
      get_vault_status: { value: { state: 'unlocked', session: { vaultId: 'vault', unlockedAt: '2026-03-01T10:00:00Z' } } },
      list_credentials: { value: vault.credentials },
      list_folders: { value: vault.folders },
      get_vault_settings: { value: DEMO_VAULT_SETTINGS },
      get_user_profile: { value: { name: 'Ana', email: 'ana@example.com', avatarDataUrl: null } },
      reveal_password: { value: PASSWORD },
      list_password_history: { value: [{ id: 'h1', changedAt: '2026-02-01T09:30:00Z' }] },
      reveal_password_history: { value: HISTORY_PASSWORD },
      rename_folder: { value: vault.folders[0] },
      prepare_import: {
        value: {
          cancelled: false,
          importSessionId: 'import-1',
          fileName: 'copia.qz',
          totalCredentials: 1,
          duplicateCredentials: 0,
          credentials: [
            { index: 0, credentialType: 'web', name: 'Importada', url: OVERRIDDEN_URL, username: 'ana', folder: null, duplicate: false },
          ],
        },
      },
    },
  });
  await answerBankSecretsAfterStepUp(context, DEMO_MASTER_PASSWORD, SECRETS);
  const page = await context.newPage();
  const problems = collectPreviewProblems(page);
  await page.goto(`${chromium.server.origin}/`);
  await cards(page).first().waitFor();
  return { context, page, problems };
}

const cards = (page) => page.locator('main article');
const card = (page, name) => page.getByRole('article', { name, exact: true });
const list = (page) => page.getByTestId('credential-list');
const nextFrame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

/** Types the master password into the open step-up prompt and waits for it to close. */
async function confirmStepUp(page) {
  const dialog = page.getByRole('dialog');
  await dialog.locator('input').fill(DEMO_MASTER_PASSWORD);
  await dialog.locator('button[type="submit"]').click();
  await dialog.waitFor({ state: 'detached' });
}

/** Faults of a value that must be read whole: cut, spilling out of its card, or not all there. */
async function wholeFaults(what, element, text) {
  const layout = await textLayout(element);
  const outside = await element.evaluate((value) => {
    const box = value.getBoundingClientRect();
    const frame = value.closest('article, [role="dialog"], [role="alertdialog"]').getBoundingClientRect();
    return box.left < frame.left || box.right > frame.right;
  });
  const faults = [];
  if (layout.text !== text) faults.push(`${what} shows "${layout.text}"`);
  if (layout.cut) faults.push(`${what} is cut`);
  if (outside) faults.push(`${what} spills out of its card or dialog`);
  return faults;
}

/** Faults of a text that must stay on one line, whole. */
async function oneLineFaults(what, element) {
  const { text, lines, cut } = await textLayout(element);
  return lines === 1 && !cut ? [] : [`${what} "${text}" takes ${lines} lines${cut ? ', cut' : ''}`];
}

describe('the grid with long texts', { timeout: TEST_TIMEOUT }, () => {
  test('every column keeps its width in every row; no card spills over another or the padding', async () => {
    const { context, page, problems } = await openWorkspace();
    const faults = [];
    for (const size of [USUAL_SIZE, { width: 1024, height: 680 }, { width: 1536, height: 900 }]) {
      await page.setViewportSize(size);
      for (const share of [0, 1]) {
        await list(page).evaluate((area, share) => (area.scrollTop = share * area.scrollHeight), share);
        await nextFrame(page);
        faults.push(...(await gridFaults(list(page))).map((fault) => `${size.width} px, scrolled ${share}: ${fault}`));
      }
    }

    // A name without spaces wraps inside the dialogs that quote it.
    await page.setViewportSize(USUAL_SIZE);
    const longName = vault.credentials.find((held) => held.name.startsWith('NombreSinEspacios')).name;
    const quoting = [
      ['Eliminar', '#delete-credential-description', `Se eliminará ${longName} de la bóveda cifrada. Esta acción no se puede deshacer.`],
      ['Editar', '#edit-card-title', `Editar ${longName}`],
    ];
    for (const [item, quote, text] of quoting) {
      await card(page, longName).getByRole('button', { name: 'Más opciones' }).click();
      await page.getByRole('menuitem', { name: item }).click();
      faults.push(...(await wholeFaults(`the ${item} dialog's text`, page.locator(quote), text)));
      await page.getByRole('button', { name: 'Cancelar', exact: true }).click();
      await page.waitForFunction(() => document.querySelector('[role="dialog"], [role="alertdialog"]') === null);
    }
    assert.deepEqual(faults, []);

    // The long description wraps in two lines; a long user name is cut and carries its whole text,
    // and reached with the keyboard it shows itself whole until the focus moves on.
    const described = card(page, 'Notas largas');
    await described.scrollIntoViewIfNeeded();
    const shownLines = await described
      .locator('p')
      .filter({ hasText: 'descripción' })
      .evaluate((text) => text.clientHeight / Number.parseFloat(getComputedStyle(text).lineHeight));
    assert.equal(shownLines, 2);
    const username = card(page, OVERRIDDEN_NAME).getByText(/^usuario\./);
    await username.scrollIntoViewIfNeeded();
    const whole = vault.credentials.find((held) => held.name === OVERRIDDEN_NAME).username;
    assert.equal(await username.getAttribute('title'), whole);
    assert.equal((await textLayout(username)).lines, 1);
    await card(page, OVERRIDDEN_NAME).getByRole('button', { name: 'Copiar', exact: true }).first().focus();
    await page.keyboard.press('Shift+Tab');
    assert.equal(await username.evaluate((text) => text === document.activeElement), true);
    assert.deepEqual(await wholeFaults('the focused user name', username, whole), []);
    await saveScreenshot(page, 'card-layout-user-name-focused');
    await page.keyboard.press('Tab');
    assert.equal((await textLayout(username)).lines, 1);
    assert.deepEqual(problems(), []);
    await context.close();
  });

  for (const theme of ['dark', 'light']) {
    for (const language of ['es', 'en']) {
      test(`revealed values read whole at 1280 × 800, ${theme}, ${language}`, async () => {
        const { context, page, problems } = await openWorkspace({ theme, language });
        const texts = TEXTS[language];
        const web = card(page, DEMO_WEB.name);
        const bank = card(page, DEMO_BANK_CARD.name);
        const note = card(page, DEMO_SECURE_NOTE.name);
        await saveScreenshot(page, `card-layout-long-texts-${theme}-${language}`);
        await list(page).evaluate((area) => (area.scrollTop = area.scrollHeight));
        await nextFrame(page);
        await saveScreenshot(page, `card-layout-long-texts-end-${theme}-${language}`);
        await list(page).evaluate((area) => (area.scrollTop = 0));
        await web.waitFor();

        const faults = [
          ...(await oneLineFaults('the hidden password', web.getByTestId('password-value'))),
          ...(await oneLineFaults('the masked card number', bank.getByText(DEMO_BANK_CARD.maskedCardNumber))),
          ...(await oneLineFaults('the hidden security code', bank.getByTestId('cvv-value'))),
          ...(await oneLineFaults('the hidden PIN', bank.getByTestId('pin-value'))),
          ...(await oneLineFaults('the note panel text', note.getByText(texts.encrypted))),
          ...(await oneLineFaults('the note copy button', note.getByRole('button', { name: texts.copyNote }))),
        ];

        await web.getByRole('button', { name: texts.reveal }).click();
        await web.getByTestId('password-value').filter({ hasText: PASSWORD }).waitFor();
        faults.push(...(await wholeFaults('the revealed password', web.getByTestId('password-value'), PASSWORD)));
        for (const field of ['cvv', 'pin']) {
          await bank.getByRole('button', { name: texts.reveal }).nth(field === 'cvv' ? 0 : 1).click();
          await confirmStepUp(page);
          await bank.getByTestId(`${field}-value`).filter({ hasText: SECRETS[field] }).waitFor();
        }
        for (const field of ['cvv', 'pin']) {
          faults.push(...(await wholeFaults(`the revealed ${field}`, bank.getByTestId(`${field}-value`), SECRETS[field])));
        }
        await saveScreenshot(page, `card-layout-revealed-${theme}-${language}`);

        // An earlier password in the edit dialog's history reads whole too.
        await web.getByRole('button', { name: texts.more }).click();
        await page.getByRole('menuitem', { name: texts.edit }).click();
        const editor = page.getByRole('dialog');
        await editor.getByRole('button', { name: /(VER|VIEW)$/ }).click();
        await editor.getByTestId('history-row').getByRole('button').first().click();
        // The row's second line: the date above it, the password itself.
        const history = editor.getByTestId('history-row').locator('p').nth(1);
        await history.filter({ hasText: HISTORY_PASSWORD }).waitFor();
        faults.push(...(await wholeFaults('the revealed earlier password', history, HISTORY_PASSWORD)));
        await history.scrollIntoViewIfNeeded();
        await saveScreenshot(page, `card-layout-history-revealed-${theme}-${language}`);

        assert.deepEqual(faults, []);
        assert.deepEqual(problems(), []);
        await context.close();
      });
    }
  }

  test('a right-to-left override stays inside the name that holds it', async () => {
    const { context, page, problems } = await openWorkspace();
    const folderButton = (label) => async () => {
      await page.getByRole('button', { name: OVERRIDDEN_NAME, exact: true }).hover();
      await page.getByRole('button', { name: `${label} ${OVERRIDDEN_NAME}`, exact: true }).click();
    };
    const fromSettings = (button) => async () => {
      await page.getByRole('button', { name: 'Ajustes', exact: true }).click();
      await page.getByRole('dialog').getByRole('button', { name: new RegExp(`^${button}`) }).click();
    };
    const cancel = () => page.getByRole('button', { name: 'Cancelar', exact: true }).last().click();
    // Each place that quotes a name inside other words: how to get there, what quotes it, the
    // quoted value as shown (a credential's with its mark), how to leave.
    const places = [
      {
        place: 'the delete dialog',
        open: async () => {
          await card(page, OVERRIDDEN_NAME).getByRole('button', { name: 'Más opciones' }).click();
          await page.getByRole('menuitem', { name: 'Eliminar' }).click();
        },
        quoting: () => page.locator('#delete-credential-description'),
        value: withMark(OVERRIDDEN_NAME),
        leave: cancel,
      },
      {
        place: 'the delete-folder dialog',
        open: folderButton('Eliminar'),
        quoting: () => page.getByRole('dialog').getByRole('heading'),
        value: OVERRIDDEN_NAME,
        leave: cancel,
      },
      {
        place: 'the message after renaming a folder',
        open: async () => {
          await folderButton('Renombrar')();
          await page.getByRole('dialog').getByRole('button', { name: 'Guardar' }).click();
          await page.getByRole('dialog').waitFor({ state: 'detached' });
        },
        quoting: () => page.getByRole('status'),
        value: OVERRIDDEN_NAME,
        leave: async () => undefined,
      },
      {
        place: 'the search without results',
        open: () => page.getByRole('searchbox').fill(`${OVERRIDDEN_NAME}zzz`),
        quoting: () => list(page).locator('p'),
        value: `${OVERRIDDEN_NAME}zzz`,
        leave: () => page.getByRole('searchbox').fill(''),
      },
      {
        place: 'the export list',
        open: fromSettings('Exportar'),
        quoting: () => page.getByRole('dialog').locator('label').filter({ hasText: withMark(OVERRIDDEN_NAME) }),
        value: withMark(OVERRIDDEN_NAME),
        leave: cancel,
      },
      {
        place: 'the import preview',
        open: async () => {
          await fromSettings('Importar')();
          await page.getByRole('dialog').locator('input[type="password"]').fill('twelve chars');
          await page.getByRole('dialog').getByRole('button', { name: 'Seleccionar archivo' }).click();
        },
        quoting: () => page.getByRole('dialog').locator('li p').filter({ hasText: withMark(OVERRIDDEN_URL) }),
        value: withMark(OVERRIDDEN_URL),
        leave: () => page.getByRole('dialog').getByRole('button', { name: '×' }).click(),
      },
    ];
    const faults = [];
    for (const { place, open, quoting, value, leave } of places) {
      await open();
      await quoting().waitFor();
      // The first character out of place says enough.
      faults.push(...(await bidiFaults(quoting(), value)).slice(0, 1).map((fault) => `${place}: ${fault}`));
      await leave();
      await page.waitForFunction(() => document.querySelector('[role="dialog"], [role="alertdialog"]') === null);
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(problems(), []);
    await context.close();
  });
});
