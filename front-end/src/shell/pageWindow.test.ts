import { describe, expect, it } from 'vitest';

import { isSpotlightPage } from './pageWindow';

describe('isSpotlightPage', () => {
  it.each([
    ['?window=spotlight', true],
    ['?x=1&window=spotlight', true],
    ['', false],
    ['?window=main', false],
    ['?window=Spotlight', false],
    ['?windows=spotlight', false],
  ])('%s gives %s', (search, expected) => {
    expect(isSpotlightPage(search)).toBe(expected);
  });
});
