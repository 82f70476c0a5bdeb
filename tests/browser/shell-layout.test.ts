import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type BridgeSeed, type Harness } from './harness';

let h: Harness;
beforeAll(async () => {
  h = await startHarness({ fixtures: true });
});
afterAll(async () => {
  await h.close();
});

const shots = new URL('../../build/screenshots/', import.meta.url).pathname;
const RAIL = 'تغییر اندازه کتابخانه';
const PANEL = 'تغییر اندازه پنل';

async function openShell(width: number, options: { seed?: BridgeSeed; motion?: boolean } = {}) {
  const opened = await h.open({ page: 'shell.html', seed: options.seed, reducedMotion: !options.motion });
  await opened.page.setViewportSize({ width, height: 800 });
  await opened.page.waitForSelector('.shell-content h2');
  return opened;
}

interface Widths {
  rail: number;
  /** The docked panel (full or strip). */
  panel: number;
  floating: number | null;
}

const widths = (page: Page): Promise<Widths> =>
  page.evaluate(() => {
    const w = (el: Element | null) => (el ? Math.round(el.getBoundingClientRect().width) : null);
    return {
      rail: w(document.querySelector('nav.rail'))!,
      panel: w(document.querySelector('aside.side-panel:not(.floating)'))!,
      floating: w(document.querySelector('aside.side-panel.floating')),
    };
  });

const layout = (page: Page) =>
  page.evaluate(() => {
    const s = (window as unknown as { __shellTest: { layoutStore: { getState(): Record<string, unknown> } } }).__shellTest.layoutStore.getState();
    return { railCollapsed: s.railCollapsed, railWidth: s.railWidth, panelOpen: s.panelOpen, panelWidth: s.panelWidth, overlayOpen: s.overlayOpen };
  });

/** Drags a splitter by `dx` pixels; `pauseMs` holds still before letting go (no fling). */
async function drag(page: Page, label: string, dx: number, { pauseMs = 0, selector }: { pauseMs?: number; selector?: string } = {}) {
  const box = (await page.locator(selector ?? `[role=separator][aria-label="${label}"]`).boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y, { steps: 8 });
  const during = await page.evaluate(() => document.documentElement.hasAttribute('data-resizing'));
  if (pauseMs) await page.waitForTimeout(pauseMs);
  await page.mouse.up();
  return { during };
}

describe('splitters by pointer', () => {
  it('collapses the panel released below its minimum without a fling, and a fling towards growing opens it at 300', async () => {
    const { page, errors } = await openShell(1440);
    expect(await widths(page)).toMatchObject({ rail: 280, panel: 360 });

    const { during } = await drag(page, PANEL, -110, { pauseMs: 250 });
    expect(during).toBe(true);
    expect(await page.evaluate(() => document.documentElement.hasAttribute('data-resizing'))).toBe(false);
    expect(await layout(page)).toMatchObject({ panelOpen: false, panelWidth: 360 });
    expect((await widths(page)).panel).toBe(72);

    // Open again at 360, pull it to 200, then flick it back towards 250 and let go at once.
    await page.dblclick(`[aria-label="${PANEL}"]`);
    const box = (await page.locator(`[aria-label="${PANEL}"]`).boundingBox())!;
    const [x, y] = [box.x + 4, box.y + 100];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 160, y, { steps: 4 });
    await page.waitForTimeout(250);
    await page.mouse.move(x - 110, y, { steps: 3 });
    await page.mouse.up();
    expect(await layout(page)).toMatchObject({ panelOpen: true, panelWidth: 300 });
    expect((await widths(page)).panel).toBe(300);
    expect(errors).toEqual([]);
  });

  it('shows the preview while dragging and opens the rail where it is let go', async () => {
    const { page } = await openShell(1440);
    await page.focus(`[aria-label="${RAIL}"]`);
    await page.keyboard.press('Home');
    expect((await widths(page)).rail).toBe(72);

    // A release within 15 px of the start leaves the collapsed rail collapsed.
    await drag(page, RAIL, -15);
    expect(await layout(page)).toMatchObject({ railCollapsed: true });

    // The rail sits at the right edge: moving the splitter left grows it.
    const box = (await page.locator(`[aria-label="${RAIL}"]`).boundingBox())!;
    await page.mouse.move(box.x + 4, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + 4 - 190, box.y + 100, { steps: 6 });
    expect((await widths(page)).rail).toBe(262);
    await page.mouse.up();
    expect(await layout(page)).toMatchObject({ railCollapsed: false, railWidth: 262 });
  });

  it('resets a side on double click', async () => {
    const { page } = await openShell(1440);
    await page.focus(`[aria-label="${PANEL}"]`);
    await page.keyboard.press('End');
    await page.dblclick(`[aria-label="${PANEL}"]`);
    expect(await layout(page)).toMatchObject({ panelOpen: true, panelWidth: 360 });
  });
});

describe('splitters by keyboard', () => {
  it('End opens at the maximum, Home collapses, Enter brings the width back, arrows step by 16', async () => {
    const { page } = await openShell(1440);
    const splitter = page.locator(`[aria-label="${PANEL}"]`);
    await splitter.focus();
    await page.keyboard.press('End');
    expect(await splitter.getAttribute('aria-valuenow')).toBe('480');
    await page.keyboard.press('Home');
    expect(await splitter.getAttribute('aria-valuetext')).toBe('جمعشده');
    expect((await widths(page)).panel).toBe(72);
    await page.keyboard.press('Enter');
    expect(await splitter.getAttribute('aria-valuenow')).toBe('480');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    expect(await layout(page)).toMatchObject({ panelOpen: true, panelWidth: 448 });
    expect((await widths(page)).panel).toBe(448);
  });
});

describe('narrow windows', () => {
  it('at 1150 px keeps the rail resizable and turns the panel into a strip that floats open', async () => {
    const { page } = await openShell(1150);
    expect(await page.locator(`[aria-label="${RAIL}"]`).count()).toBe(1);
    expect(await widths(page)).toMatchObject({ rail: 280, panel: 72, floating: null });
  });

  it('below 1100 px forces a slim rail that cannot be dragged, and the panel floats over the content', async () => {
    const { page, errors } = await openShell(1000);
    expect(await page.locator(`[aria-label="${RAIL}"]`).count()).toBe(0);
    expect(await widths(page)).toMatchObject({ rail: 72, panel: 72, floating: null });

    await page.click('button[aria-label="باز کردن پنل"]');
    expect(await widths(page)).toMatchObject({ panel: 72, floating: 360 });
    const over = await page.evaluate(() => {
      const panel = document.querySelector('aside.floating')!.getBoundingClientRect();
      const content = document.querySelector('main.shell-content')!.getBoundingClientRect();
      const hit = document.elementFromPoint(panel.right - 30, panel.top + 200);
      return { overlaps: panel.right > content.left, onTop: !!hit?.closest('aside.floating'), left: Math.round(panel.left) };
    });
    expect(over).toEqual({ overlaps: true, onTop: true, left: 8 });

    // The splitter at the floating panel's edge closes it when dragged down past its minimum.
    await drag(page, PANEL, -200, { pauseMs: 250, selector: 'aside.floating .edge-splitter.inside' });
    expect(await layout(page)).toMatchObject({ overlayOpen: false });
    expect((await widths(page)).floating).toBeNull();
    expect(errors).toEqual([]);
  });
});

describe('the layout file', () => {
  it('survives a reload', async () => {
    const { page, context } = await openShell(1440);
    await page.focus(`[aria-label="${RAIL}"]`);
    await page.keyboard.press('Home');
    await page.focus(`[aria-label="${PANEL}"]`);
    await page.keyboard.press('End');
    await page.waitForFunction(() => {
      const text = (window as unknown as { __fakeBridge: { states(): Record<string, string> } }).__fakeBridge.states().layout;
      return text !== undefined && JSON.parse(text).panelWidth === 480;
    });
    await reloadKeepingFiles(page, context);
    await page.waitForSelector('.shell-content h2');
    await page.waitForFunction(() => document.querySelector('nav.rail')!.getBoundingClientRect().width === 72);
    expect(await widths(page)).toMatchObject({ rail: 72, panel: 480 });
    expect(await layout(page)).toMatchObject({ railCollapsed: true, railWidth: 280, panelOpen: true, panelWidth: 480 });
  });

  it('checks every restored value on its own', async () => {
    const seed = { states: { layout: JSON.stringify({ railCollapsed: 'yes', railWidth: 500, panelOpen: 'no', panelWidth: 100 }) } };
    const { page, errors } = await openShell(1440, { seed });
    await page.waitForFunction(() => document.querySelector('aside.side-panel')!.getBoundingClientRect().width === 300);
    expect(await widths(page)).toMatchObject({ rail: 280, panel: 300 });
    expect(errors).toEqual([]);
  });
});

/** The shell keeps its state files across a reload; the fake bridge keeps them in memory, so carry them over. */
async function reloadKeepingFiles(page: Page, context: BrowserContext) {
  const states = await page.evaluate(() => (window as unknown as { __fakeBridge: { states(): Record<string, string> } }).__fakeBridge.states());
  await context.addInitScript((carried) => {
    Object.assign((window as unknown as { __fakeBridge: { states(): Record<string, string> } }).__fakeBridge.states(), carried);
  }, states);
  await page.reload();
}

describe('screenshots', () => {
  it('draws the shell at 1440 × 900 and in a narrow window', async () => {
    const { page, errors } = await openShell(1440, { motion: true });
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${shots}shell-1440.png` });
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.click('button[aria-label="باز کردن پنل"]');
    await page.mouse.move(600, 300);
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${shots}shell-1000-overlay.png` });
    expect(errors).toEqual([]);
  });
});
