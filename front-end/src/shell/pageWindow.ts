/** The quick-search window loads the same page with `?window=spotlight`; any other address is `main`. */
export function isSpotlightPage(search: string): boolean {
  return new URLSearchParams(search).get('window') === 'spotlight';
}
