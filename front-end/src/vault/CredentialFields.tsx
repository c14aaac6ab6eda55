import { type InputHTMLAttributes, type ReactNode, type Ref, type TextareaHTMLAttributes, useId, useState } from 'react';

import type { FolderSummary } from '../gateways';
import { translate } from '../i18n';
import { EyeIcon, EyeOffIcon, joinClassNames } from '../shell';
import { TEXT_INPUT } from './buttons';
import type { BankCardValues, SecureNoteValues, WebCredentialValues } from './credentialForms';
import { FolderPicker } from './FolderPicker';

/** A label above its control; the control takes the id it is handed. */
function Field({ label, note, children }: { label: string; note?: string | false | undefined; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1 text-xs font-medium text-text-secondary">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {note && <span className="font-normal text-text-muted">{note}</span>}
    </div>
  );
}

type TextFieldProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange' | 'value' | 'id'> & {
  label: string;
  value: string;
  onType: (typed: string) => void;
  ref?: Ref<HTMLInputElement>;
};

/** A labelled one-line text field of a form. */
export function TextField({ label, onType, className, ...rest }: TextFieldProps) {
  return (
    <Field label={label}>
      {(id) => <input {...rest} id={id} className={joinClassNames(TEXT_INPUT, className)} onChange={(event) => onType(event.target.value)} />}
    </Field>
  );
}

type TextAreaFieldProps = Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'onChange' | 'value' | 'id'> & {
  label: string;
  value: string;
  onType: (typed: string) => void;
};

function TextAreaField({ label, onType, className, ...rest }: TextAreaFieldProps) {
  return (
    <Field label={label}>
      {(id) => (
        <textarea
          {...rest}
          id={id}
          className={joinClassNames(TEXT_INPUT, 'resize-y', className)}
          onChange={(event) => onType(event.target.value)}
        />
      )}
    </Field>
  );
}

type MaskedFieldProps = Omit<TextFieldProps, 'type' | 'ref'> & {
  note?: string | false;
  showLabel: string;
  hideLabel: string;
};

/** A secret field that starts masked; its own toggle masks or unmasks only this field. */
function MaskedField({ label, note, value, onType, showLabel, hideLabel, disabled, ...rest }: MaskedFieldProps) {
  const [shown, setShown] = useState(false);
  return (
    <Field label={label} note={note}>
      {(id) => (
        <div className="relative">
          <input
            {...rest}
            id={id}
            type={shown ? 'text' : 'password'}
            value={value}
            disabled={disabled}
            className={joinClassNames(TEXT_INPUT, 'pr-10')}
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
      )}
    </Field>
  );
}

/** Every edit hands on a copy of the values in which only that key is replaced. */
function fieldSetter<V>(values: V, onChange: (values: V) => void) {
  return <K extends keyof V>(key: K) =>
    (value: V[K]) =>
      onChange({ ...values, [key]: value });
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

interface FolderProps {
  folders: readonly FolderSummary[];
  onCreateFolder: (name: string) => Promise<FolderSummary>;
}

interface FormShape<V> {
  values: V;
  onChange: (values: V) => void;
  disabled?: boolean;
  nameInputRef: Ref<HTMLInputElement>;
}

/** The name that opens every field set, with its cap and the form's name-input reference. */
function NameField<V extends { name: string }>({ values, onChange, disabled, nameInputRef, placeholder }: FormShape<V> & { placeholder: string }) {
  return (
    <TextField
      ref={nameInputRef}
      label={translate('common.name')}
      maxLength={120}
      placeholder={placeholder}
      value={values.name}
      disabled={disabled}
      onType={(name) => onChange({ ...values, name })}
    />
  );
}

/** The folder choice and favourite box that close the web and note field sets. */
function FolderAndFavorite<V extends { folderId: string | null; favorite: boolean }>({
  values,
  onChange,
  disabled = false,
  folders,
  onCreateFolder,
}: Omit<FormShape<V>, 'nameInputRef'> & FolderProps) {
  const set = fieldSetter(values, onChange);
  return (
    <>
      <FolderPicker folderId={values.folderId} folders={folders} disabled={disabled} onChange={set('folderId')} onCreateFolder={onCreateFolder} />
      <FavoriteBox checked={values.favorite} disabled={disabled} onChange={set('favorite')} />
    </>
  );
}

export interface WebCredentialFieldsProps extends FormShape<WebCredentialValues>, FolderProps {
  passwordMode: 'required' | 'optional';
}

export function WebCredentialFields(props: WebCredentialFieldsProps) {
  const { values, onChange, disabled = false, passwordMode } = props;
  const set = fieldSetter(values, onChange);
  return (
    <div className="flex flex-col gap-4">
      <NameField {...props} placeholder={translate('vault.webNamePlaceholder')} />
      <TextField
        label={translate('vault.siteOrUrl')}
        maxLength={2048}
        placeholder="https://github.com/login"
        value={values.url}
        disabled={disabled}
        onType={set('url')}
      />
      <TextField
        label={translate('vault.userOrEmail')}
        maxLength={2048}
        autoCapitalize="none"
        autoCorrect="off"
        placeholder={translate('vault.usernamePlaceholder')}
        value={values.username}
        disabled={disabled}
        onType={set('username')}
      />
      <MaskedField
        label={translate('common.password')}
        note={passwordMode === 'optional' && translate('vault.currentPasswordNotLoaded')}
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
      <TextAreaField
        label={translate('common.description')}
        rows={3}
        maxLength={4096}
        placeholder={translate('vault.additionalContext')}
        value={values.description}
        disabled={disabled}
        onType={set('description')}
      />
      <FolderAndFavorite {...props} />
    </div>
  );
}

export interface BankCardFieldsProps extends FormShape<BankCardValues> {
  mode: 'create' | 'edit';
}

export function BankCardFields(props: BankCardFieldsProps) {
  const { values, onChange, mode, disabled = false } = props;
  const set = fieldSetter(values, onChange);
  const secret = (key: 'cardNumber' | 'cvv' | 'pin', maxLength: number, sample: string) => {
    const label = translate(`vault.${key}`);
    return (
      <MaskedField
        label={label}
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
      <NameField {...props} placeholder={translate('vault.bankPrimaryPlaceholder')} />
      <TextField
        label={translate('vault.cardholder')}
        placeholder={translate('vault.cardholderPlaceholder')}
        value={values.cardholderName}
        disabled={disabled}
        onType={set('cardholderName')}
      />
      {secret('cardNumber', 32, '4111 1111 1111 1111')}
      {/* The expiration holds five characters; CVV and PIN take the rest for their hints. */}
      <div className="grid grid-cols-[8.5rem_minmax(0,1fr)_minmax(0,1fr)] gap-3">
        <TextField
          label={translate('vault.expiration')}
          maxLength={5}
          placeholder="12/29"
          value={values.expiration}
          disabled={disabled}
          onType={set('expiration')}
        />
        {secret('cvv', 4, '123')}
        {secret('pin', 12, '1234')}
      </div>
      <FavoriteBox checked={values.favorite} disabled={disabled} onChange={set('favorite')} />
    </div>
  );
}

export interface SecureNoteFieldsProps extends FormShape<SecureNoteValues>, FolderProps {}

export function SecureNoteFields(props: SecureNoteFieldsProps) {
  const { values, onChange, disabled = false } = props;
  return (
    <div className="flex flex-col gap-4">
      <NameField {...props} placeholder={translate('vault.notePrivatePlaceholder')} />
      <TextAreaField
        label={translate('common.content')}
        className="font-mono"
        rows={10}
        maxLength={65536}
        placeholder={translate('vault.secureNotePlaceholder')}
        value={values.content}
        disabled={disabled}
        onType={(content) => onChange({ ...values, content })}
      />
      <FolderAndFavorite {...props} />
    </div>
  );
}
