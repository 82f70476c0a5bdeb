import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type BridgeSeed, type Harness } from './harness';

let h: Harness;
beforeAll(async () => {
  h = await startHarness({ fixtures: true });
});
afterAll(async () => {
  await h.close();
});

async function openShell(seed: BridgeSeed = {}) {
  const opened = await h.open({ page: 'shell.html', seed, reducedMotion: true });
  await opened.page.waitForSelector('.caption-buttons');
  return opened;
}

/** The commands the page sent, by name, after the `from`-th call. */
const sent = (page: Page, from = 0) =>
  page.evaluate((n) => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.slice(n).map((c) => c.cmd), from);
const callCount = (page: Page) => page.evaluate(() => (window as unknown as { __fakeBridge: { calls: unknown[] } }).__fakeBridge.calls.length);
const windowOps = async (page: Page, from = 0) => (await sent(page, from)).filter((c) => c.startsWith('plugin:window|') && !c.includes('|is_'));
const playerCalls = (page: Page) => page.evaluate(() => (window as unknown as { __shellTest: { playerCalls: string[] } }).__shellTest.playerCalls.slice());
const setStatus = (page: Page, status: string) =>
  page.evaluate((s) => {
    const t = (window as unknown as { __shellTest: { player: { setState(p: object): void } } }).__shellTest;
    t.player.setState({ status: s, track: s === 'idle' ? null : { id: '1', title: 'T', artists: [], image: null, duration: 100 } });
  }, status);
const dataHidden = (page: Page) => page.evaluate(() => document.documentElement.getAttribute('data-hidden'));
const listening = (page: Page, event: string) =>
  page.waitForFunction((e) => (window as unknown as { __fakeBridge: { listening(e: string): boolean } }).__fakeBridge.listening(e), event);
const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as { __fakeBridge: { emit(e: unknown, p: unknown): boolean } }).__fakeBridge.emit(e, p), [event, payload] as const);

describe('caption buttons', () => {
  it('sit left to right at the bar’s end, 46 px wide and as high as the bar', async () => {
    const { page, errors } = await openShell();
    const boxes = await page.evaluate(() => {
      const bar = document.querySelector('.title-bar')!.getBoundingClientRect();
      return {
        bar: { left: bar.left, height: bar.height },
        buttons: [...document.querySelectorAll('.caption-btn')].map((b) => {
          const r = b.getBoundingClientRect();
          return { label: b.getAttribute('aria-label'), x: r.left, width: r.width, height: r.height };
        }),
      };
    });
    expect(boxes.buttons.map((b) => b.label)).toEqual(['بستن', 'بزرگ کردن', 'کوچک کردن']);
    expect(boxes.buttons[0]!.x).toBeLessThan(boxes.buttons[1]!.x);
    expect(boxes.buttons[1]!.x).toBeLessThan(boxes.buttons[2]!.x);
    // In a right-to-left page the end of the bar is its left edge.
    expect(boxes.buttons[0]!.x).toBeLessThan(boxes.bar.left + 200);
    for (const b of boxes.buttons) expect([b.width, b.height]).toEqual([46, boxes.bar.height]);
    expect(errors).toEqual([]);
  });

  it('maximise toggles and the label follows the window; minimise minimises; close turns red on hover', async () => {
    const { page } = await openShell();
    await listening(page, 'window://resized');
    const from = await callCount(page);
    await page.getByRole('button', { name: 'بزرگ کردن' }).click();
    await page.getByRole('button', { name: 'بازگردانی' }).waitFor();
    await page.getByRole('button', { name: 'بازگردانی' }).click();
    await page.getByRole('button', { name: 'بزرگ کردن' }).waitFor();
    await page.getByRole('button', { name: 'کوچک کردن' }).click();
    await page.getByRole('button', { name: 'بستن' }).hover();
    const closeHover = await page.locator('.caption-btn.close').evaluate((b) => getComputedStyle(b).backgroundColor);
    expect(closeHover).toBe('rgb(196, 43, 28)');
    expect(await windowOps(page, from)).toEqual(['plugin:window|toggle_maximize', 'plugin:window|toggle_maximize', 'plugin:window|minimize']);
  });

  it('opens the snap layouts after resting 450 ms on maximise, not when the pointer leaves sooner', async () => {
    const { page } = await openShell();
    const max = page.getByRole('button', { name: 'بزرگ کردن' });
    const from = await callCount(page);
    await max.hover();
    await page.waitForTimeout(250);
    await page.mouse.move(640, 400);
    await page.waitForTimeout(400);
    expect(await sent(page, from)).not.toContain('show_snap_overlay');
    await max.hover();
    await page.waitForFunction(
      (n) => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.slice(n).some((c) => c.cmd === 'show_snap_overlay'),
      from,
    );
  });
});

describe('closing the window', () => {
  it('hides to the tray while playing (setting unset), and the shown event brings it back', async () => {
    const { page } = await openShell();
    await listening(page, 'window://close-requested');
    await setStatus(page, 'playing');
    const from = await callCount(page);
    await page.getByRole('button', { name: 'بستن' }).click();
    await page.waitForFunction(() => document.documentElement.getAttribute('data-hidden') === 'true');
    expect(await windowOps(page, from)).toEqual(['plugin:window|close', 'plugin:window|hide']);
    expect(await playerCalls(page)).toEqual([]);
    await emit(page, 'window://shown', null);
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-hidden'));
  });

  it.each([
    ['paused with the setting unset', {}, 'paused'],
    ['playing with closing to the tray off', { settings: JSON.stringify({ closeToTray: false }) }, 'playing'],
  ])('quits when %s: pause, save, then destroy', async (_name, states, status) => {
    const { page } = await openShell({ states });
    await listening(page, 'window://close-requested');
    await setStatus(page, status);
    const from = await callCount(page);
    await page.getByRole('button', { name: 'بستن' }).click();
    await page.waitForFunction(
      (n) => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.slice(n).some((c) => c.cmd === 'plugin:window|destroy'),
      from,
    );
    expect(await windowOps(page, from)).toEqual(['plugin:window|close', 'plugin:window|hide', 'plugin:window|destroy']);
    expect(await playerCalls(page)).toEqual(['pause', 'report', 'persist']);
  });

  it('hides even when paused with closing to the tray on; the tray drives the player', async () => {
    const { page } = await openShell({ states: { settings: JSON.stringify({ closeToTray: true }) } });
    await listening(page, 'tray://action');
    await setStatus(page, 'paused');
    const from = await callCount(page);
    await page.getByRole('button', { name: 'بستن' }).click();
    await page.waitForFunction(() => document.documentElement.getAttribute('data-hidden') === 'true');
    expect(await windowOps(page, from)).toEqual(['plugin:window|close', 'plugin:window|hide']);
    for (const action of ['toggle', 'next', 'previous', 'show']) await emit(page, 'tray://action', action);
    expect(await playerCalls(page)).toEqual(['toggle', 'next', 'previous']);
    expect(await dataHidden(page)).toBe('true');
  });
});
