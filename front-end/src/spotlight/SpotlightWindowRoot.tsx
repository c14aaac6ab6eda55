import { type KeyboardEvent, type ReactElement, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

import {
  type AppSettingsGateway,
  appSettingsGateway,
  type CredentialType,
  holdSubscription,
  type SpotlightGateway,
  spotlightGateway,
  type SpotlightResult,
} from '../gateways';
import { changeLanguage, translate } from '../i18n';
import { applyThemePreference, CardIcon, DirectionMarkedText, joinClassNames, KeyIcon, NoteIcon, SearchIcon, useAppSettingsStore } from '../shell';

export const SPOTLIGHT_MAX_ROWS = 8;
/** The back end shows and focuses the window before the event; the input is focused again just after. */
export const SPOTLIGHT_FOCUS_DELAY_MS = 20;

export function spotlightItemIcon(type: CredentialType | (string & {})): ReactElement {
  if (type === 'bankCard') return <CardIcon size={17} />;
  if (type === 'secureNote') return <NoteIcon size={17} />;
  return <KeyIcon size={17} />;
}

/**
 * The rows shown for a query: the first eight items whose "name subtitle" contains the trimmed,
 * lower-cased query, in the back end's order.
 */
export function spotlightRows(items: readonly SpotlightResult[], query: string): SpotlightResult[] {
  const wanted = query.trim().toLowerCase();
  const matching = wanted === '' ? items : items.filter((item) => `${item.name} ${item.subtitle}`.toLowerCase().includes(wanted));
  return matching.slice(0, SPOTLIGHT_MAX_ROWS);
}

export interface SpotlightWindowRootProps {
  gateway?: SpotlightGateway;
  settingsGateway?: AppSettingsGateway;
}

/** The quick-search window's page: find a credential and copy its main secret, then hide. */
export function SpotlightWindowRoot({ gateway = spotlightGateway, settingsGateway = appSettingsGateway }: SpotlightWindowRootProps) {
  // Every text is looked up while rendering: a new language re-renders the window.
  useAppSettingsStore((state) => state.settings);
  const [items, setItems] = useState<readonly SpotlightResult[]>([]);
  const [query, setQuery] = useState('');
  const [activeIndex, setActiveIndex] = useState(0);
  const [error, setError] = useState<string | null>(null);
  // False from the window's hiding until the first list read after it answers: the list area then
  // shows nothing rather than rows or a text from before.
  const [listed, setListed] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const rows = useMemo(() => spotlightRows(items, query), [items, query]);
  const lastRow = Math.max(rows.length - 1, 0);
  const highlighted = Math.min(activeIndex, lastRow);

  useEffect(() => {
    if (activeIndex > lastRow) setActiveIndex(lastRow);
  }, [activeIndex, lastRow]);

  const loadItems = useCallback(async () => {
    try {
      const answer = await gateway.listItems();
      setItems(answer);
      setError(null);
    } catch {
      // A locked vault and any other failure read the same here.
      setItems([]);
      setError(translate('spotlight.locked'));
    }
    setListed(true);
  }, [gateway]);

  const refreshOnOpen = useCallback(async () => {
    // What is typed once the window has the focus belongs to this opening's query, so the query is
    // not emptied again under the typing: it was emptied as the window was hidden, or as the
    // opening's event arrived.
    input.current?.focus();
    // A language or theme chosen in the main window arrives here only through the back end.
    try {
      const settings = await settingsGateway.getSettings();
      const store = useAppSettingsStore.getState();
      // The language first, so the re-render that the new settings cause already reads it.
      changeLanguage(settings.language);
      store.setSettings(settings);
      store.setResolvedTheme(applyThemePreference(settings.theme, store.setResolvedTheme));
    } catch {
      // The preferences in force stay.
    }
    await loadItems();
    window.setTimeout(() => input.current?.focus(), SPOTLIGHT_FOCUS_DELAY_MS);
  }, [settingsGateway, loadItems]);

  useEffect(() => {
    void refreshOnOpen();
    return holdSubscription(() =>
      gateway.onOpen(() => {
        // Every press of the shortcut starts a new search, also over one still shown from before
        // (the person clicked into another program meanwhile). The field is emptied in the page at
        // once, not at React's next render: the back end sends the event before the window can
        // take a key, and a key handled before that render would be typed after the old query.
        flushSync(() => {
          setQuery('');
          setActiveIndex(0);
        });
        void refreshOnOpen();
      }),
    );
  }, [gateway, refreshOnOpen]);

  // However the window goes (Escape, a copy, or the back end at the end of the vault's session), it
  // keeps nothing of the vault while hidden, and its next opening starts empty: no rows, no query.
  // The rows go in the task that tells the page it is hidden, not at React's next render, which a
  // busy machine may hold back well after the window left the screen.
  useEffect(() => {
    const forgetWhenHidden = () => {
      if (!document.hidden) return;
      flushSync(() => {
        setItems([]);
        setQuery('');
        setActiveIndex(0);
        setError(null);
        setListed(false);
      });
      input.current?.focus();
    };
    document.addEventListener('visibilitychange', forgetWhenHidden);
    return () => document.removeEventListener('visibilitychange', forgetWhenHidden);
  }, []);

  const closeSpotlight = async () => {
    setQuery('');
    setActiveIndex(0);
    await gateway.hide();
  };

  const copyItem = async (row: SpotlightResult) => {
    try {
      await gateway.copyPrimarySecret(row.id);
      await closeSpotlight();
    } catch {
      setError(translate('errors.spotlightCopy'));
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      // A window that will not hide has nothing to tell the user.
      closeSpotlight().catch(() => undefined);
    } else if (event.key === 'ArrowDown') {
      setActiveIndex(Math.min(highlighted + 1, lastRow));
    } else if (event.key === 'ArrowUp') {
      setActiveIndex(Math.max(highlighted - 1, 0));
    } else if (event.key === 'Enter') {
      const row = rows[highlighted];
      if (row !== undefined) void copyItem(row);
    } else {
      return;
    }
    event.preventDefault();
  };

  return (
    // The column's backdrop is the shell's to choose (styles.css): transparent while the desktop
    // composes windows, so the panel floats over whatever lies behind the window. The panel's large
    // shadow fades out within the column's 12 px padding and below the tallest list: the window's
    // edge cuts nothing off.
    <div className="spotlight-column flex min-h-screen flex-col items-stretch justify-start p-3" onKeyDown={onKeyDown}>
      <section className="w-full overflow-hidden rounded-2xl border border-border bg-surface shadow-lg backdrop-blur-xl">
        <div className="flex items-center gap-3 border-b border-border px-4 py-3">
          <SearchIcon size={19} className="shrink-0 text-accent" />
          <input
            ref={input}
            autoFocus
            type="text"
            aria-label={translate('spotlight.placeholder')}
            placeholder={translate('spotlight.placeholder')}
            spellCheck={false}
            autoComplete="off"
            className="min-w-0 flex-1 bg-transparent text-base text-text-primary outline-none placeholder:text-text-subtle"
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setActiveIndex(0);
            }}
          />
          <kbd className="rounded-md border border-border bg-surface-raised px-1.5 py-0.5 font-mono text-[10px] text-text-subtle">
            {translate('spotlight.escape')}
          </kbd>
        </div>
        <div className="max-h-[330px] overflow-y-auto p-2">
          {error !== null ? (
            <p role="alert" className="px-3 py-4 text-center text-sm text-amber-200">
              {error}
            </p>
          ) : (
            listed &&
            rows.length === 0 && <p className="px-3 py-4 text-center text-sm text-text-muted">{translate('vault.noResults')}</p>
          )}
          {rows.map((row, index) => (
            <button
              key={row.id}
              type="button"
              data-highlighted={index === highlighted}
              className={joinClassNames(
                'flex w-full items-center gap-3 rounded-xl p-3 text-left transition-colors',
                index === highlighted ? 'bg-accent/15 text-text-primary' : 'text-text-secondary hover:bg-surface-raised',
              )}
              onMouseEnter={() => setActiveIndex(index)}
              onClick={() => void copyItem(row)}
            >
              <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg border border-border bg-surface-raised text-accent">
                {spotlightItemIcon(row.type)}
              </span>
              <span className="min-w-0 flex-1">
                <span dir="auto" className="block truncate text-sm font-semibold">
                  <DirectionMarkedText text={row.name} />
                </span>
                <span dir="auto" className="block truncate text-xs text-text-muted">
                  <DirectionMarkedText text={row.subtitle} />
                </span>
              </span>
              <span className="shrink-0 font-mono text-[10px] tracking-widest text-text-subtle uppercase">
                {translate('spotlight.enterCopies')}
              </span>
            </button>
          ))}
        </div>
      </section>
    </div>
  );
}
