import { type InputHTMLAttributes, type ReactNode, type Ref, useId, useState } from 'react';

import type { FolderSummary } from '../gateways';
import { translate } from '../i18n';
import { EyeIcon, EyeOffIcon } from '../shell';
import { TEXT_INPUT } from './buttons';
import { joinClasses } from './classes';
import type { BankCardValues, SecureNoteValues, WebCredentialValues } from './credentialForms';
import { FolderPicker } from './FolderPicker';

const LABEL = 'flex flex-col gap-1 text-xs font-medium text-text-secondary';

/** A label above its control; the control takes the id it is handed. */
function Field({ label, note, children }: { label: string; note?: string | false; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className={LABEL}>
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {note && <span className="font-normal text-text-muted">{note}</span>}
    </div>
  );
}

/** Every edit hands on a copy of the values in which only that key is replaced. */
function fieldSetter<V>(values: V, onChange: (values: V) => void) {
  return <K extends keyof V>(key: K) =>
    (value: V[K]) =>
      onChange({ ...values, [key]: value });
}

type MaskedInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'onChange' | 'value'> & {
  value: string;
  onType: (typed: string) => void;
  showLabel: string;
  hideLabel: string;
};

/** A secret input that starts masked; its own toggle masks or unmasks only this input. */
function MaskedInput({ value, onType, showLabel, hideLabel, disabled, className, ...rest }: MaskedInputProps) {
  const [shown, setShown] = useState(false);
  return (
    <div className="relative">
      <input
        {...rest}
        type={shown ? 'text' : 'password'}
        value={value}
        disabled={disabled}
        className={joinClasses(TEXT_INPUT, 'pr-10', className)}
        onChange={(event) => onType(event.target.value)}
      />
      <button
        type="button"
        aria-label={shown ? hideLabel : showLabel}
        title={shown ? hideLabel : showLabel}
        disabled={disabled}
        className="absolute inset-y-0 right-0 flex w-9 items-center justify-center text-text-muted hover:text-text-primary disabled:opacity-50"
        onClick={() => setShown((current) => !current)}
      >
        {shown ? <EyeOffIcon size={16} /> : <EyeIcon size={16} />}
      </button>
    </div>
  );
}

function FavoriteBox({ checked, disabled, onChange }: { checked: boolean; disabled: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className="inline-flex items-center gap-2 text-sm text-text-secondary">
      <input
        type="checkbox"
        className="h-4 w-4 accent-accent"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      {translate('vault.markFavorite')}
    </label>
  );
}

function NameInput(props: { value: string; placeholder: string; disabled: boolean; inputRef: Ref<HTMLInputElement>; onType: (typed: string) => void }) {
  return (
    <Field label={translate('common.name')}>
      {(id) => (
        <input
          id={id}
          ref={props.inputRef}
          className={TEXT_INPUT}
          maxLength={120}
          placeholder={props.placeholder}
          value={props.value}
          disabled={props.disabled}
          onChange={(event) => props.onType(event.target.value)}
        />
      )}
    </Field>
  );
}

interface FolderProps {
  folders: readonly FolderSummary[];
  onCreateFolder: (name: string) => Promise<FolderSummary>;
}

export interface WebCredentialFieldsProps extends FolderProps {
  values: WebCredentialValues;
  onChange: (values: WebCredentialValues) => void;
  disabled?: boolean;
  passwordMode: 'required' | 'optional';
  nameInputRef: Ref<HTMLInputElement>;
}

export function WebCredentialFields({
  values,
  onChange,
  disabled = false,
  passwordMode,
  nameInputRef,
  folders,
  onCreateFolder,
}: WebCredentialFieldsProps) {
  const set = fieldSetter(values, onChange);
  return (
    <div className="flex flex-col gap-4">
      <NameInput
        inputRef={nameInputRef}
        value={values.name}
        placeholder={translate('vault.webNamePlaceholder')}
        disabled={disabled}
        onType={set('name')}
      />
      <Field label={translate('vault.siteOrUrl')}>
        {(id) => (
          <input
            id={id}
            className={TEXT_INPUT}
            maxLength={2048}
            placeholder="https://github.com/login"
            value={values.url}
            disabled={disabled}
            onChange={(event) => set('url')(event.target.value)}
          />
        )}
      </Field>
      <Field label={translate('vault.userOrEmail')}>
        {(id) => (
          <input
            id={id}
            className={TEXT_INPUT}
            maxLength={2048}
            autoCapitalize="none"
            autoCorrect="off"
            placeholder={translate('vault.usernamePlaceholder')}
            value={values.username}
            disabled={disabled}
            onChange={(event) => set('username')(event.target.value)}
          />
        )}
      </Field>
      <Field label={translate('common.password')} note={passwordMode === 'optional' && translate('vault.currentPasswordNotLoaded')}>
        {(id) => (
          <MaskedInput
            id={id}
            maxLength={4096}
            autoComplete="new-password"
            autoCapitalize="none"
            autoCorrect="off"
            spellCheck={false}
            placeholder={translate(passwordMode === 'required' ? 'vault.accountPassword' : 'vault.keepPasswordBlank')}
            value={values.password}
            disabled={disabled}
            showLabel={translate('auth.showPassword')}
            hideLabel={translate('auth.hidePassword')}
            onType={set('password')}
          />
        )}
      </Field>
      <Field label={translate('common.description')}>
        {(id) => (
          <textarea
            id={id}
            className={joinClasses(TEXT_INPUT, 'resize-y')}
            rows={3}
            maxLength={4096}
            placeholder={translate('vault.additionalContext')}
            value={values.description}
            disabled={disabled}
            onChange={(event) => set('description')(event.target.value)}
          />
        )}
      </Field>
      <FolderPicker
        folderId={values.folderId}
        folders={folders}
        disabled={disabled}
        onChange={set('folderId')}
        onCreateFolder={onCreateFolder}
      />
      <FavoriteBox checked={values.favorite} disabled={disabled} onChange={set('favorite')} />
    </div>
  );
}

export interface BankCardFieldsProps {
  values: BankCardValues;
  onChange: (values: BankCardValues) => void;
  mode: 'create' | 'edit';
  disabled?: boolean;
  nameInputRef: Ref<HTMLInputElement>;
}

export function BankCardFields({ values, onChange, mode, disabled = false, nameInputRef }: BankCardFieldsProps) {
  const set = fieldSetter(values, onChange);
  const secret = (id: string, key: 'cardNumber' | 'cvv' | 'pin', maxLength: number, sample: string) => {
    const label = translate(`vault.${key}`);
    return (
      <MaskedInput
        id={id}
        maxLength={maxLength}
        autoComplete="off"
        placeholder={mode === 'edit' ? translate('vault.keepFieldBlank', { field: label.toLowerCase() }) : sample}
        value={values[key]}
        disabled={disabled}
        showLabel={`${translate('vault.reveal')}: ${label}`}
        hideLabel={`${translate('common.hide')}: ${label}`}
        onType={set(key)}
      />
    );
  };
  return (
    <div className="flex flex-col gap-4">
      <NameInput
        inputRef={nameInputRef}
        value={values.name}
        placeholder={translate('vault.bankPrimaryPlaceholder')}
        disabled={disabled}
        onType={set('name')}
      />
      <Field label={translate('vault.cardholder')}>
        {(id) => (
          <input
            id={id}
            className={TEXT_INPUT}
            placeholder={translate('vault.cardholderPlaceholder')}
            value={values.cardholderName}
            disabled={disabled}
            onChange={(event) => set('cardholderName')(event.target.value)}
          />
        )}
      </Field>
      <Field label={translate('vault.cardNumber')}>{(id) => secret(id, 'cardNumber', 32, '4111 1111 1111 1111')}</Field>
      <div className="grid grid-cols-3 gap-3">
        <Field label={translate('vault.expiration')}>
          {(id) => (
            <input
              id={id}
              className={TEXT_INPUT}
              maxLength={5}
              placeholder="12/29"
              value={values.expiration}
              disabled={disabled}
              onChange={(event) => set('expiration')(event.target.value)}
            />
          )}
        </Field>
        <Field label={translate('vault.cvv')}>{(id) => secret(id, 'cvv', 4, '123')}</Field>
        <Field label={translate('vault.pin')}>{(id) => secret(id, 'pin', 12, '1234')}</Field>
      </div>
      <FavoriteBox checked={values.favorite} disabled={disabled} onChange={set('favorite')} />
    </div>
  );
}

export interface SecureNoteFieldsProps extends FolderProps {
  values: SecureNoteValues;
  onChange: (values: SecureNoteValues) => void;
  disabled?: boolean;
  nameInputRef: Ref<HTMLInputElement>;
}

export function SecureNoteFields({ values, onChange, folders, onCreateFolder, disabled = false, nameInputRef }: SecureNoteFieldsProps) {
  const set = fieldSetter(values, onChange);
  return (
    <div className="flex flex-col gap-4">
      <NameInput
        inputRef={nameInputRef}
        value={values.name}
        placeholder={translate('vault.notePrivatePlaceholder')}
        disabled={disabled}
        onType={set('name')}
      />
      <Field label={translate('common.content')}>
        {(id) => (
          <textarea
            id={id}
            className={joinClasses(TEXT_INPUT, 'resize-y font-mono')}
            rows={10}
            maxLength={65536}
            placeholder={translate('vault.secureNotePlaceholder')}
            value={values.content}
            disabled={disabled}
            onChange={(event) => set('content')(event.target.value)}
          />
        )}
      </Field>
      <FolderPicker
        folderId={values.folderId}
        folders={folders}
        disabled={disabled}
        onChange={set('folderId')}
        onCreateFolder={onCreateFolder}
      />
      <FavoriteBox checked={values.favorite} disabled={disabled} onChange={set('favorite')} />
    </div>
  );
}
