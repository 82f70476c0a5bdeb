import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';
import { listBuiltFiles, webRoot } from './server';

const tag = '[A-Za-z0-9_-]{8}';
const expected: Array<[string, RegExp]> = [
  ['page', /^index\.html$/],
  ['boot script', /^theme-boot\.js$/],
  ...['index', 'harden', 'main-app', 'MiniPlayerApp'].flatMap((name): Array<[string, RegExp]> => [
    [`${name} module`, new RegExp(`^assets/${name}-${tag}\\.js$`)],
    [`${name} stylesheet`, new RegExp(`^assets/${name}-${tag}\\.css$`)],
  ]),
  ['hls module', new RegExp(`^assets/hls-${tag}\\.js$`)],
  ['actions module', new RegExp(`^assets/actions-${tag}\\.js$`)],
  ...['Dana', 'DanaFaNum'].flatMap((family) =>
    ['Light', 'Regular', 'Medium', 'DemiBold', 'Bold'].map((w): [string, RegExp] => [`${family}-${w}`, new RegExp(`^assets/${family}-${w}-${tag}\\.ttf$`)]),
  ),
  ['icon font', new RegExp(`^assets/icomoon-${tag}\\.ttf$`)],
  ...['logo-day@2x', 'logo-night@2x', 'logo-typo', 'logo-typo-night', 'logo-placeholder', 'offline', 'success', 'update'].map(
    (n): [string, RegExp] => [n, new RegExp(`^assets/${n.replace('@', '\\@')}-${tag}\\.png$`)],
  ),
  ['login-artists', new RegExp(`^assets/login-artists-${tag}\\.webp$`)],
];

describe('the built front end', () => {
  const files = listBuiltFiles();

  it('holds exactly the files of the asset table', () => {
    const unmatched = [...files];
    for (const [role, pattern] of expected) {
      const i = unmatched.findIndex((f) => pattern.test(f));
      expect(i, `${role} is missing`).toBeGreaterThanOrEqual(0);
      unmatched.splice(i, 1);
    }
    expect(unmatched).toEqual([]);
  });

  it('has no inline script and marks its one style element with the nonce placeholder', () => {
    const html = readFileSync(join(webRoot, 'index.html'), 'utf8');
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    expect(scripts.length).toBeGreaterThan(0);
    for (const [, attrs, body] of scripts) {
      expect(attrs).toMatch(/\ssrc=/);
      expect(body!.trim()).toBe('');
    }
    expect([...html.matchAll(/<style\b[^>]*>/g)].map((m) => m[0])).toEqual(['<style nonce="__STYLE_NONCE__">']);
    expect(html).not.toMatch(/\sstyle="/);
    // The boot script comes before the style element and the entry module.
    expect(html.indexOf('theme-boot.js')).toBeLessThan(html.indexOf('<style'));
    expect(html.indexOf('<style')).toBeLessThan(html.indexOf('type="module"'));
  });
});

describe('what each page loads', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness();
  });
  afterAll(async () => {
    await h.close();
  });

  // Scripts and style sheets by built name without the content tag: "assets/harden-….js" → "harden.js".
  const loaded = (names: string[]) =>
    names
      .map((n) => n.replace(/^assets\//, '').replace(/-[A-Za-z0-9_-]{8}(\.\w+)$/, '$1'))
      .filter((n) => /\.(js|css)$/.test(n))
      .sort();
  const core = ['harden.css', 'harden.js', 'index.css', 'index.js', 'theme-boot.js'];

  it.each([
    ['main', '', '.app-root', ['main-app.css', 'main-app.js']],
    ['mini', '#mini', '.mini-root', ['MiniPlayerApp.css', 'MiniPlayerApp.js']],
  ])('the %s page: the entry, the shared core and its own module, nothing loaded on first use', async (_name, hash, mounted, own) => {
    const { page, errors } = await h.open({ hash });
    await page.waitForSelector(mounted, { state: 'attached' });
    await page.waitForLoadState('networkidle');
    const names = await page.evaluate((base) =>
      performance.getEntriesByType('resource').map((e) => e.name.slice(base.length).split(/[?#]/)[0]!),
      h.server.url,
    );
    expect(loaded(names)).toEqual([...core, ...own].sort());
    expect(errors).toEqual([]);
  });
});
