import type texts from './es.json';
import source from './es.json?raw';

// The Spanish texts: the default language and the fallback of every lookup. Words of the
// product's vocabulary (Vault, Folder, Card, backup) stay in English on purpose.
//
// Read from their JSON text at run time: the web engine parses JSON many times faster than it runs
// an object literal of hundreds of keys, whose every key changes the object's shape the first time
// through, on the way to the window's first paint.
export const es: typeof texts = JSON.parse(source);

export type CatalogueKey = keyof typeof es;
