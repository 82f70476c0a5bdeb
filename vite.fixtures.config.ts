import { defineConfig, mergeConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import app from './vite.config.ts';

// The browser tests' fixture pages (shared components, downloads), built with the product's own settings.
const fixtures = mergeConfig(app, defineConfig({
  root: fileURLToPath(new URL('./tests/browser/fixtures', import.meta.url)),
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL('./build/web-fixtures', import.meta.url)),
    rolldownOptions: {
      input: {
        kit: fileURLToPath(new URL('./tests/browser/fixtures/kit.html', import.meta.url)),
        downloads: fileURLToPath(new URL('./tests/browser/fixtures/downloads.html', import.meta.url)),
      },
    },
  },
}));

// The product's shared-core chunk is drawn for its two pages; with several fixture pages the
// bundler's own shared chunks are used instead (a forced core would import from them in a cycle).
fixtures.build!.rolldownOptions!.output = { ...fixtures.build!.rolldownOptions!.output, codeSplitting: true };

export default fixtures;
