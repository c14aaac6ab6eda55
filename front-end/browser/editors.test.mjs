// The credential editors, the settings and sharing dialogs and the profile dialog in headless
// Chromium, on a page built only for this test (browser/editors_page, never part of the program)
// and the real gateways answered by a bridge double. A web credential is created through the
// chooser, an edited one restores an earlier password in two presses, the clipboard time changes
// and a sharing session is authorised; every dialog is photographed in both themes.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { DEMO_BANK_CARD, DEMO_FOLDERS, DEMO_MASTER_PASSWORD, DEMO_SECURE_NOTE, DEMO_VAULT_SETTINGS, DEMO_WEB } from './fixtures.mjs';
import {
  collectProblems,
  installBridgeDouble,
  saveScreenshot,
  startTestPage,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const MASTER_PASSWORD = DEMO_MASTER_PASSWORD;
// Seven earlier passwords, of which the back end lists the last five.
const WEB = { ...DEMO_WEB, passwordHistoryCount: 7 };
const CREDENTIALS = [WEB, DEMO_BANK_CARD, DEMO_SECURE_NOTE];
const HISTORY = [1, 2, 3, 4, 5].map((n) => ({ id: `h${n}`, changedAt: `2026-0${6 - n}-01T10:00:00Z` }));
const SETTINGS = DEMO_VAULT_SETTINGS;

let testPage;

before(async () => {
  testPage = await startTestPage('editors_page');
});

after(async () => {
  await testPage?.close();
});

/**
 * The editors page on the bridge double. `refused` maps a command to the failure it answers with,
 * in place of its usual answer.
 */
async function openPage({ language = 'es', theme = 'dark', viewport = { width: 1180, height: 1000 }, refused = {} } = {}) {
  const context = await testPage.browser.newContext({ viewport });
  await installBridgeDouble(context, {
    answers: {
      get_app_settings: { value: { language, theme } },
      list_credentials: { value: CREDENTIALS },
      list_folders: { value: DEMO_FOLDERS },
      get_vault_settings: { value: SETTINGS },
      get_user_profile: { value: { name: 'Ana Pérez', email: 'ana@example.com', avatarDataUrl: null } },
      list_password_history: { value: HISTORY },
      reveal_password_history: { value: 'an-earlier-pass' },
      restore_password_history: { value: { ...WEB, passwordHistoryCount: 7 } },
      reveal_secure_note: { value: 'A1B2-C3D4\nE5F6-G7H8' },
      ...Object.fromEntries(Object.entries(refused).map(([command, error]) => [command, { error }])),
    },
  });
  // The answers that depend on the request.
  await context.addInitScript(
    ({ settings, masterPassword, refused }) => {
      const bridge = window.__QUILLORA_BRIDGE__;
      const answerAsRecorded = bridge.invoke;
      let held = settings;
      bridge.invoke = async (command, args) => {
        const request = args.request;
        const own = {
          create_credential: () => ({ ...request, id: '44444444-4444-4444-8444-444444444444', ownerLabel: 'Solo tú', isFavorite: request.favorite, isRecent: true, passwordHistoryCount: 0 }),
          set_clipboard_ttl: () => (held = { ...held, clipboardTtlSeconds: request.ttlSeconds }),
          set_onedrive_sync: () => (held = { ...held, allowOneDriveSync: request.enabled }),
          get_vault_settings: () => held,
          begin_share_session: () => {
            if (request.masterPassword !== masterPassword) throw { code: 'INVALID_MASTER_PASSWORD', message: 'x' };
            return { expiresAt: new Date(Date.now() + 300_000).toISOString() };
          },
        }[command];
        if (own === undefined || command in refused) return answerAsRecorded(command, args);
        window.__bridgeCalls.push({ command, args });
        return own();
      };
    },
    { settings: SETTINGS, masterPassword: MASTER_PASSWORD, refused },
  );
  const page = await context.newPage();
  const problems = collectProblems(page);
  await page.goto(testPage.url);
  await page.getByText('GitHub · Amazon').waitFor();
  return { context, page, problems };
}

const open = (page, editor) => page.evaluate((which) => window.openEditor(which), editor);

/** The placeholders of the open dialog that do not fit whole inside their input's padding. */
const cutPlaceholders = (page) =>
  page.evaluate(() => {
    const measure = document.createElement('canvas').getContext('2d');
    return [...document.querySelectorAll('[role="dialog"] input[placeholder]')]
      .filter((input) => {
        const style = getComputedStyle(input);
        measure.font = style.font;
        const room = input.clientWidth - Number.parseFloat(style.paddingLeft) - Number.parseFloat(style.paddingRight);
        return measure.measureText(input.placeholder).width > room;
      })
      .map((input) => input.placeholder);
  });
const callsOf = (page, command) =>
  page.evaluate((name) => window.__bridgeCalls.filter((call) => call.command === name).map((call) => call.args.request), command);

describe('editors, settings and profile on the real gateways', { timeout: TEST_TIMEOUT }, () => {
  test('create, restore an earlier password, change the clipboard time and authorise sharing', async () => {
    const { context, page, problems } = await openPage();

    await open(page, 'create');
    await page.getByRole('button', { name: /^Credencial Web/ }).click();
    await page.getByLabel('Nombre', { exact: true }).fill('  Correo  ');
    await page.getByLabel('Contraseña', { exact: true }).fill('una clave');
    await page.getByRole('button', { name: 'GUARDAR CARD' }).click();
    await page.getByRole('status').getByText('Credencial guardada correctamente.').waitFor();
    const [created] = await callsOf(page, 'create_credential');
    assert.equal(created.name, 'Correo');
    assert.equal(created.password, 'una clave');

    await open(page, 'edit-web');
    await page.getByText('Últimas 5 versiones anteriores.').waitFor();
    await page.getByRole('button', { name: /Historial de contraseñas/ }).click();
    await page.getByTestId('history-row').nth(4).waitFor();
    assert.equal(await page.getByTestId('history-row').count(), 5);
    const row = page.getByTestId('history-row').nth(1);
    await row.getByRole('button', { name: 'Restaurar contraseña histórica' }).click();
    assert.deepEqual(await callsOf(page, 'restore_password_history'), []);
    await row.getByRole('button', { name: 'Confirmar' }).click();
    await page.getByRole('status').getByText('Contraseña histórica restaurada correctamente.').waitFor();
    assert.deepEqual(await callsOf(page, 'restore_password_history'), [{ credentialId: WEB.id, historyId: 'h2' }]);
    await page.getByRole('button', { name: 'Cancelar' }).click();

    await open(page, 'settings');
    await page.getByRole('button', { name: '15s' }).click();
    await page.getByRole('status').getByText('El portapapeles sensible se limpiará después de 15 segundos.').waitFor();
    assert.equal(await page.getByRole('button', { name: '15s' }).getAttribute('aria-pressed'), 'true');
    await page.getByRole('button', { name: '×' }).click();

    await open(page, 'share');
    await page.getByPlaceholder('Contraseña Maestra').fill(MASTER_PASSWORD);
    await page.getByRole('button', { name: 'Autorizar' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.deepEqual(await callsOf(page, 'copy_credential_share_text'), [{ credentialId: WEB.id }]);

    assert.deepEqual(problems, []);
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
    await context.close();
  });

  // Every dialog in both themes in Spanish; in English the settings and the bank-card editor,
  // whose texts differ most in length.
  for (const theme of ['dark', 'light']) {
    for (const language of ['es', 'en']) {
      const full = language === 'es';
      test(`dialogs in ${theme}, ${language}`, async () => {
        const name = (what) => `editors-${what}-${theme}-${language}`;
        const { context, page, problems } = await openPage({ theme, language });
        const shot = async (editor, what, prepare = async () => undefined) => {
          await open(page, editor);
          await page.getByRole('dialog').first().waitFor();
          await prepare();
          await saveScreenshot(page, name(what));
          await open(page, null);
          await page.getByRole('dialog').first().waitFor({ state: 'detached' });
        };
        if (full) {
          await shot('create', 'create-chooser');
          for (const [kind, title] of [['web', /^Credencial Web/], ['note', /^Nota Segura/], ['bank', /^Tarjeta Bancaria/]]) {
            await shot('create', `create-${kind}`, () => page.getByRole('button', { name: title }).click());
          }
          await shot('edit-web', 'edit-web-history', async () => {
            await page.getByRole('button', { name: /Historial de contraseñas/ }).click();
            const first = page.getByTestId('history-row').first();
            await first.getByRole('button', { name: 'Mostrar contraseña histórica' }).click();
            await first.getByText('an-earlier-pass').waitFor();
            await page.getByTestId('history-row').nth(1).getByRole('button', { name: 'Restaurar contraseña histórica' }).click();
          });
          await shot('edit-note', 'edit-note', () => page.getByText('A1B2-C3D4', { exact: false }).waitFor());
          await shot('share', 'share-prompt');
          await shot('profile', 'profile');
        }
        await shot('edit-bank', 'edit-bank', async () => assert.deepEqual(await cutPlaceholders(page), []));
        await shot('settings', 'settings', () => page.getByRole('button', { name: language === 'en' ? 'Update' : 'Actualizar' }).click());
        if (full) {
          await shot('settings', 'settings-onedrive-off', async () => {
            const oneDrive = page.getByRole('switch', { name: 'Sincronización con OneDrive' });
            await oneDrive.click();
            await page.waitForFunction(() =>
              document.querySelector('[role="switch"][aria-label="Sincronización con OneDrive"]')?.getAttribute('aria-checked') === 'true',
            );
            await oneDrive.click();
            await page.getByRole('alertdialog').waitFor();
          });
        }
        assert.deepEqual(problems, []);
        await context.close();
      });
    }
  }
});

/** Where the open dialog's error line lies against its panel's visible area, in pixels. */
const errorLineAgainstPanel = (page) =>
  page.evaluate(() => {
    const panel = document.querySelector('[aria-modal="true"]');
    const line = panel?.querySelector('[role="alert"]');
    if (!panel || !line) return null;
    const shown = panel.getBoundingClientRect();
    const box = line.getBoundingClientRect();
    return { text: line.textContent, above: Math.max(0, shown.top - box.top), below: Math.max(0, box.bottom - shown.bottom) };
  });

describe('what the dialogs show where a person acts', { timeout: TEST_TIMEOUT }, () => {
  const TEXTS = {
    es: {
      windowsHello: ['Desbloqueo con Windows Hello', 'Windows Hello no está disponible o configurado en este equipo.'],
      oneDrive: ['Sincronización con OneDrive', 'No se encontró OneDrive/Documentos en este equipo.'],
    },
    en: {
      windowsHello: ['Unlock with Windows Hello', 'Windows Hello is not available or configured on this computer.'],
      oneDrive: ['OneDrive synchronization', 'OneDrive/Documents could not be found on this computer.'],
    },
  };

  // At the window's usual size the settings scroll, and their one error line sits under the last
  // section: the refusal of a switch near the top must be brought into sight.
  for (const theme of ['dark', 'light']) {
    for (const language of ['es', 'en']) {
      test(`a refused switch at the top of the settings shows its error in view, ${theme}, ${language}`, async () => {
        const { context, page, problems } = await openPage({
          language,
          theme,
          viewport: { width: 1280, height: 800 },
          refused: {
            set_windows_hello_enabled: { code: 'WINDOWS_HELLO_UNAVAILABLE', message: 'x' },
            set_onedrive_sync: { code: 'ONEDRIVE_NOT_FOUND', message: 'x' },
          },
        });
        await open(page, 'settings');
        const panel = page.getByRole('dialog');
        await panel.waitFor();
        assert.ok(await panel.evaluate((element) => element.scrollHeight > element.clientHeight), 'the settings scroll at this size');
        for (const which of ['windowsHello', 'oneDrive']) {
          const [label, refusal] = TEXTS[language][which];
          await panel.evaluate((element) => element.scrollTo(0, 0));
          await page.getByRole('switch', { name: label }).click();
          await panel.getByRole('alert').getByText(refusal).waitFor();
          assert.deepEqual(await errorLineAgainstPanel(page), { text: refusal, above: 0, below: 0 }, which);
          if (which === 'windowsHello') await saveScreenshot(page, `editors-settings-error-${theme}-${language}`);
        }
        assert.deepEqual(problems, []);
        await context.close();
      });
    }
  }

  // A message in the corner lies over the dialog's save button at this size; the press meant for
  // the button must reach it.
  test('a press where the toast lies reaches the control beneath', async () => {
    const { context, page, problems } = await openPage({
      viewport: { width: 720, height: 640 },
      refused: { update_credential: { code: 'INVALID_INPUT', message: 'x' } },
    });
    await open(page, 'edit-web');
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Nombre', { exact: true }).fill('GitHub personal');
    const save = dialog.getByRole('button', { name: 'GUARDAR CAMBIOS' });
    await save.click();
    const toast = page.getByRole('status');
    await toast.getByText('No fue posible actualizar la credencial.').waitFor();
    await dialog.getByRole('alert').waitFor();
    // The error line pushed the button down; a person scrolls to it again. The refused update
    // left the new name in its field, so a second press sends again.
    await save.scrollIntoViewIfNeeded();
    const [toastBox, saveBox] = [await toast.boundingBox(), await save.boundingBox()];
    const left = Math.max(toastBox.x, saveBox.x);
    const right = Math.min(toastBox.x + toastBox.width, saveBox.x + saveBox.width);
    const top = Math.max(toastBox.y, saveBox.y);
    const bottom = Math.min(toastBox.y + toastBox.height, saveBox.y + saveBox.height);
    assert.ok(right - left > 4 && bottom - top > 4, `the toast ${JSON.stringify(toastBox)} lies over the button ${JSON.stringify(saveBox)}`);
    await saveScreenshot(page, 'editors-toast-over-save');
    await page.mouse.click((left + right) / 2, (top + bottom) / 2);
    await page.waitForFunction(() => window.__bridgeCalls.filter((call) => call.command === 'update_credential').length === 2);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
