import type { CatalogueKey } from './es';
import type texts from './en.json';
import source from './en.json?raw';

// Read as the Spanish texts are. Typed by the Spanish keys, so a key missing here fails the type
// check; the catalogue test refuses one that is unknown there.
const parsed: typeof texts = JSON.parse(source);
export const en: Record<CatalogueKey, string> = parsed;
