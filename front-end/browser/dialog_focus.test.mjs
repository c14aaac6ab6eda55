// Where the keyboard focus goes with each dialog of the page, in headless Chromium on the browser
// preview's workspace (and on the sign-in screen for the OneDrive recovery, on a bridge double):
// when it opens, the field the dialog names, else its first field, else its first control; Tab and
// Shift+Tab all the way round stay inside; when it closes, back on the control that opened it,
// or on what stands for that control once it is gone. Then, on a bridge double that answers as
// late as the program does, the focus inside the credential editor as its controls come and go,
// and back on the bank card's button once the step-up prompt it opened closes.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { DEMO_BANK_CARD, DEMO_FOLDERS, DEMO_MASTER_PASSWORD, DEMO_WEB, openVaultAnswers, SIGN_IN_SCREENS } from './fixtures.mjs';
import {
  answerBankSecretsAfterStepUp,
  answerLater,
  answerPerScreen,
  collectPreviewProblems,
  createPreviewVault,
  focusAfterEachPress,
  installBridgeDouble,
  servePageInChromium,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const MODAL = '[aria-modal="true"]';
// The dialogs focus by zero-delay timers, which run within milliseconds on a quiet machine and may
// take a second or more on a loaded one; a focus that never comes is the fault.
const FOCUS_WAIT_MS = 15_000;

const chromium = servePageInChromium();

/** What holds the focus now, in words, for a failure to say. */
const focusedNow = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) return 'the page body';
    const name = active.getAttribute('aria-label') ?? active.labels?.[0]?.textContent ?? active.getAttribute('placeholder') ?? active.textContent;
    return `${active.tagName.toLowerCase()} "${name?.trim().slice(0, 40)}"${active.closest('[aria-modal="true"]') ? ' in a dialog' : ''}`;
  });

/** Waits until `locator` holds the focus; gives false when it does not within the wait. */
async function focusReaches(page, locator) {
  const element = await locator.elementHandle({ timeout: FOCUS_WAIT_MS });
  return page
    .waitForFunction((wanted) => document.activeElement === wanted, element, { timeout: FOCUS_WAIT_MS })
    .then(() => true, () => false);
}

/** Presses `key` once more than `dialog` holds controls; gives how many presses left it. */
async function pressesLeaving(page, dialog, key) {
  const controls = await dialog.evaluate(
    (root) => root.querySelectorAll('button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href]').length,
  );
  const focus = await focusAfterEachPress(page, dialog, Array(controls + 1).fill(key));
  return focus.filter((where) => where === null).length;
}

/**
 * Opens, walks and closes each row's dialog; gives the faults found, as texts. A row: `open` does
 * what a person does to open it; `focus` is what must hold the focus in the open dialog; `close`
 * is the control that closes it; `back` what holds the focus afterwards; `after` tidies up.
 */
async function walkRows(page, rows) {
  const faults = [];
  for (const { dialog: name, open, focus, close, back, after: tidy } of rows) {
    await open();
    const dialog = page.locator(MODAL).last();
    await dialog.waitFor();
    const open_ = await page.locator(MODAL).count();
    if (!(await focusReaches(page, focus(dialog)))) faults.push(`${name}: opened with the focus on ${await focusedNow(page)}`);
    for (const key of ['Shift+Tab', 'Tab']) {
      const outside = await pressesLeaving(page, dialog, key);
      if (outside > 0) faults.push(`${name}: ${key} left the dialog ${outside} times`);
    }
    await close(dialog).click();
    await page.waitForFunction((count) => document.querySelectorAll('[aria-modal="true"]').length < count, open_);
    if (!(await focusReaches(page, back()))) faults.push(`${name}: closed with the focus on ${await focusedNow(page)}`);
    await tidy?.();
  }
  return faults;
}

describe('the focus of every dialog', { timeout: TEST_TIMEOUT }, () => {
  test('of the workspace, on the preview', async () => {
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const problems = collectPreviewProblems(page);
    await page.goto(`${chromium.server.origin}/`);
    await createPreviewVault(page, 'twelve chars');
    await page.locator('main article').nth(2).waitFor();

    const button = (name) => page.getByRole('button', { name, exact: true });
    const card = (name) => page.getByRole('article', { name });
    const github = card('GitHub');
    const fromCardMenu = (cardName, item) => async () => {
      await card(cardName).getByRole('button', { name: 'Más opciones' }).click();
      await page.getByRole('menuitem', { name: item }).click();
    };
    const fromFolderRow = (action) => async () => {
      await button('Personal').hover();
      await button(`${action} Personal`).click();
    };
    const switchOn = async (name) => {
      const control = page.getByRole('switch', { name });
      await control.click();
      await page.waitForFunction((label) => document.querySelector(`[role="switch"][aria-label="${label}"]`)?.getAttribute('aria-checked') === 'true', name);
    };
    const closeMark = (dialog) => dialog.getByRole('button', { name: '×' });
    const cancel = (dialog) => dialog.getByRole('button', { name: 'Cancelar' });
    const field = (label) => (dialog) => dialog.getByLabel(label, { exact: true });
    const cvvReveal = () => card('Tarjeta principal').getByRole('button', { name: 'Revelar' }).first();

    const faults = await walkRows(page, [
      { dialog: 'type chooser', open: () => button('Nuevo').click(), focus: (d) => d.getByRole('button', { name: /^Credencial Web/ }), close: closeMark, back: () => button('Nuevo') },
      {
        dialog: 'new web credential',
        open: async () => {
          await button('Nuevo').click();
          await page.getByRole('button', { name: /^Credencial Web/ }).click();
        },
        focus: field('Nombre'),
        close: cancel,
        back: () => button('Nuevo'),
      },
      { dialog: 'edit web credential', open: fromCardMenu('GitHub', 'Editar'), focus: field('Nombre'), close: closeMark, back: () => github.getByRole('button', { name: 'Más opciones' }) },
      {
        dialog: 'edit secure note',
        open: fromCardMenu('Códigos de recuperación', 'Editar'),
        focus: field('Nombre'),
        close: cancel,
        back: () => card('Códigos de recuperación').getByRole('button', { name: 'Más opciones' }),
      },
      { dialog: 'delete credential', open: fromCardMenu('GitHub', 'Eliminar'), focus: cancel, close: cancel, back: () => github.getByRole('button', { name: 'Más opciones' }) },
      { dialog: 'new folder', open: () => button('Crear folder').click(), focus: (d) => d.getByPlaceholder('Ej. Trabajo, Bancos, Personal'), close: cancel, back: () => button('Crear folder') },
      { dialog: 'rename folder', open: fromFolderRow('Renombrar'), focus: (d) => d.getByRole('textbox'), close: cancel, back: () => button('Renombrar Personal') },
      { dialog: 'delete folder', open: fromFolderRow('Eliminar'), focus: cancel, close: cancel, back: () => button('Eliminar Personal') },
      { dialog: 'step-up', open: () => cvvReveal().click(), focus: (d) => d.getByPlaceholder('Contraseña Maestra'), close: cancel, back: cvvReveal },
      { dialog: 'settings', open: () => button('Ajustes').click(), focus: (d) => d.getByRole('combobox'), close: closeMark, back: () => button('Ajustes') },
      {
        dialog: 'OneDrive turn-off confirmation',
        open: async () => {
          await button('Ajustes').click();
          await switchOn('Sincronización con OneDrive');
          await page.getByRole('switch', { name: 'Sincronización con OneDrive' }).click();
        },
        focus: cancel,
        close: cancel,
        back: () => page.getByRole('switch', { name: 'Sincronización con OneDrive' }),
        after: () => closeMark(page.getByRole('dialog', { name: /Configuración/ })).click(),
      },
      {
        dialog: 'share authorisation',
        open: async () => {
          await button('Ajustes').click();
          await switchOn('Compartir credenciales temporalmente');
          await closeMark(page.getByRole('dialog')).click();
          await github.getByRole('button', { name: 'Compartir' }).click();
        },
        focus: (d) => d.getByPlaceholder('Contraseña Maestra'),
        close: cancel,
        back: () => github.getByRole('button', { name: 'Compartir' }),
      },
      {
        dialog: 'export',
        open: async () => {
          await button('Ajustes').click();
          await page.getByRole('dialog').getByRole('button', { name: /^Exportar/ }).click();
        },
        focus: (d) => d.getByRole('checkbox').first(),
        close: closeMark,
        back: () => button('Ajustes'),
      },
      {
        dialog: 'import',
        open: async () => {
          await button('Ajustes').click();
          await page.getByRole('dialog').getByRole('button', { name: /^Importar/ }).click();
        },
        focus: field('Contraseña de exportación'),
        close: closeMark,
        back: () => button('Ajustes'),
      },
      { dialog: 'profile', open: () => button('Abrir perfil de usuario').click(), focus: field('Nombre'), close: closeMark, back: () => button('Abrir perfil de usuario') },
      {
        dialog: 'password generator',
        open: () => button('Generador de contraseñas').click(),
        focus: field('Contraseña generada'),
        close: (d) => d.getByRole('button', { name: 'Cerrar generador' }),
        back: () => button('Generador de contraseñas'),
      },
      // Last: the card goes with its delete, and with it what opened the dialog.
      {
        dialog: 'delete credential, confirmed',
        open: fromCardMenu('Códigos de recuperación', 'Eliminar'),
        focus: cancel,
        close: (d) => d.getByRole('button', { name: 'Eliminar' }),
        back: () => page.locator('main'),
      },
    ]);

    assert.deepEqual(faults, []);
    assert.deepEqual(problems(), []);
    await context.close();
  });

  test('of the OneDrive recovery, on the sign-in screen', async () => {
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await installBridgeDouble(context, { answers: { get_app_settings: { value: { language: 'es', theme: 'dark' } } } });
    await answerPerScreen(context, SIGN_IN_SCREENS);
    const page = await context.newPage();
    await page.goto(`${chromium.server.origin}/?screen=recovery`);
    const opener = page.getByRole('button', { name: 'Sincronizar con OneDrive' });
    const faults = await walkRows(page, [
      {
        dialog: 'OneDrive recovery',
        open: () => opener.click(),
        focus: (d) => d.getByLabel('Contraseña Maestra'),
        close: (d) => d.getByRole('button', { name: 'Cancelar' }),
        back: () => opener,
      },
    ]);
    assert.deepEqual(faults, []);
    await context.close();
  });
});

describe('the focus as controls come and go', { timeout: TEST_TIMEOUT }, () => {
  /** The open vault of the bridge double, every answer a little late. */
  async function openWorkspace() {
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await installBridgeDouble(context, {
      answers: openVaultAnswers(
        { credentials: [DEMO_WEB, DEMO_BANK_CARD], folders: DEMO_FOLDERS },
        {
          create_folder: { value: { id: 'dddddddd-dddd-4ddd-8ddd-dddddddddddd', name: 'Viajes' } },
          list_password_history: { value: [{ id: 'h1', changedAt: '2026-02-01T09:30:00Z' }] },
        },
      ),
    });
    await answerBankSecretsAfterStepUp(context, DEMO_MASTER_PASSWORD);
    await answerLater(context, 150);
    const page = await context.newPage();
    const problems = collectPreviewProblems(page);
    await page.goto(`${chromium.server.origin}/`);
    await page.locator('main article').nth(1).waitFor();
    return { context, page, problems };
  }

  test('inside the credential editor: the new-folder box, the folder made, a restore armed', async () => {
    const { context, page, problems } = await openWorkspace();
    await page.getByRole('article', { name: DEMO_WEB.name }).getByRole('button', { name: 'Más opciones' }).click();
    await page.getByRole('menuitem', { name: 'Editar' }).click();
    const editor = page.getByRole('dialog');
    await editor.getByLabel('Nombre', { exact: true }).waitFor();
    // Each step as a person does it with the keyboard, and what must hold the focus after it.
    const steps = [
      ['opening the new-folder box', () => editor.getByRole('button', { name: 'Crear nuevo folder' }).press('Enter'), editor.getByPlaceholder('Nombre del folder')],
      ['leaving it', () => editor.getByRole('button', { name: 'Cancelar' }).first().press('Enter'), editor.getByRole('button', { name: 'Crear nuevo folder' })],
      [
        'making a folder in it',
        async () => {
          await editor.getByRole('button', { name: 'Crear nuevo folder' }).press('Enter');
          await editor.getByPlaceholder('Nombre del folder').fill('Viajes');
          await editor.getByPlaceholder('Nombre del folder').press('Enter');
        },
        editor.getByRole('combobox'),
      ],
      [
        'arming a restore',
        async () => {
          await editor.getByRole('button', { name: /VER$/ }).press('Enter');
          await editor.getByRole('button', { name: 'Restaurar contraseña histórica' }).press('Enter');
        },
        editor.getByRole('button', { name: 'Confirmar' }),
      ],
    ];
    const faults = [];
    for (const [step, act, focus] of steps) {
      await act();
      if (!(await focusReaches(page, focus))) faults.push(`${step}: the focus is on ${await focusedNow(page)}`);
    }
    assert.equal(await editor.getByRole('combobox').inputValue(), 'dddddddd-dddd-4ddd-8ddd-dddddddddddd');
    assert.deepEqual(faults, []);
    assert.deepEqual(problems(), []);
    await context.close();
  });

  test("the step-up prompt gives the focus back to the card's button that opened it", async () => {
    const { context, page, problems } = await openWorkspace();
    const bank = page.getByRole('article', { name: DEMO_BANK_CARD.name });
    // The reveal and copy buttons of the security code, then of the PIN.
    const buttons = {
      'the CVV reveal': bank.getByRole('button', { name: 'Revelar' }).nth(0),
      'the CVV copy': bank.getByRole('button', { name: 'Copiar', exact: true }).nth(0),
      'the PIN reveal': bank.getByRole('button', { name: 'Revelar' }).nth(1),
      'the PIN copy': bank.getByRole('button', { name: 'Copiar', exact: true }).nth(1),
    };
    const faults = [];
    for (const [name, button] of Object.entries(buttons)) {
      for (const end of ['Cancel', 'success']) {
        await button.press('Enter');
        const prompt = page.getByRole('dialog');
        await prompt.waitFor();
        if (end === 'Cancel') {
          await prompt.getByRole('button', { name: 'Cancelar' }).press('Enter');
        } else {
          await prompt.getByPlaceholder('Contraseña Maestra').fill(DEMO_MASTER_PASSWORD);
          await prompt.getByPlaceholder('Contraseña Maestra').press('Enter');
        }
        await prompt.waitFor({ state: 'detached' });
        if (!(await focusReaches(page, button))) faults.push(`${name}, ${end}: the focus is on ${await focusedNow(page)}`);
        // A revealed value is hidden again by the same button, so the next round starts alike.
        if (end === 'success' && name.endsWith('reveal')) await button.press('Enter');
      }
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(problems(), []);
    await context.close();
  });
});
