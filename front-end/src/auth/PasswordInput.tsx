import type { ChangeEvent, KeyboardEvent, RefObject } from 'react';

import { translate } from '../i18n';
import { EyeIcon, EyeOffIcon, joinClassNames } from '../shell';

export interface PasswordInputProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  autoComplete: 'current-password' | 'new-password';
  visible: boolean;
  disabled: boolean;
  inputRef?: RefObject<HTMLInputElement | null>;
  name?: string;
  /** Given when the field has its own show/hide button. */
  onToggleVisible?: () => void;
  invalid?: boolean;
  /** The id of the message that explains the field's error. */
  describedBy?: string;
  onKeyEvent?: (event: KeyboardEvent<HTMLInputElement>) => void;
  onFocusChange?: (focused: boolean) => void;
}

/** A labelled password field that never lets the engine capitalise, correct or spell-check it. */
export function PasswordInput({
  id,
  label,
  value,
  onChange,
  placeholder,
  autoComplete,
  visible,
  disabled,
  inputRef,
  name,
  onToggleVisible,
  invalid = false,
  describedBy,
  onKeyEvent,
  onFocusChange,
}: PasswordInputProps) {
  return (
    <div className="flex flex-col gap-2">
      <label htmlFor={id} className="text-xs font-semibold tracking-wide text-text-secondary">
        {label}
      </label>
      <div className="relative">
        <input
          ref={inputRef}
          id={id}
          name={name}
          type={visible ? 'text' : 'password'}
          value={value}
          onChange={(event: ChangeEvent<HTMLInputElement>) => onChange(event.target.value)}
          placeholder={placeholder}
          autoComplete={autoComplete}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          disabled={disabled}
          aria-invalid={invalid || undefined}
          aria-describedby={invalid ? describedBy : undefined}
          onKeyDown={onKeyEvent}
          onKeyUp={onKeyEvent}
          onFocus={() => onFocusChange?.(true)}
          onBlur={() => onFocusChange?.(false)}
          className={joinClassNames(
            'w-full rounded-xl border bg-surface-deep py-3 pl-4 font-mono text-sm text-text-primary outline-none transition',
            'placeholder:font-sans placeholder:text-text-muted focus:ring-2 disabled:opacity-60',
            onToggleVisible ? 'pr-12' : 'pr-4',
            // A shown error keeps the field red, also while it has the focus.
            invalid ? 'border-red-400 focus:ring-red-400/30' : 'border-border focus:border-accent focus:ring-accent/30',
          )}
        />
        {onToggleVisible && (
          <button
            type="button"
            onClick={onToggleVisible}
            disabled={disabled}
            aria-label={translate(visible ? 'auth.hidePassword' : 'auth.showPassword')}
            aria-pressed={visible}
            className="absolute inset-y-0 right-0 flex w-11 items-center justify-center rounded-r-xl text-text-muted transition hover:text-text-primary disabled:opacity-50"
          >
            {visible ? <EyeOffIcon /> : <EyeIcon />}
          </button>
        )}
      </div>
    </div>
  );
}
