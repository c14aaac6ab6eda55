import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The built files are compressed into the program and served from its own page scheme, where
// the content-security policy allows scripts only from the page's origin: no inline script, no
// preload helper that fetches, and scripts that the program hashes at build time.
export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  build: {
    target: 'es2022',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
    // Texts outside ASCII are written as escapes: a script of ASCII alone is kept by the web engine
    // in one byte per character, which it reads faster and holds in half the memory.
    rolldownOptions: { output: { charset: 'ascii' } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // The suite runs beside the C++ tests on machines with as few as two cores, where rendering a
    // whole dialog in jsdom can take seconds; a hang still fails, just later.
    testTimeout: 30_000,
    setupFiles: ['src/testSetup.ts'],
    // The files share their workers' module graph instead of loading React, jsdom's page and the
    // catalogues again for each file, which took half the suite's processor time; testSetup.ts
    // puts the page's module-wide state back before each file.
    isolate: false,
    // Worker threads rather than processes, and a quarter of the processors: each worker loads
    // the whole module graph once, and the suite runs beside the browser tests, so more workers
    // cost more processor time than they save (on eight processors, four took 51 processor-seconds
    // and two 40, for 12 and 17 s).
    pool: 'threads',
    maxWorkers: '25%',
  },
});
