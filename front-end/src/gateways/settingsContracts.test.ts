import { describe, expect, it } from 'vitest';

import { checkVaultSettingsContract, DEFAULT_APP_SETTINGS, normalizeAppSettings } from './settingsContracts';

describe('normalizeAppSettings', () => {
  it.each([
    [null, { language: 'es', theme: 'dark' }],
    [undefined, { language: 'es', theme: 'dark' }],
    ['en', { language: 'es', theme: 'dark' }],
    [{ language: 'en', theme: 'light' }, { language: 'en', theme: 'light' }],
    [{ language: 'fr', theme: 'system' }, { language: 'es', theme: 'system' }],
    [{ language: 'en', theme: 'Dark' }, { language: 'en', theme: 'dark' }],
    [{ language: 'EN', theme: 'light', extra: 1 }, { language: 'es', theme: 'light' }],
    [{}, { language: 'es', theme: 'dark' }],
  ])('%o gives %o', (answer, expected) => {
    expect(normalizeAppSettings(answer)).toStrictEqual(expected);
  });

  it('never hands out the defaults object itself', () => {
    const settings = normalizeAppSettings(null);
    expect(settings).not.toBe(DEFAULT_APP_SETTINGS);
    settings.language = 'en';
    expect(DEFAULT_APP_SETTINGS.language).toBe('es');
  });
});

describe('checkVaultSettingsContract', () => {
  const view = {
    allowCredentialSharing: false,
    clipboardTtlSeconds: 45,
    allowOneDriveSync: true,
    useWindowsHello: false,
    shareSessionActive: true,
    shareSessionExpiresAt: '2026-01-01T00:05:00+00:00',
  };
  const { shareSessionExpiresAt: _dropped, ...withoutExpiry } = view;

  it.each([
    ['the six keys', view, view],
    ['an extra key, dropped', { ...view, extra: 'x' }, view],
    ['a clipboard time out of range', { ...view, clipboardTtlSeconds: 7 }, { ...view, clipboardTtlSeconds: 7 }],
    ['no share session', { ...view, shareSessionExpiresAt: null }, { ...view, shareSessionExpiresAt: null }],
  ])('accepts %s', (_case, answer, expected) => {
    expect(checkVaultSettingsContract(answer)).toStrictEqual(expected);
  });

  it.each([
    ['null', null],
    ['a text', 'settings'],
    ['a clipboard time as digits', { ...view, clipboardTtlSeconds: '45' }],
    ['an infinite clipboard time', { ...view, clipboardTtlSeconds: Infinity }],
    ['a clipboard time of NaN', { ...view, clipboardTtlSeconds: Number.NaN }],
    ['no expiry key', withoutExpiry],
    ['an expiry as a number', { ...view, shareSessionExpiresAt: 0 }],
    ['sharing as a text', { ...view, allowCredentialSharing: 'true' }],
    ['OneDrive missing', { ...view, allowOneDriveSync: undefined }],
    ['Windows Hello as 1', { ...view, useWindowsHello: 1 }],
    ['share session as null', { ...view, shareSessionActive: null }],
  ])('refuses %s', (_case, answer) => {
    expect(() => checkVaultSettingsContract(answer)).toThrow(new Error('Invalid VaultSettings IPC contract'));
  });
});
