// The catalogue kit in Chromium: real layout, real scrolling of a 5,000-track list, real
// pictures (the demo service's generated covers) and the right-to-left shelf.
import { existsSync, mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';

const coversDir = new URL('../../build/demo/covers/', import.meta.url).pathname;
const shots = new URL('../../build/screens/', import.meta.url).pathname;

let h: Harness;
beforeAll(async () => {
  h = await startHarness({ fixtures: true });
  mkdirSync(shots, { recursive: true });
});
afterAll(async () => {
  await h.close();
});

async function openCatalogue(view: 'kit' | 'list') {
  const opened = await h.open({ page: `catalogue.html?view=${view}` });
  await opened.page.route('**/demo-covers/*', (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop()!;
    return existsSync(coversDir + name) ? route.fulfill({ path: coversDir + name }) : route.fulfill({ status: 404 });
  });
  await opened.page.reload();
  await opened.page.waitForSelector(view === 'list' ? '.track-row' : '.card');
  return opened;
}

/** Rendered rows of the long list: their index and top relative to the pane. */
const rowsOf = (page: Page) =>
  page.evaluate(() => {
    const pane = document.getElementById('pane')!;
    const top = pane.getBoundingClientRect().top;
    return [...pane.querySelectorAll<HTMLElement>('.vl-row')].map((r) => ({
      index: Number(r.dataset.index),
      top: Math.round(r.getBoundingClientRect().top - top),
      number: r.querySelector('.tr-number')?.textContent ?? '',
    }));
  });

describe('a 5,000-track list', () => {
  it('keeps a window of rows in place while it scrolls to the end and back', async () => {
    const { page, errors } = await openCatalogue('list');
    const first = await rowsOf(page);
    expect(first[0]).toMatchObject({ index: 0, number: '۱' });
    expect(first.length).toBeLessThan(40);
    expect(await page.evaluate(() => document.getElementById('pane')!.scrollHeight)).toBeGreaterThan(5000 * 56);

    for (const index of [2500, 4999, 10]) {
      await page.evaluate((i) => {
        const pane = document.getElementById('pane')!;
        const box = pane.querySelector('.row-list')!;
        pane.scrollTop += box.getBoundingClientRect().top - pane.getBoundingClientRect().top + i * 56;
      }, index);
      await page.waitForFunction((i) => document.querySelector(`.vl-row[data-index="${i}"]`) !== null, index);
      const before = await page.evaluate(() => document.getElementById('pane')!.scrollTop);
      await page.waitForTimeout(100);
      const rows = await rowsOf(page);
      expect(rows.length).toBeLessThan(40);
      const row = rows.find((r) => r.index === index)!;
      // Each row stands at its own slot, 56 px after the one before; the row scrolled to is at
      // the pane's top (the last one cannot be: the list ends below it).
      expect(new Set(rows.map((r) => r.top - (r.index - index) * 56))).toEqual(new Set([row.top]));
      if (index !== 4999) expect(Math.abs(row.top)).toBeLessThanOrEqual(1);
      expect(await page.evaluate(() => document.getElementById('pane')!.scrollTop)).toBe(before);
    }
    await page.evaluate(() => {
      const pane = document.getElementById('pane')!;
      pane.scrollTop = pane.scrollHeight;
    });
    await page.waitForFunction(() => [...document.querySelectorAll('.tr-number')].some((n) => n.textContent === '۵۰۰۰'));
    expect(errors).toEqual([]);
  });

  it('plays from a row and marks it with the equaliser', async () => {
    const { page } = await openCatalogue('list');
    await page.dblclick('.vl-row[data-index="3"] .tr-title');
    // The pointer still rests on the row, so its pause button covers the equaliser.
    await page.waitForSelector('.vl-row[data-index="3"] .track-row.playing .eq', { state: 'attached' });
    expect(await page.getAttribute('.vl-row[data-index="3"] .tr-play', 'aria-label')).toBe('مکث');
    expect(await page.evaluate(() => (window as unknown as { catalogueFixture: { player: { view(): unknown } } }).catalogueFixture.player.view())).toMatchObject({
      status: 'playing',
      currentTrackId: '4',
      currentSource: { type: 'list', id: 'long' },
    });
    await page.hover('.vl-row[data-index="8"]');
    await page.screenshot({ path: `${shots}catalogue-track-list.png` });
  });
});

describe('cards and shelves', () => {
  it('draws real covers, the mosaic and the curated badge', async () => {
    const { page, errors } = await openCatalogue('kit');
    await page.waitForFunction(() => {
      const imgs = [...document.querySelectorAll<HTMLImageElement>('.card-cover img')].filter((i) => i.getBoundingClientRect().right > 0);
      return imgs.length > 4 && imgs.every((i) => i.complete && i.naturalWidth > 0);
    });
    const facts = await page.evaluate(() => {
      const first = document.querySelector<HTMLElement>('.card-cover > .img')!;
      const mosaic = document.querySelector<HTMLElement>('.cover-mosaic')!;
      return {
        cover: [first.getBoundingClientRect().width, first.getBoundingClientRect().height],
        loaded: first.classList.contains('loaded'),
        mosaicCells: [...mosaic.querySelectorAll('img')].map((i) => Math.round(i.getBoundingClientRect().width)),
        badges: document.querySelectorAll('.curated-band').length,
        marks: document.querySelectorAll('.curated-mark').length,
        grey: getComputedStyle(document.querySelectorAll<HTMLElement>('.curated-band')[1]!).getPropertyValue('--curated-colour'),
      };
    });
    expect(facts).toEqual({ cover: [168, 168], loaded: true, mosaicCells: [84, 84, 84, 84], badges: 2, marks: 2, grey: '#292929' });
    expect(errors).toEqual([]);
  });

  it('shows the end arrow of a right-to-left shelf, pages towards its end and then shows the start arrow', async () => {
    const { page } = await openCatalogue('kit');
    const shelf = page.locator('.shelf').first();
    await shelf.locator('.shelf-body').hover();
    expect(await shelf.locator('.shelf-arrow.start').count()).toBe(0);
    const end = shelf.locator('.shelf-arrow.end');
    const box = (await end.boundingBox())!;
    const body = (await shelf.locator('.shelf-body').boundingBox())!;
    // The end arrow sits on the left, 8 px inside the body.
    expect(Math.round(box.x - body.x)).toBe(8);
    await end.click();
    await page.waitForFunction(() => document.querySelector('.shelf-row')!.scrollLeft < -100);
    await shelf.locator('.shelf-arrow.start').waitFor();
    await page.screenshot({ path: `${shots}catalogue-shelves.png` });
  });

  it('scrolls a shelf by dragging and opens nothing', async () => {
    const { page } = await openCatalogue('kit');
    const card = (await page.locator('.shelf .card').nth(1).boundingBox())!;
    await page.mouse.move(card.x + 80, card.y + 180);
    await page.mouse.down();
    // Content follows the pointer: in the right-to-left row more lies to the left, so the
    // pointer moves right.
    await page.mouse.move(card.x + 120, card.y + 180, { steps: 4 });
    await page.mouse.move(card.x + 220, card.y + 180, { steps: 4 });
    await page.mouse.up();
    const state = await page.evaluate(() => ({
      scrolled: document.querySelector('.shelf-row')!.scrollLeft,
      opened: (window as unknown as { catalogueFixture: { opened: string[] } }).catalogueFixture.opened,
    }));
    expect(state.scrolled).toBeLessThan(-100);
    expect(state.opened).toEqual([]);
  });
});
