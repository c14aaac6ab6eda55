import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CredentialSummary } from '../gateways';
import { setLanguageSilently } from '../i18n';
import { bankCard, fakeCardHandlers, secureNote, webCredential } from '../vault/testFixtures';
import { CredentialList, type CredentialListProps } from './CredentialList';

const github = webCredential();
const gitlab = webCredential({ id: 'c0000000-0000-4000-8000-000000000010', name: 'GitLab' });
const card = bankCard();
const note = secureNote();

type ListState = Omit<CredentialListProps, keyof ReturnType<typeof fakeCardHandlers>>;

function renderList(state: Partial<ListState> = {}) {
  const props = { credentials: [], search: '', isLoading: false, loadError: null, ...fakeCardHandlers(), ...state };
  const view = render(<CredentialList {...props} />);
  return {
    ...view,
    props,
    update: (next: Partial<ListState>) => view.rerender(<CredentialList {...{ ...props, ...next }} />),
  };
}

const cardNames = () => screen.queryAllByRole('article').map((article) => article.getAttribute('aria-label'));
const settle = () => act(async () => undefined);

beforeEach(() => {
  setLanguageSilently('es');
  // jsdom lays nothing out; the list draws the rows that fit its scrolling area's height.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(800);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the list states, in their order', () => {
  it.each<[string, Partial<ListState>, { loading?: boolean; alert?: string; cards: (string | null)[] }]>([
    [
      'loading wins over an error and a list',
      { isLoading: true, loadError: 'No fue posible cargar las credenciales.', credentials: [github] },
      { loading: true, cards: [] },
    ],
    ['an error wins over the list', { loadError: 'No fue posible cargar las credenciales.', credentials: [github] }, { alert: 'No fue posible cargar las credenciales.', cards: [] }],
    ['the grid holds one card per credential, in order', { credentials: [note, github, card] }, { cards: ['Códigos de respaldo', 'GitHub', 'Tarjeta principal'] }],
  ])('%s', (_case, state, expected) => {
    renderList(state);
    expect(screen.queryByText('Cargando credenciales…') !== null).toBe(expected.loading === true);
    expect(screen.queryByRole('alert')?.textContent).toBe(expected.alert);
    expect(cardNames()).toEqual(expected.cards);
  });

  it('shows the grid in the scrolling area with hidden scroll bars', () => {
    renderList({ credentials: [github] });
    const area = screen.getByTestId('credential-list');
    expect(area.className).toContain('scrollbar-hidden');
    expect(area.className).toContain('overflow-y-auto');
    expect(within(area).getByRole('article', { name: 'GitHub' })).toBeTruthy();
  });
});

describe('an empty list', () => {
  it.each([
    ['es', 'a given message wins over the search', '  git ', 'Este folder todavía no contiene credenciales.', 'Este folder todavía no contiene credenciales.'],
    ['es', 'the search text is quoted as typed', '  Git  Hub ', undefined, 'No se encontraron resultados para “  Git  Hub ”'],
    ['es', 'an empty search gives empty quotes', '', undefined, 'No se encontraron resultados para “”'],
    ['en', 'in English', 'zzz', undefined, 'No results found for “zzz”'],
  ])('%s: %s', (language, _case, search, emptyMessage, expected) => {
    setLanguageSilently(language);
    renderList({ search, emptyMessage });
    const area = screen.getByTestId('credential-list');
    expect(area.querySelector('p')?.textContent).toBe(expected);
    expect(area.querySelector('svg')?.getAttribute('width')).toBe('40');
    expect(cardNames()).toEqual([]);
  });
});

describe('the cards in the list', () => {
  it('are given the handlers unchanged', async () => {
    const { props } = renderList({ credentials: [github, note] });
    fireEvent.click(within(screen.getByRole('article', { name: 'GitHub' })).getAllByRole('button', { name: 'Copiar' })[0]!);
    fireEvent.click(within(screen.getByRole('article', { name: 'Códigos de respaldo' })).getByRole('button', { name: /Copiar nota/ }));
    fireEvent.click(within(screen.getByRole('article', { name: 'GitHub' })).getByRole('button', { name: 'Más opciones' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Editar' }));
    await settle();
    expect(props.onCopyUsername).toHaveBeenCalledWith(github.id);
    expect(props.onCopySecureNote).toHaveBeenCalledWith(note.id);
    expect(props.onEdit).toHaveBeenCalledWith(github);
  });

  it('speak the new language when the window renders again after a change of language', () => {
    const { update } = renderList({ credentials: [github] });
    expect(screen.getByRole('button', { name: 'Revelar' })).toBeTruthy();
    setLanguageSilently('en');
    update({});
    expect(screen.getByRole('button', { name: 'Reveal' })).toBeTruthy();
    expect(screen.getByText('Owner: Solo tú')).toBeTruthy();
  });

  it('loading the list again unmounts every card, so a revealed password is gone for good', async () => {
    const { update } = renderList({ credentials: [github] });
    fireEvent.click(screen.getByRole('button', { name: 'Revelar' }));
    expect(await screen.findByText('s3cret-pass')).toBeTruthy();

    update({ isLoading: true });
    expect(screen.queryByText('s3cret-pass')).toBeNull();
    expect(screen.getByText('Cargando credenciales…')).toBeTruthy();

    update({ isLoading: false });
    expect(screen.getByTestId('password-value').textContent).toBe('••••••••••');
  });

  it('a card keeps a revealed password while the list changes around it, and loses it once dropped', async () => {
    const list = (credentials: CredentialSummary[]) => ({ credentials });
    const { update } = renderList(list([gitlab, github]));
    const githubCard = () => within(screen.getByRole('article', { name: 'GitHub' }));
    fireEvent.click(githubCard().getByRole('button', { name: 'Revelar' }));
    expect(await githubCard().findByText('s3cret-pass')).toBeTruthy();

    update(list([github, note, gitlab]));
    expect(githubCard().getByTestId('password-value').textContent).toBe('s3cret-pass');

    update(list([gitlab]));
    update(list([gitlab, github]));
    expect(githubCard().getByTestId('password-value').textContent).toBe('••••••••••');
  });
});
