// The sign-in screens of the built page in headless Chromium: the whole journey on the browser
// preview's demo data (no bridge at all), and each screen on a stand-in bridge in both themes and
// both languages, with a screenshot of each; the screen after a vault re-keyed elsewhere was locked.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openVaultAnswers, SIGN_IN_SCREENS } from './fixtures.mjs';
import {
  answerInTurn,
  answerPerScreen,
  deliverEvents,
  installBridgeDouble,
  saveScreenshot,
  servePageInChromium,
  SUITE_TIMEOUT_MS,
} from './harness.mjs';

const TEST_TIMEOUT = SUITE_TIMEOUT_MS;
const DEMO_MASTER_PASSWORD = 'Quillora-2026';
const chromium = servePageInChromium();

/** A page of the browser preview: no bridge, so every gateway is its preview twin. */
async function openPreview() {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: 'dark' });
  await context.addInitScript(() => {
    window.__policyViolations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      window.__policyViolations.push(`${event.effectiveDirective} ${event.blockedURI}`),
    );
  });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${chromium.server.origin}/`);
  return { context, page, pageErrors };
}

const passwordField = (page) => page.locator('#master-password');

describe('browser preview', { timeout: TEST_TIMEOUT }, () => {
  test('first run, create, lock, a wrong password, unlock', async () => {
    const { context, page, pageErrors } = await openPreview();
    await page.getByRole('heading', { name: 'Crea tu bóveda local' }).waitFor();
    assert.ok(await page.getByText('Modo navegador.').isVisible());
    assert.ok(await page.getByText('Vista previa del navegador').isVisible());
    // No shell, no version to show.
    assert.equal(await page.getByText(/^Quillora v/).count(), 0);
    await saveScreenshot(page, 'sign-in-preview-first-run');

    await page.locator('#new-master-password').fill('twelve chars');
    await page.locator('#confirm-master-password').fill('twelve chars');
    // The creating state lasts only the preview's latency, which a loaded machine can spend in one
    // round trip of the test: the page itself watches for it from before the press.
    await page.evaluate(() => {
      const seen = { creating: false };
      window.__creatingSeen = seen;
      const look = () => {
        const creating = [...document.querySelectorAll('button')].some((button) => button.textContent?.includes('CREANDO BÓVEDA…'));
        if (creating && document.querySelector('#new-master-password')?.matches(':disabled')) seen.creating = true;
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.getByRole('button', { name: 'CREAR BÓVEDA LOCAL' }).click();
    await page.getByRole('button', { name: 'Bloquear bóveda' }).waitFor();
    assert.equal(await page.evaluate(() => window.__creatingSeen.creating), true, 'the form was disabled while creating');
    await saveScreenshot(page, 'sign-in-preview-workspace-frame');
    await page.getByRole('button', { name: 'Bloquear bóveda' }).click();
    await page.getByRole('button', { name: 'Bloqueando…' }).waitFor();
    await page.getByText('La bóveda se bloqueó correctamente.').waitFor();
    assert.ok(await page.getByRole('heading', { name: 'Desbloquea tu bóveda' }).isVisible());
    await saveScreenshot(page, 'sign-in-preview-locked-notice');

    await passwordField(page).fill('not the password');
    // The first keystroke took the notice away.
    assert.equal(await page.getByText('La bóveda se bloqueó correctamente.').count(), 0);
    await passwordField(page).press('Enter');
    await page.getByText('La contraseña maestra no es correcta.').waitFor();
    assert.equal(await passwordField(page).inputValue(), '');
    await page.waitForFunction(() => document.activeElement?.id === 'master-password');
    await saveScreenshot(page, 'sign-in-preview-wrong-password');

    await passwordField(page).fill('twelve chars');
    await page.getByRole('button', { name: 'DESBLOQUEAR BÓVEDA' }).click();
    await page.getByRole('button', { name: 'Bloquear bóveda' }).waitFor();

    assert.deepEqual(pageErrors, []);
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
    await context.close();
  });

  test('recovers the vault waiting in OneDrive with the demo password', async () => {
    const { context, page, pageErrors } = await openPreview();
    await page.getByRole('button', { name: 'Sincronizar con OneDrive' }).click();
    const dialog = page.getByRole('dialog', { name: 'Recuperar bóveda sincronizada' });
    await dialog.waitFor();
    const submit = dialog.getByRole('button', { name: 'Sincronizar', exact: true });
    assert.ok(await submit.isDisabled());

    await dialog.getByLabel('Contraseña Maestra').fill('wrong password');
    await submit.click();
    await dialog.getByText('La contraseña maestra no es correcta.').waitFor();
    assert.equal(await dialog.getByLabel('Contraseña Maestra').inputValue(), '');

    await dialog.getByLabel('Contraseña Maestra').fill(DEMO_MASTER_PASSWORD);
    await submit.click();
    await page.getByRole('button', { name: 'Bloquear bóveda' }).waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.deepEqual(pageErrors, []);
    await context.close();
  });
});

// Each sign-in screen on a stand-in bridge, which lets the test choose the status, the Windows
// Hello state and the stored language and theme.
const TEXTS = {
  es: {
    title: 'Crea tu bóveda local',
    unlock: 'Desbloquea tu bóveda',
    hello: 'Desbloquear con Windows Hello',
    sync: 'Sincronizar con OneDrive',
    recover: 'Recuperar bóveda sincronizada',
    status: 'Núcleo seguro conectado',
    lockAction: 'Bloquear bóveda',
    reauth:
      'El archivo de la bóveda cambió fuera de Quillora y ahora se abre con otra contraseña maestra, quizá cambiada en otro equipo. Inicia sesión con la contraseña maestra vigente.',
    unlockAction: 'DESBLOQUEAR BÓVEDA',
    createAction: 'CREAR BÓVEDA LOCAL',
    retired:
      'La bóveda ya no se abre con esta contraseña maestra: se cambió después, quizá en otro equipo. Inicia sesión con la contraseña maestra vigente.',
    vaultMissing:
      'El archivo de la bóveda y sus copias ya no están en este equipo, así que no hay una bóveda que desbloquear. Crea una bóveda nueva o recupera la que tengas en OneDrive.',
  },
  en: {
    title: 'Create your local vault',
    unlock: 'Unlock your vault',
    hello: 'Unlock with Windows Hello',
    sync: 'Sync with OneDrive',
    recover: 'Recover synchronized vault',
    status: 'Secure core connected',
    lockAction: 'Lock vault',
    reauth:
      'The vault file changed outside Quillora and now opens with another master password, perhaps changed on another computer. Sign in with the current master password.',
    unlockAction: 'UNLOCK VAULT',
    createAction: 'CREATE LOCAL VAULT',
    retired:
      'The vault no longer opens with this master password: it was changed since, perhaps on another computer. Sign in with the current master password.',
    vaultMissing:
      'The vault file and its copies are no longer on this computer, so there is no vault to unlock. Create a new vault or recover the one you keep in OneDrive.',
  },
};

describe('sign-in screens in both themes and languages', { timeout: TEST_TIMEOUT }, () => {
  for (const language of ['es', 'en']) {
    for (const theme of ['dark', 'light']) {
      test(`${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
        await installBridgeDouble(context, {
          answers: { get_app_settings: { value: { language, theme } }, 'plugin:app|version': { value: '1.2.2' } },
        });
        await answerPerScreen(context, SIGN_IN_SCREENS);
        const page = await context.newPage();
        for (const screen of Object.keys(SIGN_IN_SCREENS)) {
          await page.goto(`${chromium.server.origin}/?screen=${screen}`);
          await page.getByText(text.status).waitFor();
          await page.getByText('Quillora v1.2.2').waitFor();
          if (screen === 'first-run') await page.getByRole('heading', { name: text.title }).waitFor();
          if (screen === 'unlock') await page.getByRole('heading', { name: text.unlock }).waitFor();
          if (screen === 'windows-hello') {
            await page.getByRole('button', { name: text.hello }).waitFor();
            assert.equal(await passwordField(page).count(), 0);
          }
          if (screen === 'recovery') {
            await page.getByRole('button', { name: text.sync }).click();
            await page.getByRole('dialog', { name: text.recover }).waitFor();
          }
          await saveScreenshot(page, `sign-in-${screen}-${language}-${theme}`);
          assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
        }
        await context.close();
      });
    }
  }
});

describe('after a vault re-keyed elsewhere was locked', { timeout: TEST_TIMEOUT }, () => {
  for (const [language, theme] of [
    ['es', 'dark'],
    ['en', 'light'],
  ]) {
    test(`the sign-in screen says why while the person types, ${language}, ${theme}`, async () => {
      const text = TEXTS[language];
      const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
      await installBridgeDouble(context, {
        answers: openVaultAnswers(
          { language, theme },
          {
            reload_synced_vault: { error: { code: 'SYNC_REAUTHENTICATION_REQUIRED', message: 'x' } },
            lock_vault: { value: { backupCreated: true, rekeyedElsewhere: false, keptAt: null, keptIn: null } },
          },
        ),
      });
      await deliverEvents(context);
      const page = await context.newPage();
      await page.goto(`${chromium.server.origin}/`);
      await page.getByRole('button', { name: text.lockAction }).waitFor();
      await page.evaluate(() => window.deliverEvent('quillora://vault-external-change', 'vault.qz'));
      await page.getByRole('heading', { name: text.unlock }).waitFor();
      await passwordField(page).fill('the old master password');
      assert.equal(await page.getByRole('status').filter({ hasText: text.reauth }).isVisible(), true);
      await saveScreenshot(page, `sign-in-rekeyed-${language}-${theme}`);
      await context.close();
    });
  }
});

/** The sign-in, whose status answers `statuses` in turn, after a master password typed and refused with `code`. */
async function unlockRefusedWith(language, theme, code, statuses) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await installBridgeDouble(context, {
    answers: {
      get_app_settings: { value: { language, theme } },
      get_windows_hello_status: { value: { supported: false, enabled: false, masterPasswordRequired: false } },
      unlock_vault: { error: { code, message: 'x' } },
    },
  });
  await answerInTurn(context, 'get_vault_status', statuses);
  const page = await context.newPage();
  await page.goto(`${chromium.server.origin}/`);
  await passwordField(page).fill('a master password');
  await page.getByRole('button', { name: TEXTS[language].unlockAction }).click();
  return { context, page };
}

describe('an unlock with a password the master password was changed from', { timeout: TEST_TIMEOUT }, () => {
  for (const language of ['es', 'en']) {
    for (const theme of ['dark', 'light']) {
      test(`says the vault has another master password now, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        const { context, page } = await unlockRefusedWith(language, theme, 'SYNC_REAUTHENTICATION_REQUIRED', [{ value: { state: 'locked' } }]);
        await page.getByText(text.retired).waitFor();
        await saveScreenshot(page, `sign-in-retired-password-${language}-${theme}`);
        await context.close();
      });
    }
  }
});

describe('an unlock that finds no vault file', { timeout: TEST_TIMEOUT }, () => {
  for (const language of ['es', 'en']) {
    for (const theme of ['dark', 'light']) {
      test(`opens the first-start screen and says why, ${language}, ${theme}`, async () => {
        const text = TEXTS[language];
        // The vault file and its copies are deleted while the sign-in shows.
        const { context, page } = await unlockRefusedWith(language, theme, 'VAULT_NOT_FOUND', [
          { value: { state: 'locked' } },
          { value: { state: 'notInitialized' } },
        ]);
        await page.getByRole('heading', { name: text.title }).waitFor();
        assert.equal(await page.getByRole('status').filter({ hasText: text.vaultMissing }).isVisible(), true);
        assert.equal(await page.getByRole('button', { name: text.createAction }).isVisible(), true);
        assert.equal(await page.getByRole('button', { name: text.sync }).isVisible(), true);
        await saveScreenshot(page, `sign-in-vault-missing-${language}-${theme}`);
        await context.close();
      });
    }
  }
});
