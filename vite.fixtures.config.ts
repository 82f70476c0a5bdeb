import { defineConfig, mergeConfig, type UserConfig } from 'vite';
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import app from './vite.config.ts';
import { inSharedCore } from './tools/build/shared-core.ts';

const src = fileURLToPath(new URL('./src', import.meta.url));
const fixtures = fileURLToPath(new URL('./tests/browser/fixtures', import.meta.url));

// Several pages share more than the product's shared core (the theme and the components), and
// a chunk of those beside the core would import the core while the core imports it. The
// fixtures therefore put everything they share from src/ into the one shared chunk.
const fixtureShared = (id: string) =>
  inSharedCore(id, src) || /\/src\/(theme|components)\//.test(id.replaceAll('\\', '/'));

// The browser tests' own pages (every .html in the fixtures folder), built with the product's
// own settings.
const config: UserConfig = mergeConfig(app, defineConfig({
  root: fixtures,
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL('./build/web-fixtures', import.meta.url)),
    rolldownOptions: {
      input: Object.fromEntries(
        readdirSync(fixtures)
          .filter((name) => name.endsWith('.html'))
          .map((name) => [name.slice(0, -'.html'.length), `${fixtures}/${name}`]),
      ),
    },
  },
}));

config.build!.rolldownOptions!.output = {
  codeSplitting: { includeDependenciesRecursively: false, groups: [{ name: 'harden', test: fixtureShared }] },
};

export default config;
