import { defineConfig, mergeConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import app from './vite.config.ts';

// The player engine over a real audio element (tests/browser/fixtures/player.html), for the
// browser tests and the play-start benchmark. A build of its own: pages of one build share
// chunks, and the shared core must stay the only chunk that both load.
export default mergeConfig(app, defineConfig({
  root: fileURLToPath(new URL('./tests/browser/fixtures', import.meta.url)),
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL('./build/web-player', import.meta.url)),
    rolldownOptions: { input: fileURLToPath(new URL('./tests/browser/fixtures/player.html', import.meta.url)) },
  },
}));
