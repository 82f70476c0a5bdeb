import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h.close();
});

const splashLook = () => {
  const splash = document.getElementById('splash');
  const visible = (sel: string) => {
    const el = document.querySelector(sel);
    return !!el && getComputedStyle(el).display !== 'none';
  };
  return {
    present: !!splash,
    background: splash ? getComputedStyle(splash).backgroundColor : null,
    night: visible('.splash-night'),
    day: visible('.splash-day'),
    bar: getComputedStyle(document.querySelector('.splash-eq i') ?? document.body).backgroundColor,
    marker: document.documentElement.getAttribute('data-splash'),
  };
};

describe('launch screen', () => {
  it.each([
    ['light', 'rgb(255, 255, 255)', { night: false, day: true }, 'rgb(199, 44, 79)'],
    ['dark', 'rgb(18, 18, 18)', { night: true, day: false }, 'rgb(230, 71, 100)'],
    ['anything else', 'rgb(18, 18, 18)', { night: true, day: false }, 'rgb(230, 71, 100)'],
  ])('paints in the stored theme (%s)', async (lastTheme, background, logos, bar) => {
    // A settings read that never answers keeps the launch screen up.
    const { page, errors } = await h.open({ lastTheme, seed: { hang: ['state_load'] } });
    const look = await page.evaluate(splashLook);
    expect(look.present).toBe(true);
    expect(look.background).toBe(background);
    expect({ night: look.night, day: look.day }).toEqual(logos);
    expect(look.bar).toBe(bar);
    expect(errors).toEqual([]);
  });

  it('fades out once the page is ready and leaves no marker behind', async () => {
    const { page, errors } = await h.open({ lastTheme: 'light' });
    await page.waitForFunction(() => document.getElementById('splash')?.classList.contains('done'));
    await page.waitForFunction(() => !document.getElementById('splash'));
    expect(await page.evaluate(() => document.documentElement.hasAttribute('data-splash'))).toBe(false);
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    expect(errors).toEqual([]);
  });

  it('goes after the 20 s cap when the page never becomes ready', async () => {
    const context = await h.browser.newContext();
    await context.addInitScript(() => {
      // Nothing ever answers, so only the cap can take the launch screen away.
      const ipc = { postMessage: () => new Promise(() => undefined) };
      (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { ipc } };
    });
    const page = await context.newPage();
    await page.clock.install();
    await page.goto(h.server.url + 'index.html');
    await page.waitForFunction(() => document.documentElement.hasAttribute('data-theme'));
    await page.clock.runFor(19_000);
    expect(await page.evaluate(() => document.getElementById('splash')?.classList.contains('done'))).toBe(false);
    await page.clock.runFor(1_400);
    expect(await page.evaluate(() => !!document.getElementById('splash'))).toBe(false);
    await context.close();
  });

  it('is never shown on the mini page', async () => {
    const { page, errors } = await h.open({ hash: '#mini?expanded=0&pinned=1', lastTheme: 'light' });
    await page.waitForFunction(() => !document.getElementById('splash'));
    const marks = await page.evaluate(() => ({
      mini: document.documentElement.hasAttribute('data-mini'),
      background: getComputedStyle(document.body).backgroundColor,
    }));
    expect(marks.mini).toBe(true);
    expect(errors).toEqual([]);
  });

  it('holds the logo and bars still under reduced motion', async () => {
    const { page } = await h.open({ reducedMotion: true, seed: {} });
    const still = await page.evaluate(() => {
      const bar = document.querySelector('.splash-eq i');
      const logo = document.querySelector('.splash-night');
      return bar && logo ? { bar: getComputedStyle(bar).animationName, logo: getComputedStyle(logo).animationName, t: getComputedStyle(bar).transform } : null;
    });
    expect(still?.bar).toBe('none');
    expect(still?.logo).toBe('none');
    // scaleY(.45 × .7) for the first bar.
    expect(still?.t).toMatch(/^matrix\(1, 0, 0, 0\.315/);
  });
});
