import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h.close();
});

const look = () => ({
  theme: document.documentElement.getAttribute('data-theme'),
  body: getComputedStyle(document.body).backgroundColor,
  reduce: document.documentElement.getAttribute('data-reduce-effects'),
  last: localStorage.getItem('last-theme'),
});

describe('theme', () => {
  it('applies the stored settings and remembers the theme for the next start', async () => {
    const { page, errors } = await h.open({ seed: { states: { settings: '{"theme":"light","reduceEffects":true}' } } });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    expect(await page.evaluate(look)).toEqual({ theme: 'light', body: 'rgb(255, 255, 255)', reduce: 'true', last: 'light' });
    await page.reload();
    // The launch screen of the next start is light already, before the settings load.
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-splash'))).toBe('light');
    expect(errors).toEqual([]);
  });

  it('follows the system scheme while the setting is system', async () => {
    const { page } = await h.open({ colorScheme: 'dark', seed: { states: { settings: '{"theme":"system"}' } } });
    await page.waitForFunction(() => !document.getElementById('splash'));
    expect((await page.evaluate(look)).theme).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    expect((await page.evaluate(look)).body).toBe('rgb(255, 255, 255)');
  });

  it('stays dark on a scheme change when the setting is dark', async () => {
    const { page } = await h.open({ colorScheme: 'dark', seed: { states: { settings: '{"theme":"dark"}' } } });
    await page.waitForFunction(() => !document.getElementById('splash'));
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForTimeout(100);
    expect((await page.evaluate(look)).theme).toBe('dark');
  });

  it('falls back to the defaults for a malformed record', async () => {
    const { page, errors } = await h.open({ lastTheme: 'light', seed: { states: { settings: '{oops' } } });
    await page.waitForFunction(() => !document.getElementById('splash'));
    expect(await page.evaluate(look)).toMatchObject({ theme: 'dark', body: 'rgb(18, 18, 18)', reduce: null, last: 'dark' });
    expect(errors).toEqual([]);
  });
});
