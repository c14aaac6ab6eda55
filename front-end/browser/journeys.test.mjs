// What a person does with the open vault, on the browser preview's demo vault (no bridge at all)
// in headless Chromium: the three demo cards in both themes with reveal, copy and the bank card's
// step-up; one credential of each kind created, the web one edited seven times until its history
// holds five versions and one of them restored; the clipboard time changed and sharing authorised
// with the demo master password. Every dialog on the way is photographed in both themes.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  collectPreviewProblems,
  createPreviewVault,
  launchChromium,
  saveElementScreenshot,
  saveScreenshot,
  servePage,
  SUITE_TIMEOUT_MS,
  switchThemeThroughSettings,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const DEMO_MASTER_PASSWORD = 'Quillora-2026';
// The demo vault's web password and bank-card CVV, as the preview holds them.
const DEMO_WEB_PASSWORD = 'gH7#kP2@xQ9!m';
const DEMO_CVV = '381';

let server;
let browser;
// One page for the whole file: the tests run in order on its one vault.
let page;
let problems;

before(async () => {
  [server, browser] = await Promise.all([servePage(), launchChromium()]);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // A browser lets a page write its clipboard on a click; headless Chromium only once granted.
  await context.grantPermissions(['clipboard-write'], { origin: server.origin });
  page = await context.newPage();
  problems = collectPreviewProblems(page);
  await page.goto(`${server.origin}/`);
  await createPreviewVault(page, DEMO_MASTER_PASSWORD);
  await page.locator('main article').nth(2).waitFor();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const card = (name) => page.getByRole('article', { name });
const button = (name) => page.getByRole('button', { name, exact: true });
const toast = (text) => page.getByRole('status').getByText(text).waitFor();
const dialog = () => page.locator('[aria-modal="true"]').last();
const closeDialog = async () => {
  await dialog().getByRole('button', { name: /^(×|Cancelar|Cerrar.*)$/ }).first().click();
  await page.waitForFunction(() => document.querySelector('[aria-modal="true"]') === null);
};
const editFromMenu = async (name) => {
  await card(name).getByRole('button', { name: 'Más opciones' }).click();
  await page.getByRole('menuitem', { name: 'Editar' }).click();
  await dialog().waitFor();
};

describe('the demo cards', { timeout: TEST_TIMEOUT }, () => {
  for (const theme of ['dark', 'light']) {
    test(`render, reveal, copy and ask for the master password in the ${theme} theme`, async () => {
      await switchThemeThroughSettings(page, theme);
      assert.deepEqual(await page.locator('main article').evaluateAll((articles) => articles.map((article) => article.getAttribute('aria-label'))), [
        'GitHub',
        'Tarjeta principal',
        'Códigos de recuperación',
      ]);
      await saveScreenshot(page, `journey-cards-${theme}`);
      for (const [name, layout] of [['GitHub', 'web'], ['Tarjeta principal', 'bank'], ['Códigos de recuperación', 'note']]) {
        await saveElementScreenshot(card(name), `journey-card-${layout}-${theme}`);
      }

      const github = card('GitHub');
      await github.getByRole('button', { name: 'Revelar' }).click();
      await github.getByText(DEMO_WEB_PASSWORD).waitFor();
      await github.getByRole('button', { name: 'Copiar', exact: true }).nth(1).click();
      await toast('Contraseña copiado. Se limpiará automáticamente en 45 segundos si el portapapeles no cambia.');
      await github.getByRole('button', { name: 'Revelar' }).click();
      await github.getByText(DEMO_WEB_PASSWORD).waitFor({ state: 'detached' });

      const bank = card('Tarjeta principal');
      await bank.getByRole('button', { name: 'Revelar' }).first().click();
      const stepUp = page.getByRole('dialog', { name: 'Confirma el acceso a información bancaria' });
      await stepUp.waitFor();
      await saveScreenshot(page, `journey-dialog-step-up-${theme}`);
      await stepUp.getByPlaceholder('Contraseña Maestra').fill('not the password');
      await stepUp.getByRole('button', { name: 'CONFIRMAR' }).click();
      await stepUp.getByRole('alert').getByText('No fue posible validar tu identidad.').waitFor();
      await stepUp.getByPlaceholder('Contraseña Maestra').fill(DEMO_MASTER_PASSWORD);
      await stepUp.getByRole('button', { name: 'CONFIRMAR' }).click();
      await stepUp.waitFor({ state: 'detached' });
      assert.equal(await bank.getByTestId('cvv-value').textContent(), DEMO_CVV);
      await saveScreenshot(page, `journey-bank-revealed-${theme}`);
      await bank.getByRole('button', { name: 'Revelar' }).first().click();
      assert.equal(await bank.getByTestId('cvv-value').textContent(), '••••');

      assert.deepEqual(problems(), []);
    });
  }
});

describe('creating, editing, settings and sharing', { timeout: TEST_TIMEOUT }, () => {
  test('one credential of each kind, seven edits, a restore, the clipboard time and a share', async () => {
    await switchThemeThroughSettings(page, 'dark');

    await button('Nuevo').click();
    await saveScreenshot(page, 'journey-dialog-create-chooser-dark');
    await dialog().getByRole('button', { name: /^Credencial Web/ }).click();
    await dialog().getByLabel('Nombre', { exact: true }).fill('Correo');
    await dialog().getByPlaceholder('https://github.com/login').fill('https://mail.example.com');
    await dialog().getByPlaceholder('usuario@ejemplo.com').fill('ana@example.com');
    await dialog().getByLabel('Contraseña', { exact: true }).fill('clave-inicial');
    await saveScreenshot(page, 'journey-dialog-create-web-dark');
    await dialog().getByRole('button', { name: 'GUARDAR CARD' }).click();
    await card('Correo').waitFor();

    await button('Nuevo').click();
    await dialog().getByRole('button', { name: /^Nota Segura/ }).click();
    await dialog().getByLabel('Nombre', { exact: true }).fill('Alarma');
    await dialog().getByPlaceholder('Escribe aquí el contenido cifrado de la nota…').fill('Código 4455');
    await saveScreenshot(page, 'journey-dialog-create-note-dark');
    await dialog().getByRole('button', { name: 'GUARDAR CARD' }).click();
    await card('Alarma').waitFor();

    await button('Nuevo').click();
    await dialog().getByRole('button', { name: /^Tarjeta Bancaria/ }).click();
    await dialog().getByPlaceholder('Tarjeta principal').fill('Visa de viaje');
    await dialog().getByPlaceholder('NOMBRE DEL TITULAR').fill('ANA PÉREZ');
    await dialog().getByPlaceholder('4111 1111 1111 1111').fill('4000 0000 0000 0002');
    await dialog().getByPlaceholder('12/29').fill('08/28');
    await dialog().getByPlaceholder('123', { exact: true }).fill('555');
    await dialog().getByPlaceholder('1234', { exact: true }).fill('2468');
    await saveScreenshot(page, 'journey-dialog-create-bank-dark');
    await dialog().getByRole('button', { name: 'GUARDAR CARD' }).click();
    await card('Visa de viaje').waitFor();
    assert.equal(await page.locator('main article').count(), 6);

    // Seven new passwords: the history keeps the newest five of the seven replaced ones.
    for (let edit = 1; edit <= 7; edit += 1) {
      await editFromMenu('Correo');
      await dialog().getByPlaceholder('Deja vacío para conservar la contraseña actual').fill(`clave-${edit}`);
      await dialog().getByRole('button', { name: 'GUARDAR CAMBIOS' }).click();
      await page.waitForFunction(() => document.querySelector('[aria-modal="true"]') === null);
    }
    await editFromMenu('Correo');
    await dialog().getByText('Últimas 5 versiones anteriores.').waitFor();
    await dialog().getByRole('button', { name: /Historial de contraseñas/ }).click();
    await dialog().getByTestId('history-row').nth(4).waitFor();
    assert.equal(await dialog().getByTestId('history-row').count(), 5);
    await dialog().getByTestId('history-row').first().getByRole('button', { name: 'Mostrar contraseña histórica' }).click();
    await dialog().getByTestId('history-row').first().getByText('clave-6').waitFor();
    const row = dialog().getByTestId('history-row').nth(2);
    await row.getByRole('button', { name: 'Restaurar contraseña histórica' }).click();
    await saveScreenshot(page, 'journey-dialog-edit-history-dark');
    await row.getByRole('button', { name: 'Confirmar' }).click();
    await toast('Contraseña histórica restaurada correctamente.');
    await closeDialog();
    // The restored password is the current one again.
    await card('Correo').getByRole('button', { name: 'Revelar' }).click();
    await card('Correo').getByText('clave-4').waitFor();

    await button('Ajustes').click();
    await dialog().getByRole('button', { name: '15s' }).click();
    await toast('El portapapeles sensible se limpiará después de 15 segundos.');
    assert.equal(await dialog().getByRole('button', { name: '15s' }).getAttribute('aria-pressed'), 'true');
    await dialog().getByRole('switch', { name: 'Compartir credenciales temporalmente' }).click();
    await page.waitForFunction(() =>
      document.querySelector('[role="switch"][aria-label="Compartir credenciales temporalmente"]')?.getAttribute('aria-checked') === 'true',
    );
    await saveScreenshot(page, 'journey-dialog-settings-dark');
    await closeDialog();

    await card('Correo').getByRole('button', { name: 'Compartir' }).click();
    const share = page.getByRole('dialog', { name: 'Autorizar uso compartido' });
    await share.waitFor();
    await saveScreenshot(page, 'journey-dialog-share-dark');
    await share.getByPlaceholder('Contraseña Maestra').fill(DEMO_MASTER_PASSWORD);
    await share.getByRole('button', { name: 'Autorizar' }).click();
    await share.waitFor({ state: 'detached' });
    await toast('Credencial copiado. Se limpiará automáticamente en 15 segundos si el portapapeles no cambia.');
    // While the session lasts, a second share copies at once.
    await card('GitHub').getByRole('button', { name: 'Compartir' }).click();
    await toast('Credencial copiado. Se limpiará automáticamente en 15 segundos si el portapapeles no cambia.');
    assert.equal(await page.locator('[aria-modal="true"]').count(), 0);

    await button('Abrir perfil de usuario').click();
    await dialog().waitFor();
    await saveScreenshot(page, 'journey-dialog-profile-dark');
    await closeDialog();

    assert.deepEqual(problems(), []);
  });

  test('the same dialogs in the light theme', async () => {
    await switchThemeThroughSettings(page, 'light');
    const shots = [
      ['create-chooser', () => button('Nuevo').click()],
      ['create-web', async () => {
        await button('Nuevo').click();
        await dialog().getByRole('button', { name: /^Credencial Web/ }).click();
      }],
      ['create-note', async () => {
        await button('Nuevo').click();
        await dialog().getByRole('button', { name: /^Nota Segura/ }).click();
      }],
      ['create-bank', async () => {
        await button('Nuevo').click();
        await dialog().getByRole('button', { name: /^Tarjeta Bancaria/ }).click();
      }],
      ['edit-history', async () => {
        await editFromMenu('Correo');
        await dialog().getByRole('button', { name: /Historial de contraseñas/ }).click();
        await dialog().getByTestId('history-row').nth(4).waitFor();
      }],
      ['settings', () => button('Ajustes').click()],
      ['profile', () => button('Abrir perfil de usuario').click()],
    ];
    for (const [name, open] of shots) {
      await open();
      await dialog().waitFor();
      await saveScreenshot(page, `journey-dialog-${name}-light`);
      await closeDialog();
    }
    assert.deepEqual(problems(), []);
  });
});
