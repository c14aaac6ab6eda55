import { afterEach, describe, expect, it } from 'vitest';

import { setLanguageSilently } from './engine';
import { savedAtText } from './savedAt';

afterEach(() => {
  setLanguageSilently('es');
});

// A backup's name carries its time in UTC to the microsecond (vault-backup-20261218T121907.123456Z-…):
// the time a notice tells beside it, in whatever zone the program runs, is matched with it only to
// the second and with the zone it is told in. The suite runs in the machine's zone, whole or half
// hours from UTC: the seconds stay as they are, and east of UTC+11:40 the day is the next one.
const ZONE = String.raw`(UTC|GMT[+-]\d{1,2}(:\d\d)?|[A-Z]{2,5})`;
describe('savedAtText', () => {
  it.each([
    ['en', new RegExp(String.raw`^December 1[89], 2026 at \d{1,2}:\d\d:07\s[AP]M ${ZONE}$`)],
    ['es', new RegExp(String.raw`^1[89] de diciembre de 2026,? (a las )?\d{1,2}:\d\d:07\s[ap]\.\s?m\. ${ZONE}$`)],
  ])('tells a time, in %s, to the second and with its zone', (language, said) => {
    setLanguageSilently(language);
    expect(savedAtText('2026-12-18T12:19:07.123456+00:00')).toMatch(said);
  });
});
