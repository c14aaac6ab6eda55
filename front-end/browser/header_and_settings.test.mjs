// The program's page in headless Chromium on a bridge double whose vault is open: a profile photo
// whose bytes are no picture is refused while a real one is taken, and with it the header's profile
// button keeps its 36 × 36 px; a refused theme change shows its error line and its toast, both
// readable; every theme swatch stands out from its button as much as the others do. Screenshots in
// both themes and both languages.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openVaultAnswers } from './fixtures.mjs';
import { collectPreviewProblems, installBridgeDouble, saveScreenshot, servePageInChromium, SUITE_TIMEOUT_MS } from './harness.mjs';

// An amber PNG of 8 × 8 pixels.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGP4Oo8bK2IYWhIAq6BngRWQ6cAAAAAASUVORK5CYII=', 'base64');
// Named and typed as a picture, holding none.
const NOT_A_PICTURE = Buffer.from('these bytes are no picture at all\n');
// WCAG's least contrast for what a person must make out that is not text.
const LEAST_CONTRAST = 3;

const TEXTS = {
  es: {
    profile: 'Abrir perfil de usuario',
    saveProfile: 'Guardar perfil',
    imageRead: 'No fue posible leer la imagen seleccionada.',
    settings: 'Ajustes',
    saveError: 'No fue posible guardar las preferencias de la aplicación. Se restauró la configuración anterior.',
    themes: ['Claro', 'Oscuro', 'Sistema'],
  },
  en: {
    profile: 'Open user profile',
    saveProfile: 'Save profile',
    imageRead: 'The selected image could not be read.',
    settings: 'Settings',
    saveError: 'The application preferences could not be saved. The previous settings were restored.',
    themes: ['Light', 'Dark', 'System'],
  },
};

const chromium = servePageInChromium();

async function openWorkspace({ theme, language, answers = {} }) {
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await installBridgeDouble(context, { answers: openVaultAnswers({ language, theme }, answers) });
  // The back end answers a profile update with the profile it stored.
  await context.addInitScript(() => {
    const bridge = window.__QUILLORA_BRIDGE__;
    const invoke = bridge.invoke;
    bridge.invoke = (command, args) => (command === 'update_user_profile' ? Promise.resolve(args.request) : invoke(command, args));
  });
  const page = await context.newPage();
  const problems = collectPreviewProblems(page);
  await page.goto(`${chromium.server.origin}/`);
  await page.getByRole('button', { name: TEXTS[language].settings, exact: true }).waitFor();
  return { context, page, problems };
}

const boxOf = (locator) => locator.evaluate((element) => element.getBoundingClientRect().toJSON());

/**
 * The contrast of each theme swatch in the settings dialog with what lies behind it, in the order
 * drawn: the larger of its fill's and its ring's contrast, every colour composited over the
 * backgrounds below it the way the engine paints them.
 */
function swatchContrasts(dialog) {
  return dialog.evaluate((root) => {
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    const paint = canvas.getContext('2d', { willReadFrequently: true });
    const rgba = (color) => {
      paint.clearRect(0, 0, 1, 1);
      paint.fillStyle = color;
      paint.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = paint.getImageData(0, 0, 1, 1).data;
      return { r, g, b, a: a / 255 };
    };
    const over = (top, below) => ({
      r: top.r * top.a + below.r * (1 - top.a),
      g: top.g * top.a + below.g * (1 - top.a),
      b: top.b * top.a + below.b * (1 - top.a),
      a: 1,
    });
    const backdrop = (element) => {
      const layers = [];
      for (let at = element; at !== null; at = at.parentElement) {
        const layer = rgba(getComputedStyle(at).backgroundColor);
        if (layer.a > 0) layers.push(layer);
        if (layer.a === 1) break;
      }
      return layers.reduceRight((below, top) => over(top, below), rgba(getComputedStyle(document.documentElement).backgroundColor));
    };
    const luminance = ({ r, g, b }) => {
      const linear = (channel) => {
        const value = channel / 255;
        return value <= 0.04045 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    const contrast = (one, other) => {
      const [light, dark] = [luminance(one), luminance(other)].sort((a, b) => b - a);
      return (light + 0.05) / (dark + 0.05);
    };
    return [...root.querySelectorAll('button[aria-pressed] > span:first-child > span')].map((swatch) => {
      const behind = backdrop(swatch.parentElement);
      const style = getComputedStyle(swatch);
      const fill = over(rgba(style.backgroundColor), behind);
      const ring = over(rgba(style.borderTopColor), behind);
      const button = swatch.closest('button');
      return {
        theme: button.querySelector('span.text-sm').textContent,
        chosen: button.getAttribute('aria-pressed') === 'true',
        contrast: Math.max(contrast(fill, behind), contrast(ring, behind)),
      };
    });
  });
}

describe('the header, the profile photo and the settings dialog', { timeout: SUITE_TIMEOUT_MS }, () => {
  for (const [theme, language] of [
    ['dark', 'es'],
    ['light', 'en'],
  ]) {
    test(`a photo that is no picture is refused; a real one keeps the header's button 36 × 36 px, ${theme}, ${language}`, async () => {
      const texts = TEXTS[language];
      const { context, page, problems } = await openWorkspace({ theme, language });
      const profileButton = page.getByRole('button', { name: texts.profile });
      const before = await boxOf(profileButton);

      await profileButton.click();
      const dialog = page.getByRole('dialog');
      const photoInput = dialog.getByTestId('profile-photo-input');
      await photoInput.setInputFiles({ name: 'foto.png', mimeType: 'image/png', buffer: NOT_A_PICTURE });
      await dialog.getByRole('alert').filter({ hasText: texts.imageRead }).waitFor();
      assert.equal(await dialog.locator('img').count(), 0);
      await saveScreenshot(page, `profile-photo-refused-${theme}-${language}`);

      await photoInput.setInputFiles({ name: 'foto.png', mimeType: 'image/png', buffer: PNG });
      await dialog.getByRole('alert').waitFor({ state: 'detached' });
      await dialog.getByRole('button', { name: texts.saveProfile }).click();
      await dialog.waitFor({ state: 'detached' });
      const photo = profileButton.locator('img');
      await photo.waitFor();
      assert.equal(await photo.evaluate((image) => image.complete && image.naturalWidth), 8);
      await saveScreenshot(page, `header-with-photo-${theme}-${language}`);
      const after = await boxOf(profileButton);
      assert.deepEqual([after.width, after.height, before.width, before.height], [36, 36, 36, 36]);
      assert.deepEqual(problems(), []);
      await context.close();
    });

    test(`a refused theme change: the error line and the toast both readable, ${theme}, ${language}`, async () => {
      const texts = TEXTS[language];
      const { context, page, problems } = await openWorkspace({
        theme,
        language,
        answers: { set_app_theme: { error: { code: 'SETTINGS_STORAGE_FAILURE', message: 'x' } } },
      });
      await page.getByRole('button', { name: texts.settings, exact: true }).click();
      const dialog = page.getByRole('dialog');
      const other = texts.themes[theme === 'dark' ? 0 : 1];
      await dialog.getByRole('button', { name: new RegExp(`^${other}`) }).click();
      // The toast goes after a few seconds, and a loaded machine takes longer than that over a
      // screenshot: both boxes are read in the page, at once, as soon as both are there.
      const boxes = await page.waitForFunction((text) => {
        const holding = (selector) => [...document.querySelectorAll(selector)].find((element) => element.textContent.includes(text));
        const line = holding('[role="dialog"] [role="alert"]');
        const toast = holding('[role="status"]');
        return line && toast ? { line: line.getBoundingClientRect().toJSON(), message: toast.getBoundingClientRect().toJSON() } : null;
      }, texts.saveError);
      const { line, message } = await boxes.jsonValue();
      await saveScreenshot(page, `settings-error-and-toast-${theme}-${language}`);
      // Each one whole in the window, and neither over the other.
      const inWindow = (box) => box.top >= 0 && box.left >= 0 && box.bottom <= 800 && box.right <= 1280;
      const apart = line.bottom <= message.top || message.bottom <= line.top || line.right <= message.left || message.right <= line.left;
      assert.deepEqual({ lineInWindow: inWindow(line), toastInWindow: inWindow(message), apart }, { lineInWindow: true, toastInWindow: true, apart: true });
      assert.deepEqual(problems(), []);
      await context.close();
    });
  }

  test('every theme swatch stands out from its button, chosen or not, in both themes', async () => {
    const faults = [];
    for (const theme of ['light', 'dark']) {
      const { context, page, problems } = await openWorkspace({ theme, language: 'es' });
      await page.getByRole('button', { name: 'Ajustes', exact: true }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: /^Claro/ }).waitFor();
      for (const swatch of await swatchContrasts(dialog)) {
        if (swatch.contrast < LEAST_CONTRAST) {
          faults.push(`${theme} theme: a swatch of "${swatch.theme}"${swatch.chosen ? ' (chosen)' : ''} at ${swatch.contrast.toFixed(2)}:1`);
        }
      }
      await saveScreenshot(page, `settings-theme-swatches-${theme}-es`);
      assert.deepEqual(problems(), []);
      await context.close();
    }
    assert.deepEqual(faults, []);
  });
});
