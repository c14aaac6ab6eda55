import { type FormEvent, type ReactNode, useState } from 'react';

import { type AppLanguageDto, type AppThemeDto, readErrorCode, type VaultSettingsView } from '../gateways';
import type { CatalogueKey } from '../i18n';
import { translate } from '../i18n';
import { joinClassNames } from '../shell';
import {
  describeFailure,
  type DialogOutcome,
  DialogFrame,
  DialogHeader,
  ErrorLine,
  PRIMARY_BUTTON,
  SECONDARY_BUTTON,
  DANGER_BUTTON,
  TEXT_INPUT,
} from '../vault';

export const CLIPBOARD_TTL_CHOICES = [15, 30, 45, 60, 90] as const;
export const MIN_MASTER_PASSWORD_LENGTH = 12;

export interface SettingsDialogProps {
  open: boolean;
  settings: VaultSettingsView;
  isLoading: boolean;
  appLanguage: AppLanguageDto;
  appTheme: AppThemeDto;
  onSetAppLanguage: (language: AppLanguageDto) => Promise<unknown>;
  onSetAppTheme: (theme: AppThemeDto) => Promise<unknown>;
  onSetAllowSharing: (allow: boolean) => Promise<unknown>;
  onSetClipboardTtl: (seconds: number) => Promise<unknown>;
  onSetOneDriveSync: (enabled: boolean) => Promise<unknown>;
  onSetWindowsHello: (enabled: boolean) => Promise<unknown>;
  onChangeMasterPassword: (current: string, next: string, confirmation: string) => Promise<unknown>;
  onOpenExport: () => void;
  onOpenImport: () => void;
  onClose: () => void;
}

type Action = 'password' | 'sharing' | 'clipboard' | 'oneDrive' | 'windowsHello' | 'language' | 'theme';

const MASTER_PASSWORD_ERRORS: Readonly<Record<string, CatalogueKey>> = {
  INVALID_MASTER_PASSWORD: 'errors.invalidMasterCurrent',
  MASTER_PASSWORD_CONFIRMATION_MISMATCH: 'errors.passwordMismatch',
  MASTER_PASSWORD_TOO_WEAK: 'errors.passwordWeak',
  SAME_MASTER_PASSWORD: 'errors.sameMasterPassword',
};

const ONEDRIVE_ERRORS: Readonly<Record<string, CatalogueKey>> = {
  ONEDRIVE_NOT_FOUND: 'errors.oneDriveNotFound',
  SYNC_TARGET_CONFLICT: 'errors.oneDriveConflict',
  SYNC_STORAGE_FAILURE: 'errors.oneDriveMove',
  SYNC_WATCHER_FAILURE: 'errors.oneDriveWatcher',
};

/** The text for a failure's code from `table`, else the action's general text. */
const byCode = (table: Readonly<Record<string, CatalogueKey>>, general: CatalogueKey) => (failure: unknown) =>
  table[readErrorCode(failure) ?? ''] ?? general;

// Each swatch is ringed in the secondary text colour of the theme in force: a pale dot on the chosen
// button's pale accent, or a dark one on the dark theme's, could hardly be seen by its fill alone.
const THEMES: ReadonlyArray<{ theme: AppThemeDto; label: CatalogueKey; swatches: readonly string[] }> = [
  { theme: 'light', label: 'app.theme.light', swatches: ['bg-slate-100'] },
  { theme: 'dark', label: 'app.theme.dark', swatches: ['bg-slate-900'] },
  { theme: 'system', label: 'app.theme.system', swatches: ['bg-slate-100', 'bg-slate-900'] },
];

function themeName(theme: AppThemeDto): string {
  const dark = theme === 'dark' || (theme === 'system' && window.matchMedia?.('(prefers-color-scheme: dark)').matches === true);
  return translate(dark ? 'app.theme.dark.name' : 'app.theme.light.name');
}

function shareEndTime(expiresAt: string, language: AppLanguageDto): string {
  return new Date(expiresAt).toLocaleTimeString(language === 'en' ? 'en-US' : 'es-MX', { hour: '2-digit', minute: '2-digit' });
}

function Section({ title, children }: { title: CatalogueKey; children: ReactNode }) {
  return (
    <section className="mt-6">
      <h3 className="mb-3 text-xs font-semibold tracking-widest text-text-muted uppercase">{translate(title)}</h3>
      <div className="flex flex-col gap-3">{children}</div>
    </section>
  );
}

function Row({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={joinClassNames('rounded-xl border border-border bg-surface-deep p-4', className)}>{children}</div>;
}

interface SwitchProps {
  label: string;
  checked: boolean;
  disabled: boolean;
  onToggle: () => void;
  children?: ReactNode;
}

/** A setting that shows the stored value: it moves only once the answer has arrived. */
function SwitchRow({ label, checked, disabled, onToggle, children }: SwitchProps) {
  return (
    <Row className="flex items-start justify-between gap-4">
      <div className="min-w-0">
        <p className="text-sm font-semibold text-text-primary">{label}</p>
        <div className="mt-1 flex flex-col gap-1 text-xs text-text-secondary">{children}</div>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        disabled={disabled}
        className={joinClassNames(
          'relative h-6 w-11 shrink-0 rounded-full transition-colors disabled:opacity-50',
          checked ? 'bg-accent' : 'bg-border',
        )}
        onClick={onToggle}
      >
        <span className={joinClassNames('absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all', checked ? 'left-5.5' : 'left-0.5')} />
      </button>
    </Row>
  );
}

const EMPTY_PASSWORDS = { current: '', next: '', confirmation: '' };

export function SettingsDialog(props: SettingsDialogProps) {
  const { open, settings, isLoading, appLanguage, appTheme, onClose } = props;
  const [formOpen, setFormOpen] = useState(false);
  const [passwords, setPasswords] = useState(EMPTY_PASSWORDS);
  const [busy, setBusy] = useState<ReadonlySet<Action>>(new Set());
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (!open) return null;

  const anyBusy = busy.size > 0;

  // A save the vault file's state held back says why, whatever the action: after a refusal over an
  // outside change the page reloads the vault at once, and the same action can then be taken again
  // over the vault as the file holds it.
  const perform = async (
    action: Action,
    call: () => Promise<unknown>,
    failureKey: (failure: unknown) => CatalogueKey,
    refusalKey?: CatalogueKey,
  ): Promise<DialogOutcome> => {
    setBusy((current) => new Set(current).add(action));
    setError(null);
    try {
      await call();
      return 'done';
    } catch (failure) {
      const { outcome, text } = describeFailure(failure, failureKey, refusalKey);
      setError(text);
      return outcome;
    } finally {
      setBusy((current) => {
        const next = new Set(current);
        next.delete(action);
        return next;
      });
    }
  };

  const close = () => {
    if (anyBusy) return;
    setPasswords(EMPTY_PASSWORDS);
    setError(null);
    setFormOpen(false);
    setConfirmOpen(false);
    onClose();
  };

  const preferenceFailure = () => 'app.settings.saveError' as const;

  const changeMasterPassword = async (event: FormEvent) => {
    event.preventDefault();
    const { current, next, confirmation } = passwords;
    if (current === '' || next === '' || confirmation === '') return setError(translate('errors.completeThreePasswords'));
    if (next !== confirmation) return setError(translate('errors.passwordMismatch'));
    if (next.length < MIN_MASTER_PASSWORD_LENGTH) return setError(translate('errors.passwordWeak'));
    const outcome = await perform(
      'password',
      () => props.onChangeMasterPassword(current, next, confirmation),
      byCode(MASTER_PASSWORD_ERRORS, 'errors.masterPasswordUpdate'),
      'errors.refusedSaveKept',
    );
    // Kept only for another try after a change the vault file's state held back.
    if (outcome !== 'held') setPasswords(EMPTY_PASSWORDS);
    // The back end has ended the session: the sign-in screen takes over, nothing is locked from here.
    if (outcome === 'done') {
      setFormOpen(false);
      onClose();
    }
  };

  const setOneDrive = async (enabled: boolean) => {
    const outcome = await perform('oneDrive', () => props.onSetOneDriveSync(enabled), byCode(ONEDRIVE_ERRORS, 'errors.oneDriveSettings'));
    if (outcome === 'done') setConfirmOpen(false);
  };

  const passwordField = (key: keyof typeof EMPTY_PASSWORDS, label: CatalogueKey, autoComplete: string) => (
    <label className="flex flex-col gap-1 text-xs font-medium text-text-secondary">
      {translate(label)}
      <input
        type="password"
        autoComplete={autoComplete}
        className={TEXT_INPUT}
        value={passwords[key]}
        disabled={busy.has('password')}
        onChange={(event) => setPasswords((current) => ({ ...current, [key]: event.target.value }))}
      />
    </label>
  );

  return (
    <>
      {/* Lifted clear of the message slot's corner (20 px from the bottom, three lines at most): a
          refused language or theme writes the same text into the toast and the error line, and the
          toast covered the end of the line. */}
      <DialogFrame layer="credential" onBackdropPress={close} labelledBy="settings-title" wide className="mb-20 max-h-[calc(90vh-5rem)]">
        <DialogHeader kicker="Quillora" title={translate('settings.title')} titleId="settings-title" onClose={close} />

        <Section title="settings.general">
          <Row>
            <label className="flex flex-col gap-1">
              <span className="text-sm font-semibold text-text-primary">{translate('app.languageLabel')}</span>
              <span className="text-xs text-text-secondary">{translate('app.settings.description')}</span>
              <select
                className={joinClassNames(TEXT_INPUT, 'mt-2')}
                value={appLanguage}
                disabled={anyBusy}
                onChange={(event) => {
                  const language = event.target.value as AppLanguageDto;
                  void perform('language', () => props.onSetAppLanguage(language), preferenceFailure);
                }}
              >
                <option value="es">{translate('app.language.es')}</option>
                <option value="en">{translate('app.language.en')}</option>
              </select>
            </label>
          </Row>
          <Row>
            <p className="text-sm font-semibold text-text-primary">{translate('app.theme')}</p>
            <div className="mt-2 grid grid-cols-3 gap-2">
              {THEMES.map(({ theme, label, swatches }) => (
                <button
                  key={theme}
                  type="button"
                  aria-pressed={theme === appTheme}
                  disabled={anyBusy}
                  className={joinClassNames(
                    'flex flex-col items-start gap-1 rounded-xl border p-3 text-left transition-colors disabled:opacity-50',
                    theme === appTheme ? 'border-accent bg-accent/15' : 'border-border hover:border-accent',
                  )}
                  onClick={() => void perform('theme', () => props.onSetAppTheme(theme), preferenceFailure)}
                >
                  <span className="flex gap-1">
                    {swatches.map((swatch) => (
                      <span key={swatch} className={joinClassNames('h-3 w-3 rounded-full border border-text-secondary', swatch)} />
                    ))}
                  </span>
                  <span className="text-sm font-semibold text-text-primary">{translate(label)}</span>
                  <span className="text-xs text-text-secondary">{themeName(theme)}</span>
                </button>
              ))}
            </div>
          </Row>
        </Section>

        <Section title="settings.sp">
          <SwitchRow
            label={translate('settings.windowsHello')}
            checked={settings.useWindowsHello}
            disabled={anyBusy}
            onToggle={() =>
              void perform(
                'windowsHello',
                () => props.onSetWindowsHello(!settings.useWindowsHello),
                byCode({ WINDOWS_HELLO_UNAVAILABLE: 'errors.windowsHelloUnavailable' }, 'errors.windowsHello'),
              )
            }
          >
            <span>{translate('settings.windowsHelloHelp')}</span>
            <span>{translate('settings.windowsHelloReminder')}</span>
          </SwitchRow>
          <Row>
            <div className="flex items-start justify-between gap-4">
              <div>
                <p className="text-sm font-semibold text-text-primary">{translate('settings.masterPasswordUpdate')}</p>
                <p className="mt-1 text-xs text-text-secondary">{translate('settings.masterPasswordRelogin')}</p>
              </div>
              <button
                type="button"
                className={SECONDARY_BUTTON}
                disabled={anyBusy}
                onClick={() => {
                  setFormOpen((current) => !current);
                  setError(null);
                }}
              >
                {translate(formOpen ? 'common.cancel' : 'settings.updateAction')}
              </button>
            </div>
            {formOpen && (
              <form className="mt-4 flex flex-col gap-3" onSubmit={(event) => void changeMasterPassword(event)}>
                {passwordField('current', 'settings.currentPassword', 'current-password')}
                {passwordField('next', 'settings.newPassword', 'new-password')}
                {passwordField('confirmation', 'settings.confirmNewPassword', 'new-password')}
                <button type="submit" className={joinClassNames(PRIMARY_BUTTON, 'self-end')} disabled={busy.has('password')}>
                  {translate(busy.has('password') ? 'common.updating' : 'common.accept')}
                </button>
              </form>
            )}
          </Row>
          <Row>
            <p className="text-sm font-semibold text-text-primary">{translate('settings.clipboard')}</p>
            <p className="mt-1 text-xs text-text-secondary">{translate('settings.clipboardHelp')}</p>
            <div className="mt-3 grid grid-cols-5 gap-2">
              {CLIPBOARD_TTL_CHOICES.map((seconds) => {
                const chosen = seconds === settings.clipboardTtlSeconds;
                return (
                  <button
                    key={seconds}
                    type="button"
                    aria-pressed={chosen}
                    disabled={busy.has('clipboard')}
                    className={joinClassNames(
                      'rounded-lg border px-2 py-2 text-sm font-semibold transition-colors disabled:opacity-50',
                      chosen ? 'border-accent bg-accent text-on-accent' : 'border-border text-text-secondary hover:border-accent',
                    )}
                    onClick={() => void perform('clipboard', () => props.onSetClipboardTtl(seconds), () => 'errors.clipboardTtl')}
                  >
                    {seconds}s
                  </button>
                );
              })}
            </div>
          </Row>
        </Section>

        <Section title="settings.sc">
          {/* Until the back end has answered, the store holds no word of where the vault lives. */}
          <SwitchRow
            label={translate('settings.oneDrive')}
            checked={settings.allowOneDriveSync}
            disabled={isLoading || anyBusy}
            onToggle={() => (settings.allowOneDriveSync ? setConfirmOpen(true) : void setOneDrive(true))}
          >
            <span>{translate('settings.oneDriveLocationPrefix')}</span>
            <span>
              {translate('settings.oneDriveHelp')}
              <span className="font-mono">{translate('sync.path')}</span>
            </span>
          </SwitchRow>
        </Section>

        <Section title="data.title">
          <SwitchRow
            label={translate('settings.sharing')}
            checked={settings.allowCredentialSharing}
            disabled={isLoading || anyBusy}
            onToggle={() =>
              void perform('sharing', () => props.onSetAllowSharing(!settings.allowCredentialSharing), () => 'errors.settingsSharing')
            }
          >
            <span>{translate('settings.sharingHelp')}</span>
            {settings.shareSessionActive && settings.shareSessionExpiresAt !== null && (
              <span className="font-semibold text-accent">
                {translate('settings.shareActiveUntil', { time: shareEndTime(settings.shareSessionExpiresAt, appLanguage) })}
              </span>
            )}
          </SwitchRow>
          <Row>
            <p className="text-sm font-semibold text-text-primary">{translate('settings.dataManagementHelp')}</p>
            <p className="mt-1 text-xs text-text-secondary">{translate('data.portableDescription')}</p>
            <div className="mt-3 grid gap-2 sm:grid-cols-2">
              {(
                [
                  ['common.import', 'data.importHelp', props.onOpenImport],
                  ['common.export', 'data.chooseSave', props.onOpenExport],
                ] as const
              ).map(([label, help, onOpen]) => (
                <button
                  key={label}
                  type="button"
                  disabled={anyBusy}
                  className="flex flex-col items-start rounded-xl border border-border p-3 text-left transition-colors hover:border-accent disabled:opacity-50"
                  onClick={onOpen}
                >
                  <span className="text-sm font-semibold text-text-primary">{translate(label)}</span>
                  <span className="text-xs text-text-secondary">{translate(help)}</span>
                </button>
              ))}
            </div>
          </Row>
        </Section>

        {/* The one error line sits under the last section, out of sight of a switch at the top of
            the scrolled panel; scrolled to with the panel's own padding below it. */}
        <ErrorLine keepInView text={error} className="scroll-mb-6" />
      </DialogFrame>

      {confirmOpen && (
        <DialogFrame layer="newFolder" role="alertdialog" labelledBy="onedrive-off-title" danger>
          <DialogHeader
            eyebrow={translate('settings.disableOneDriveLabel')}
            title={translate('settings.disableOneDriveTitle')}
            titleId="onedrive-off-title"
          />
          <p className="mt-3 text-sm text-text-secondary">{translate('settings.disableOneDriveFull')}</p>
          <div className="mt-5 flex justify-end gap-2">
            <button type="button" className={SECONDARY_BUTTON} disabled={busy.has('oneDrive')} onClick={() => setConfirmOpen(false)}>
              {translate('common.cancel')}
            </button>
            <button type="button" className={DANGER_BUTTON} disabled={busy.has('oneDrive')} onClick={() => void setOneDrive(false)}>
              {translate(busy.has('oneDrive') ? 'settings.movingData' : 'settings.disableOneDrive')}
            </button>
          </div>
        </DialogFrame>
      )}
    </>
  );
}
