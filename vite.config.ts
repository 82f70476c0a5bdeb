import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { buildIconFont } from './tools/icons/build-font.ts';
import { foldRuntimeChunk } from './tools/build/fold-runtime.ts';
import { inSharedCore } from './tools/build/shared-core.ts';
import { frontEndDefines } from './tools/build/build-profile.ts';

const root = fileURLToPath(new URL('./src', import.meta.url));
const genFonts = fileURLToPath(new URL('./build/.gen/fonts', import.meta.url));
const vazirmatn = fileURLToPath(new URL('./node_modules/vazirmatn', import.meta.url));

// The UI families keep the names the stylesheets use: DanaFaNum draws Persian digits, Dana
// Latin ones. Both are the openly licensed Vazirmatn family, copied under those file names.
const weights = [
  ['Light', 'Light'],
  ['Regular', 'Regular'],
  ['Medium', 'Medium'],
  ['DemiBold', 'SemiBold'],
  ['Bold', 'Bold'],
] as const;

function generateFonts(): void {
  mkdirSync(genFonts, { recursive: true });
  for (const [ours, theirs] of weights) {
    copyFileSync(`${vazirmatn}/fonts/ttf/Vazirmatn-${theirs}.ttf`, `${genFonts}/Dana-${ours}.ttf`);
    copyFileSync(`${vazirmatn}/misc/Farsi-Digits/fonts/ttf/Vazirmatn-FD-${theirs}.ttf`, `${genFonts}/DanaFaNum-${ours}.ttf`);
  }
  writeFileSync(`${genFonts}/icomoon.ttf`, buildIconFont());
}

function fonts(): Plugin {
  return { name: 'app-fonts', buildStart: generateFonts };
}

// The shared core that both pages load, listed in tools/build/shared-core.ts: one chunk, so
// neither page repeats it.
const sharedCore = (id: string) => inSharedCore(id, root);

export default defineConfig({
  root,
  base: './',
  plugins: [fonts(), react(), foldRuntimeChunk('harden')],
  // The service's addresses of the profile chosen with APP_PROFILE (default "release").
  define: frontEndDefines(),
  resolve: { alias: { '@fonts': genFonts } },
  build: {
    outDir: fileURLToPath(new URL('./build/web', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The HLS client (~580 kB) is loaded only when a video first plays.
    chunkSizeWarningLimit: 600,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: { includeDependenciesRecursively: false, groups: [{ name: 'harden', test: sharedCore }] },
      },
    },
  },
});
