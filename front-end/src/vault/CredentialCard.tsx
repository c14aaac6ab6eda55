import { type ReactNode, type Ref, type RefObject, useEffect, useRef, useState } from 'react';

import {
  type BankCardSummary,
  type BankSecretRequest,
  type BankSecretValue,
  type CredentialSummary,
  type SecureNoteSummary,
  type WebCredentialSummary,
} from '../gateways';
import { translate } from '../i18n';
import {
  CardIcon,
  CopyIcon,
  DirectionMarkedText,
  EyeIcon,
  EyeOffIcon,
  MoreIcon,
  NoteIcon,
  ShareIcon,
  StarIcon,
  UserIcon,
  joinClassNames,
  withDirectionMarks,
} from '../shell';
import { CredentialMenu } from './CredentialMenu';
import { IconButton } from './IconButton';
import { ServiceBadge } from './ServiceBadge';
import { StepUpDialog } from './StepUpDialog';
import { asksForStepUp } from './stepUp';
import { holdWindowProtection } from './windowProtection';

/** How long a revealed web password, security code or PIN stays shown. */
export const REVEAL_TIMEOUT_MS = 15_000;

export interface CredentialCardHandlers {
  onRevealPassword: (credentialId: string) => Promise<string>;
  onCopyUsername: (credentialId: string) => Promise<unknown>;
  onCopyPassword: (credentialId: string) => Promise<unknown>;
  onShare: (credentialId: string) => Promise<unknown>;
  onCopySecureNote: (credentialId: string) => Promise<unknown>;
  onCopyBankCardholder: (credentialId: string) => Promise<unknown>;
  onCopyBankCardNumber: (credentialId: string) => Promise<unknown>;
  onCopyBankExpiration: (credentialId: string) => Promise<unknown>;
  onRevealBankSecret: (request: BankSecretRequest) => Promise<BankSecretValue>;
  onCopyBankSecret: (request: BankSecretRequest) => Promise<unknown>;
  onSetWindowProtection: (enabled: boolean) => Promise<unknown>;
  onToggleFavorite: (credentialId: string, favorite: boolean) => Promise<unknown>;
  onEdit: (credential: CredentialSummary) => void;
  onDelete: (credential: CredentialSummary) => void;
  onClone: (credentialId: string) => Promise<unknown>;
}

export interface CredentialCardProps extends CredentialCardHandlers {
  credential: CredentialSummary;
}

const HIDDEN_PASSWORD = '\u2022'.repeat(10);
const HIDDEN_BANK_SECRET = '\u2022'.repeat(4);

/**
 * Runs a card action whose failure the card does not look at: the vault hook has already shown
 * what it reports, and nothing may reach the console as an unhandled rejection.
 */
function ignoreFailure(action: () => Promise<unknown>): void {
  action().catch(() => undefined);
}

interface CopyButtonProps {
  label: string;
  disabled?: boolean;
  onCopy: () => Promise<unknown>;
  ref?: Ref<HTMLButtonElement> | undefined;
}

function CopyButton({ label, disabled, onCopy, ref }: CopyButtonProps) {
  return (
    <IconButton ref={ref} label={label} size="sm" disabled={disabled} onClick={() => ignoreFailure(onCopy)}>
      <CopyIcon size={14} />
    </IconButton>
  );
}

const CELL_BUTTON =
  'inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-lg text-text-secondary transition-colors hover:bg-surface-raised hover:text-text-primary disabled:opacity-50';
// The web cells' buttons have an accessible name but no title.
function WebCellCopyButton({ onCopy }: { onCopy: () => Promise<unknown> }) {
  return (
    <button type="button" aria-label={translate('common.copy')} className={CELL_BUTTON} onClick={() => ignoreFailure(onCopy)}>
      <CopyIcon size={14} />
    </button>
  );
}

// A revealed secret is read whole: it wraps anywhere inside its cell, every blank of it kept.
const SECRET_TEXT = 'font-mono text-sm break-all whitespace-break-spaces';

/**
 * One value of the web and bank layouts: its label, the value on a line of its own, then its
 * buttons at the right. In a three-column grid a cell is about a hundred pixels wide, just enough
 * for the ten bullets of a hidden password, so the buttons cannot share the value's line.
 */
function ValueCell({ label, children, buttons }: { label: string; children: ReactNode; buttons: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-1 rounded-xl border border-border bg-surface-deep px-3 py-2">
      <span className="text-[11px] font-semibold tracking-wider text-text-muted uppercase">{label}</span>
      {children}
      <div className="-mr-1.5 -mb-1 flex justify-end gap-1">{buttons}</div>
    </div>
  );
}

export function CredentialCard({ credential, ...handlers }: CredentialCardProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const menuButtonId = `credential-actions-${credential.id}`;

  let body: ReactNode;
  let subline: ReactNode;
  switch (credential.type) {
    case 'web':
      body = <WebBody credential={credential} handlers={handlers} />;
      subline = <DirectionMarkedText text={credential.url} />;
      break;
    case 'bankCard':
      body = <BankCardBody credential={credential} handlers={handlers} />;
      subline = translate('vault.bankTypeLabel');
      break;
    case 'secureNote':
      body = <SecureNoteBody credential={credential} handlers={handlers} />;
      subline = translate('vault.noteTypeLabel');
      break;
  }

  return (
    <article
      aria-label={credential.name}
      className={joinClassNames(
        // min-w-0: a long name or address must not widen the card past its column.
        // A one-pixel shadow without blur: in the program's window the engine draws on the
        // processor, and a blurred shadow on each card that a keystroke brings into the grid kept
        // the page busy for 150 ms or more after the frame.
        'relative flex min-w-0 flex-col gap-4 rounded-2xl border bg-surface p-5 shadow-[0_1px_0_0_#0000001a]',
        credential.type === 'bankCard' ? 'border-amber-400/40' : 'border-border',
      )}
    >
      <header className="flex items-center gap-3">
        <ServiceBadge name={credential.name} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1.5">
            <h3 dir="auto" className="truncate font-semibold text-text-primary">
              <DirectionMarkedText text={credential.name} />
            </h3>
            {credential.isFavorite && (
              <StarIcon data-testid="favorite-star" size={14} className="shrink-0 fill-amber-400 text-amber-400" />
            )}
          </div>
          <p dir="auto" className="truncate text-xs text-text-muted">
            {subline}
          </p>
        </div>
      </header>
      {body}
      <footer className="mt-auto flex items-center justify-between gap-2 border-t border-border pt-3">
        <span className="flex min-w-0 items-center gap-2 text-xs text-text-muted">
          <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-surface-raised">
            <UserIcon size={12} />
          </span>
          <span className="truncate">{translate('vault.owner', { owner: credential.ownerLabel })}</span>
        </span>
        <span className="flex items-center gap-1">
          {credential.type === 'web' && (
            <IconButton label={translate('common.share')} size="sm" onClick={() => ignoreFailure(() => handlers.onShare(credential.id))}>
              <ShareIcon />
            </IconButton>
          )}
          <IconButton
            id={menuButtonId}
            label={translate('vault.moreOptions')}
            size="sm"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen((open) => !open)}
          >
            <MoreIcon />
          </IconButton>
        </span>
      </footer>
      <CredentialMenu
        open={menuOpen}
        credential={credential}
        onClose={() => setMenuOpen(false)}
        onToggleFavorite={handlers.onToggleFavorite}
        onEdit={handlers.onEdit}
        onClone={handlers.onClone}
        onDelete={handlers.onDelete}
        triggerElementId={menuButtonId}
      />
    </article>
  );
}

interface BodyProps<T> {
  credential: T;
  handlers: CredentialCardHandlers;
}

/**
 * Whether the one-line text of `element` is cut. Not measured again while the element has the
 * focus: a cut text shows itself whole then, and would otherwise stop counting as cut, lose its
 * place in the tab order and drop the focus it has.
 */
function useCut(element: RefObject<HTMLElement | null>, text: string): boolean {
  const [cut, setCut] = useState(false);
  useEffect(() => {
    const own = element.current;
    if (own === null) return undefined;
    const measure = () => {
      if (document.activeElement !== own) setCut(own.scrollWidth > own.clientWidth);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(own);
    return () => observer.disconnect();
  }, [element, text]);
  return cut;
}

/**
 * A web card's user name, on one line with an ellipsis where it does not fit. Cut, it takes the
 * keyboard focus and, while it has it, wraps to show the whole value: the hover title alone left it
 * out of reach without a mouse.
 */
function UsernameText({ username }: { username: string }) {
  const text = useRef<HTMLSpanElement>(null);
  const cut = useCut(text, username);
  return (
    <span
      ref={text}
      dir="auto"
      tabIndex={cut ? 0 : undefined}
      title={withDirectionMarks(username)}
      className="truncate rounded text-sm focus:whitespace-normal focus:wrap-anywhere"
    >
      <DirectionMarkedText text={username} />
    </span>
  );
}

function WebBody({ credential, handlers }: BodyProps<WebCredentialSummary>) {
  const [password, setPassword] = useState<string | null>(null);

  // Every time a password becomes shown it hides itself again; hiding by hand or leaving stops it.
  useEffect(() => {
    if (password === null) return undefined;
    const timer = window.setTimeout(() => setPassword(null), REVEAL_TIMEOUT_MS);
    return () => window.clearTimeout(timer);
  }, [password]);

  const toggle = () => {
    if (password !== null) {
      setPassword(null);
      return;
    }
    ignoreFailure(async () => setPassword(await handlers.onRevealPassword(credential.id)));
  };

  const noUser = credential.username === '';
  return (
    <>
      <div className="grid grid-cols-2 gap-2">
        <ValueCell
          label={translate('common.user')}
          buttons={<WebCellCopyButton onCopy={() => handlers.onCopyUsername(credential.id)} />}
        >
          {noUser ? (
            <span className="truncate text-sm text-text-muted italic">{translate('vault.noUser')}</span>
          ) : (
            <UsernameText username={credential.username} />
          )}
        </ValueCell>
        <ValueCell
          label={translate('common.password')}
          buttons={
            <>
              <button type="button" aria-label={translate('vault.reveal')} className={CELL_BUTTON} onClick={toggle}>
                {password === null ? <EyeIcon size={14} /> : <EyeOffIcon size={14} />}
              </button>
              <WebCellCopyButton onCopy={() => handlers.onCopyPassword(credential.id)} />
            </>
          }
        >
          <span data-testid="password-value" className={SECRET_TEXT}>
            {password ?? HIDDEN_PASSWORD}
          </span>
        </ValueCell>
      </div>
      {/* At most two lines, however long; a word without spaces breaks rather than widening the card. */}
      <p
        dir="auto"
        className={joinClassNames('line-clamp-2 text-sm wrap-anywhere', credential.description === '' ? 'text-text-muted italic' : 'text-text-secondary')}
      >
        {credential.description === '' ? translate('vault.noDescription') : credential.description}
      </p>
    </>
  );
}

type BankField = 'cvv' | 'pin';
interface StepUpRequest {
  field: BankField;
  action: 'reveal' | 'copy';
}

function BankCardBody({ credential, handlers }: BodyProps<BankCardSummary>) {
  const [shown, setShown] = useState<Record<BankField, string | null>>({ cvv: null, pin: null });
  const [pending, setPending] = useState<StepUpRequest | null>(null);
  const [inFlight, setInFlight] = useState(false);
  // The buttons that may open the step-up prompt, by field and action.
  const stepUpOpeners = useRef<Partial<Record<`${BankField}-${StepUpRequest['action']}`, HTMLButtonElement | null>>>({});
  const setProtection = useRef(handlers.onSetWindowProtection);
  setProtection.current = handlers.onSetWindowProtection;

  // While a security code or PIN shows, the window is protected from capture, without a gap
  // when one value follows the other; both hide together 15 s after the last one appeared.
  const anyShown = shown.cvv !== null || shown.pin !== null;
  useEffect(() => {
    if (!anyShown) return undefined;
    return holdWindowProtection((enabled) => setProtection.current(enabled));
  }, [anyShown]);
  useEffect(() => {
    if (shown.cvv === null && shown.pin === null) return undefined;
    const timer = window.setTimeout(() => setShown({ cvv: null, pin: null }), REVEAL_TIMEOUT_MS);
    return () => window.clearTimeout(timer);
  }, [shown]);

  /**
   * One bank-secret request. On a first attempt (no master password) the step-up codes open the
   * prompt instead of failing; a repeated attempt hands every failure to the prompt, which says the
   * identity could not be verified.
   */
  const run = async ({ field, action }: StepUpRequest, masterPassword?: string): Promise<void> => {
    setInFlight(true);
    const request: BankSecretRequest =
      masterPassword === undefined
        ? { credentialId: credential.id, field }
        : { credentialId: credential.id, field, masterPassword };
    try {
      if (action === 'reveal') {
        const { value } = await handlers.onRevealBankSecret(request);
        setShown((current) => ({ ...current, [field]: value }));
      } else {
        await handlers.onCopyBankSecret(request);
      }
    } catch (failure) {
      if (masterPassword === undefined && asksForStepUp(failure)) {
        setPending({ field, action });
        return;
      }
      throw failure;
    } finally {
      setInFlight(false);
    }
  };

  const confirmStepUp = async (masterPassword: string) => {
    if (pending === null) return;
    await run(pending, masterPassword);
    setPending(null);
  };

  const secretCell = (field: BankField) => {
    const value = shown[field];
    return (
      <ValueCell
        label={translate(field === 'cvv' ? 'vault.cvv' : 'vault.pin')}
        buttons={
          <>
            <IconButton
              ref={(button) => {
                stepUpOpeners.current[`${field}-reveal`] = button;
              }}
              label={translate('vault.reveal')}
              size="sm"
              disabled={inFlight}
              onClick={() =>
                value !== null
                  ? setShown((current) => ({ ...current, [field]: null }))
                  : ignoreFailure(() => run({ field, action: 'reveal' }))
              }
            >
              {value === null ? <EyeIcon size={14} /> : <EyeOffIcon size={14} />}
            </IconButton>
            <CopyButton
              ref={(button) => {
                stepUpOpeners.current[`${field}-copy`] = button;
              }}
              label={translate('common.copy')}
              disabled={inFlight}
              onCopy={() => run({ field, action: 'copy' })}
            />
          </>
        }
      >
        <span data-testid={`${field}-value`} className={joinClassNames(SECRET_TEXT, 'tracking-widest')}>
          {value ?? HIDDEN_BANK_SECRET}
        </span>
      </ValueCell>
    );
  };

  return (
    <>
      <div className="flex flex-col gap-2 rounded-xl border border-amber-400/20 bg-gradient-to-br from-surface-raised to-surface-deep p-4">
        <div className="flex items-center gap-2 text-sm">
          <CardIcon className="shrink-0 text-amber-400" />
          <span dir="auto" className="min-w-0 flex-1 truncate font-medium">
            <DirectionMarkedText text={credential.cardholderName} />
          </span>
          <CopyButton label={translate('vault.copyCardholder')} onCopy={() => handlers.onCopyBankCardholder(credential.id)} />
        </div>
        {/* Small enough that the nineteen characters of a masked number fit on one line of a
            card in the four-column grid, the narrowest a card gets. */}
        <p className="font-mono text-sm tracking-[0.2em] text-text-primary">{credential.maskedCardNumber}</p>
        <div className="flex items-center gap-1 text-xs text-text-secondary">
          <span className="flex-1">{translate('vault.expAbbrev', { value: credential.expiration })}</span>
          <CopyButton label={translate('vault.copyCardNumber')} onCopy={() => handlers.onCopyBankCardNumber(credential.id)} />
          <CopyButton label={translate('vault.copyExpiration')} onCopy={() => handlers.onCopyBankExpiration(credential.id)} />
        </div>
      </div>
      <div className="grid grid-cols-2 gap-2">
        {secretCell('cvv')}
        {secretCell('pin')}
      </div>
      <StepUpDialog
        open={pending !== null}
        title={translate('vault.bankStepUpTitle')}
        onClose={() => setPending(null)}
        onConfirm={confirmStepUp}
        opener={pending === null ? null : stepUpOpeners.current[`${pending.field}-${pending.action}`]}
      />
    </>
  );
}

function SecureNoteBody({ credential, handlers }: BodyProps<SecureNoteSummary>) {
  return (
    // Neither text wraps inside itself: where both do not fit on one line beside the icon, the
    // button moves below, still at the right.
    <div className="flex min-h-24 flex-wrap items-center gap-3 rounded-xl border border-border bg-surface-deep p-4">
      <NoteIcon className="shrink-0 text-accent" />
      <span className="flex-1 text-sm whitespace-nowrap text-text-secondary">{translate('vault.encryptedContent')}</span>
      <button
        type="button"
        className="ml-auto inline-flex items-center gap-1.5 whitespace-nowrap rounded-lg border border-border px-3 py-1.5 text-xs font-semibold text-text-secondary transition-colors hover:bg-surface-raised hover:text-text-primary"
        onClick={() => ignoreFailure(() => handlers.onCopySecureNote(credential.id))}
      >
        <CopyIcon size={14} />
        {translate('vault.copySecureNote')}
      </button>
    </div>
  );
}
