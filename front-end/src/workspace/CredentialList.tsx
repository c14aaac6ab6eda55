import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, type ReactNode, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';

import type { CredentialSummary } from '../gateways';
import { currentLanguage, translate } from '../i18n';
import { SearchIcon, TranslatedText } from '../shell';
import { CredentialCard, type CredentialCardHandlers, type CredentialCardProps, useVaultStore } from '../vault';

export interface CredentialListProps extends CredentialCardHandlers {
  /** The credentials to show, in display order. */
  credentials: CredentialSummary[];
  /** The search text as typed, quoted by the no-results message. */
  search: string;
  isLoading: boolean;
  loadError: string | null;
  /** Shown for an empty list in place of the no-results message. */
  emptyMessage?: string | undefined;
}

/**
 * The workspace's list of credentials: the loading text, the load failure, or a scrolling grid of
 * cards (its empty state when nothing is left to show). While the list loads no card is mounted,
 * so every revealed value and its timers go with it; while it is read again over the one shown
 * (after a change made outside the program) the grid stays, scrolled where it was, and its cards
 * are drawn anew, so the revealed values go all the same.
 *
 * The list fills its parent's height and scrolls itself: only the rows near the view are mounted,
 * so a vault of thousands of credentials renders and filters as fast as a small one.
 */
export function CredentialList({ credentials, search, isLoading, loadError, emptyMessage, ...handlers }: CredentialListProps) {
  if (isLoading) return <CentredLine>{translate('vault.loadingCredentials')}</CentredLine>;
  if (loadError !== null) return <CentredLine tone="error">{loadError}</CentredLine>;
  return (
    <CardGrid credentials={credentials} search={search} handlers={handlers}>
      <div className="flex flex-col items-center justify-center gap-3 py-16 text-center text-text-muted">
        <SearchIcon size={40} />
        <p className="max-w-md text-sm wrap-anywhere">
          {emptyMessage ?? <TranslatedText textKey="vault.noSearchResults" names={{ search }} />}
        </p>
      </div>
    </CardGrid>
  );
}

// The error is announced; the loading text is not, so the window's one status region stays the
// message slot's.
function CentredLine({ tone, children }: { tone?: 'error'; children: string }) {
  return (
    <div className="flex h-full items-center justify-center p-6">
      {tone === 'error' ? (
        <p role="alert" className="text-sm text-red-500">
          {children}
        </p>
      ) : (
        <p className="text-sm text-text-muted">{children}</p>
      )}
    </div>
  );
}

// The grid's breakpoints, widest first; the same viewport widths as its column classes below.
const COLUMN_QUERIES: readonly (readonly [string, number])[] = [
  ['(width >= 96rem)', 4],
  ['(width >= 80rem)', 3],
  ['(width >= 40rem)', 2],
];

function mediaLists(): MediaQueryList[] {
  return typeof window.matchMedia === 'function' ? COLUMN_QUERIES.map(([query]) => window.matchMedia(query)) : [];
}

function currentColumns(): number {
  const lists = mediaLists();
  const index = lists.findIndex((list) => list.matches);
  return COLUMN_QUERIES[index]?.[1] ?? 1;
}

function subscribeToColumns(onChange: () => void): () => void {
  const lists = mediaLists();
  for (const list of lists) list.addEventListener('change', onChange);
  return () => lists.forEach((list) => list.removeEventListener('change', onChange));
}

/** How many cards one row of the grid holds at the current viewport width. */
function useGridColumns(): number {
  return useSyncExternalStore(subscribeToColumns, currentColumns);
}

/**
 * A card that renders again only when its credential, a handler or the language changes: while the
 * list scrolls, the cards that stay in view are left alone and only the rows coming into view are
 * drawn. Its texts are looked up while rendering, so the language is part of what it is given.
 */
const ListedCard = memo(function ListedCard({ language: _language, ...props }: CredentialCardProps & { language: string }) {
  return <CredentialCard {...props} />;
});

// A first guess at a row's height (a web card); each row is measured once it is drawn.
const ESTIMATED_ROW_HEIGHT = 300;
// Rows mounted beyond each edge of the view, so the keyboard can always move on to the next card.
const OVERSCAN_ROWS = 1;

interface CardGridProps {
  credentials: CredentialSummary[];
  search: string;
  handlers: CredentialCardHandlers;
  /** What the scrolling area shows when there is no credential. */
  children: ReactNode;
}

/**
 * The scrolling area and its grid of cards, windowed by rows: padding stands in for the rows above
 * and below the view, so the cards that are mounted sit in one grid in list order (the keyboard's
 * order too), each keyed by its credential, and a card keeps its state while it stays in view,
 * wherever a change of the list moves it. A card that leaves the view unmounts, and a revealed
 * value with it.
 */
function CardGrid({ credentials, search, handlers, children }: CardGridProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const columns = useGridColumns();
  const language = currentLanguage();
  const hasCards = credentials.length > 0;
  // Where the grid starts in the scrolling area and the space between its rows, both from the
  // stylesheet, so the padding that stands in for rows matches the rows it replaces.
  const [placement, setPlacement] = useState({ top: 0, rowGap: 0 });
  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (grid === null) return;
    const top = grid.offsetTop;
    const rowGap = Number.parseFloat(getComputedStyle(grid).rowGap) || 0;
    setPlacement((held) => (held.top === top && held.rowGap === rowGap ? held : { top, rowGap }));
  }, [columns, hasCards]);

  const virtualizer = useVirtualizer({
    count: Math.ceil(credentials.length / columns),
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ESTIMATED_ROW_HEIGHT,
    overscan: OVERSCAN_ROWS,
    scrollMargin: placement.top,
    gap: placement.rowGap,
  });

  // A new search text, filter or folder shows its list from the first card: left where it was, the
  // view would land among the last matches, the first ones out of sight above. A change of the list
  // itself (a clone, a favourite, an edit) leaves the view where it is. Already at the top, as after
  // most keystrokes, there is nothing to move. (The virtualizer is the same object at every render.)
  const filter = useVaultStore((state) => state.filter);
  const folderId = useVaultStore((state) => state.selectedFolderId);
  const cardsRedrawn = useVaultStore((state) => state.cardsRedrawn);
  useLayoutEffect(() => {
    if ((scrollRef.current?.scrollTop ?? 0) > 0) virtualizer.scrollToOffset(0);
  }, [search, filter, folderId]);

  const rows = virtualizer.getVirtualItems();
  const first = rows[0];
  const last = rows.at(-1);
  const firstRow = first?.index ?? 0;
  const paddingTop = first === undefined ? 0 : first.start - placement.top;
  const paddingBottom = last === undefined ? 0 : Math.max(virtualizer.getTotalSize() - (last.end - placement.top), 0);
  const shown = last === undefined ? [] : credentials.slice(firstRow * columns, (last.index + 1) * columns);

  return (
    <div ref={scrollRef} data-testid="credential-list" className="scrollbar-hidden relative h-full overflow-y-auto p-6">
      {hasCards ? (
        <div
          key={cardsRedrawn}
          ref={gridRef}
          className="grid grid-cols-1 gap-4 sm:grid-cols-2 xl:grid-cols-3 2xl:grid-cols-4"
          style={{ paddingTop, paddingBottom }}
        >
          {shown.map((credential, offset) => {
            const position = firstRow * columns + offset;
            // Every card of a row is as tall as the row, so the row's first card measures it.
            return (
              <div
                key={credential.id}
                data-index={Math.floor(position / columns)}
                ref={position % columns === 0 ? virtualizer.measureElement : undefined}
                // A track of its own width, not of its content: a card's long name or address is
                // cut or wrapped inside it and never widens its column.
                className="grid min-w-0 grid-cols-1"
              >
                <ListedCard credential={credential} language={language} {...handlers} />
              </div>
            );
          })}
        </div>
      ) : (
        children
      )}
    </div>
  );
}
