import { defineConfig, mergeConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import app from './vite.config.ts';

// The browser tests' pages (the shared components; the notices screens and the analytics
// queue), built with the product's own settings.
export default mergeConfig(app, defineConfig({
  root: fileURLToPath(new URL('./tests/browser/fixtures', import.meta.url)),
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL('./build/web-fixtures', import.meta.url)),
    rolldownOptions: {
      input: {
        kit: fileURLToPath(new URL('./tests/browser/fixtures/kit.html', import.meta.url)),
        notices: fileURLToPath(new URL('./tests/browser/fixtures/notices.html', import.meta.url)),
      },
    },
  },
}));
