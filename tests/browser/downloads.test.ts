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

async function openFixture(seed: BridgeSeed = {}) {
  const opened = await h.open({ page: 'downloads.html', seed });
  await opened.page.waitForSelector('.dl-control');
  await opened.page.evaluate(() => (window as unknown as { downloadsReady: Promise<void> }).downloadsReady);
  await opened.page.waitForSelector('[data-row=p-done] .is-done');
  return opened;
}

/** The full control of a row (the first), its button's label and its status line. */
const control = (page: Page, row: string) =>
  page.evaluate((r) => {
    const el = document.querySelector(`[data-row="${r}"] .dl-control`)!;
    const button = el.querySelector('.dl-btn')!;
    return {
      label: button.getAttribute('aria-label'),
      disabled: (button as HTMLButtonElement).disabled ?? false,
      status: el.querySelector('.dl-status')?.textContent ?? null,
    };
  }, row);

const calls = (page: Page, cmd: string) =>
  page.evaluate((c) => (window as unknown as { __fakeBridge: { calls: Array<{ cmd: string; args: unknown }> } }).__fakeBridge.calls.filter((m) => m.cmd === c).map((m) => m.args), cmd);

const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as { __fakeBridge: { emit(e: unknown, p: unknown): void } }).__fakeBridge.emit(e, p), [event, payload] as const);

describe('download control', () => {
  it('shows each state with its ring and status line, and a compact form without the line', async () => {
    const { page, errors } = await openFixture();
    const rows = {
      none: { label: 'دانلود پلیلیست', disabled: false, status: null },
      'p-down': { label: 'توقف دانلود', disabled: false, status: 'در حال دانلود • ۴ از ۱۰ آهنگ' },
      'p-paused': { label: 'ادامه دانلود', disabled: false, status: 'متوقفشده • ۷ از ۱۰ آهنگ' },
      'p-failed': { label: 'تلاش دوباره', disabled: false, status: 'دانلود ناقص ماند • ۳ از ۵ آهنگ' },
      'p-done': { label: 'دانلودشده', disabled: false, status: 'دانلودشده' },
    };
    for (const [row, expected] of Object.entries(rows)) expect(await control(page, row)).toEqual(expected);
    expect(await page.locator('[data-row] .dl-control:nth-child(2) .dl-status').count()).toBe(0);

    const ring = await page.evaluate(() => {
      const button = document.querySelector('[data-row="p-down"] .dl-btn')!;
      const fill = button.querySelector('.dl-ring-fill')!;
      const box = button.querySelector('.dl-ring')!.getBoundingClientRect();
      return { size: [box.width, box.height], r: fill.getAttribute('r'), offset: Number(fill.getAttribute('stroke-dashoffset')), stroke: getComputedStyle(fill).strokeWidth };
    });
    expect(ring).toMatchObject({ size: [32, 32], r: '14', stroke: '2.5px' });
    expect(ring.offset).toBeCloseTo(2 * Math.PI * 14 * 0.6, 3);
    expect(errors).toEqual([]);
  });

  it('pauses at once, follows the worker’s events, and keeps its presses from the row', async () => {
    const { page } = await openFixture();
    await page.click('[data-row="p-down"] .dl-btn >> nth=0');
    expect(await control(page, 'p-down')).toMatchObject({ label: 'ادامه دانلود', status: 'متوقفشده • ۴ از ۱۰ آهنگ' });
    expect(await calls(page, 'offline_pause')).toEqual([{ id: 'p-down' }]);

    await emit(page, 'offline://state', { kind: 'state', playlist: 'p-down', status: 'downloading', total: 10, completed: 5, failed: 0 });
    expect(await control(page, 'p-down')).toMatchObject({ label: 'توقف دانلود', status: 'در حال دانلود • ۵ از ۱۰ آهنگ' });

    await emit(page, 'offline://state', { kind: 'state', playlist: 'p-paused', status: 'no-space', total: 10, completed: 7, failed: 0 });
    expect((await control(page, 'p-paused')).status).toBe('فضای کافی نیست • ۷ از ۱۰ آهنگ');
    await page.locator('.toast', { hasText: 'دانلود متوقف شد؛ فضای کافی روی دستگاه نیست' }).waitFor();

    await page.click('[data-row="p-failed"] .dl-btn >> nth=1');
    expect(await calls(page, 'offline_retry')).toEqual([{ id: 'p-failed' }]);
    expect(await page.textContent('#row-clicks')).toBe('0');
  });

  it('shows a busy spinner while a download is being started', async () => {
    const { page } = await openFixture({ hang: ['offline_download'] });
    await page.click('[data-row=none] .dl-btn >> nth=0');
    await page.waitForSelector('[data-row=none] .dl-btn[aria-busy=true] .spinner');
    expect(await control(page, 'none')).toEqual({ label: 'در حال شروع دانلود', disabled: true, status: null });
    // Layout size: the spinner turns, so its drawn box is larger.
    expect(await page.$eval('[data-row=none] .spinner', (el) => [(el as HTMLElement).offsetWidth, (el as HTMLElement).offsetHeight])).toEqual([16, 16]);
    expect(await calls(page, 'offline_download')).toHaveLength(1);
    expect(await page.textContent('#row-clicks')).toBe('0');
  });
});

describe('remove-download dialog', () => {
  const dialog = '[role=dialog]';

  it('asks, removes and closes; the playlist is no longer downloaded', async () => {
    const { page, errors } = await openFixture();
    await page.click('#remove');
    await page.waitForSelector(dialog);
    expect(await page.textContent(`${dialog} .modal-head strong`)).toBe('پاک کردن دانلود');
    expect(await page.textContent(`${dialog} .dl-remove-question`)).toBe('دانلود «Road Songs» پاک شود؟');
    expect(await page.textContent(`${dialog} .dl-remove-detail`)).toBe(
      'آهنگهای دانلودشده این پلیلیست از این دستگاه پاک میشوند و دیگر بدون اینترنت پخش نمیشوند. خود پلیلیست حذف نمیشود.',
    );
    expect(await page.locator(`${dialog} .modal-foot button`).allTextContents()).toEqual(['پاک کردن دانلود', 'انصراف']);
    expect(await page.$eval(dialog, (el) => (el as HTMLElement).offsetWidth)).toBe(420);

    await page.click(`${dialog} .primary-btn.danger`);
    await page.waitForSelector(dialog, { state: 'detached' });
    expect(await calls(page, 'offline_remove')).toEqual([{ id: 'p-done' }]);
    expect((await control(page, 'p-done')).label).toBe('دانلود پلیلیست');
    expect(errors).toEqual([]);
  });

  it('stays open with a toast when the removal fails', async () => {
    const { page } = await openFixture({ failing: { offline_remove: 'database is locked' } });
    await page.click('#remove');
    await page.click(`${dialog} .primary-btn.danger`);
    await page.locator('.toast', { hasText: 'دانلودها پاک نشد؛ دوباره تلاش کنید' }).waitFor();
    expect(await page.isEnabled(`${dialog} .primary-btn.danger`)).toBe(true);
    expect((await control(page, 'p-done')).label).toBe('دانلودشده');
    await page.click(`${dialog} .modal-foot .pill-btn`);
    await page.waitForSelector(dialog, { state: 'detached' });
  });
});
