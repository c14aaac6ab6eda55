import { type CSSProperties, useEffect } from 'react';

import type { PasswordGeneratorGateway } from '../gateways';
import { translate } from '../i18n';
import { CopyIcon, joinClassNames, RefreshIcon } from '../shell';
import { DialogFrame, DialogHeader, ErrorLine, IconButton, TEXT_INPUT } from '../vault';
import { MAX_GENERATED_LENGTH, MIN_GENERATED_LENGTH } from './passwordGeneratorStore';
import { usePasswordGenerator } from './usePasswordGenerator';

export interface PasswordGeneratorDialogProps {
  open: boolean;
  onClose: () => void;
  /** The page's own gateway unless a test gives another. */
  gateway?: PasswordGeneratorGateway;
}

const ERROR_ID = 'password-generator-error';

/** The filled share of the range's track, unrounded: 16 of 60 fills 26.666…%. */
export function rangeProgress(length: number): string {
  return `${(length / MAX_GENERATED_LENGTH) * 100}%`;
}

export function PasswordGeneratorDialog({ open, onClose, gateway }: PasswordGeneratorDialogProps) {
  const generator = usePasswordGenerator(gateway);
  const { generatePassword, clearPassword } = generator;

  // A fresh password at every opening; closing voids whatever is still on its way.
  useEffect(() => {
    if (!open) return undefined;
    generatePassword().catch(() => undefined);
    return () => clearPassword();
  }, [open, generatePassword, clearPassword]);

  if (!open) return null;

  const groups = [
    ['generator.uppercase', generator.includeUppercase, generator.setIncludeUppercase],
    ['generator.lowercase', generator.includeLowercase, generator.setIncludeLowercase],
    ['generator.numbers', generator.includeNumbers, generator.setIncludeNumbers],
    ['generator.symbols', generator.includeSymbols, generator.setIncludeSymbols],
  ] as const;

  return (
    <DialogFrame layer="credential" onBackdropPress={onClose} labelledBy="password-generator-title" className="max-w-lg">
      <DialogHeader
        eyebrow={translate('generator.secureTool')}
        title={translate('generator.title')}
        titleId="password-generator-title"
        onClose={onClose}
        closeLabel={translate('generator.close')}
      />
      <p className="mt-2 text-sm text-text-secondary">{translate('generator.help')}</p>

      <label htmlFor="generated-password" className="mt-5 block text-xs font-medium text-text-secondary">
        {translate('generator.generated')}
      </label>
      <div className="mt-1 flex items-center gap-2">
        <input
          id="generated-password"
          type="text"
          className={joinClassNames(TEXT_INPUT, 'font-mono')}
          value={generator.password}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          aria-invalid={generator.error !== null}
          aria-describedby={generator.error === null ? undefined : ERROR_ID}
          onChange={(event) => generator.setPassword(event.target.value)}
        />
        <IconButton
          label={translate('generator.copy')}
          disabled={generator.isCopying || generator.password === ''}
          onClick={() => void generator.copyPassword().catch(() => undefined)}
        >
          <CopyIcon />
        </IconButton>
        <button
          type="button"
          aria-label={translate('generator.regenerate')}
          title={translate('generator.regenerateTitle')}
          disabled={generator.isGenerating}
          className="inline-flex h-9 w-9 shrink-0 items-center justify-center rounded-lg text-text-secondary transition-colors hover:bg-surface-raised hover:text-text-primary disabled:opacity-50"
          onClick={() => void generatePassword().catch(() => undefined)}
        >
          <RefreshIcon className={generator.isGenerating ? 'animate-spin' : undefined} />
        </button>
      </div>
      <ErrorLine id={ERROR_ID} text={generator.error} />

      <section className="mt-6 rounded-xl border border-border bg-surface-deep p-4">
        <h3 className="text-xs font-semibold tracking-widest text-text-muted uppercase">{translate('generator.personalize')}</h3>
        <div className="mt-3 flex items-center justify-between text-sm">
          <label htmlFor="password-length" className="text-text-secondary">
            {translate('generator.length')}
          </label>
          <span className="font-mono font-semibold text-text-primary">{generator.length}</span>
        </div>
        <input
          id="password-length"
          type="range"
          min={MIN_GENERATED_LENGTH}
          max={MAX_GENERATED_LENGTH}
          step={1}
          className="password-range mt-3 w-full"
          style={{ '--range-progress': rangeProgress(generator.length) } as CSSProperties}
          value={generator.length}
          onChange={(event) => generator.setLength(Number(event.target.value))}
        />
        <div className="mt-1 flex justify-between font-mono text-xs text-text-subtle">
          <span>{MIN_GENERATED_LENGTH}</span>
          <span>{MAX_GENERATED_LENGTH}</span>
        </div>
        <div className="mt-4 flex flex-col gap-2">
          {groups.map(([label, checked, setChecked]) => (
            <label key={label} className="flex items-center gap-2 text-sm text-text-primary">
              <input
                type="checkbox"
                className="h-4 w-4 accent-accent"
                checked={checked}
                onChange={(event) => setChecked(event.target.checked)}
              />
              {translate(label)}
            </label>
          ))}
        </div>
      </section>
    </DialogFrame>
  );
}
