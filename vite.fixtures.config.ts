import { defineConfig, mergeConfig } from 'vite';
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import app from './vite.config.ts';

const fixtures = fileURLToPath(new URL('./tests/browser/fixtures', import.meta.url));

// The browser tests' pages (every .html in the fixtures folder), built with the product's own
// settings. Everything the pages import from the product goes into the one shared chunk: with
// the product's grouping, modules that several fixture pages share but the shared core does not
// list would land in a second common chunk that imports the first while the first imports it,
// and a page would then read React before it is defined.
const config = mergeConfig(app, defineConfig({
  root: fixtures,
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL('./build/web-fixtures', import.meta.url)),
    rolldownOptions: { input: readdirSync(fixtures).filter((f) => f.endsWith('.html')).map((f) => `${fixtures}/${f}`) },
  },
}));
config.build!.rolldownOptions!.output = {
  codeSplitting: { includeDependenciesRecursively: false, groups: [{ name: 'harden', test: (id: string) => !id.replaceAll('\\', '/').includes('/tests/browser/fixtures/') }] },
};
export default config;
