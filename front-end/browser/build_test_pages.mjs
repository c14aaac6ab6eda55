// The browser tests' test-only pages: each a folder beside this file holding its index.html, never
// part of the program. Run as a script (by the build, once), it builds them all into the folder
// given as its argument, so that the test files which open them only serve them.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { build } from 'vite';

// Not the URL's own path, which keeps a space or a letter outside ASCII percent-encoded.
const here = path.dirname(fileURLToPath(import.meta.url));

export const TEST_PAGES = ['credential_list_page', 'editors_page', 'tools_page', 'vault_cards_page'];

/** Builds every test-only page into `outDir`, each at browser/<folder>/index.html there. */
export async function buildTestPages(outDir) {
  const frontEnd = path.resolve(here, '..');
  await build({
    root: frontEnd,
    configFile: path.join(frontEnd, 'vite.config.ts'),
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: Object.fromEntries(TEST_PAGES.map((folder) => [folder, path.join(here, folder, 'index.html')])) },
    },
  });
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) await buildTestPages(path.resolve(process.argv[2]));
