// The notices list, the notice preferences and the page's analytics queue in Chromium,
// against the demo service: the page's requests go through the fake bridge's HTTP client.
import { mkdirSync } from 'node:fs';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { DEMO_OTP, startDemo, type Demo } from './demo';
import type { ServiceRequest } from './fake-service';
import { startHarness, type Harness } from './harness';

const shots = new URL('../../build/screenshots/', import.meta.url).pathname;

let h: Harness;
let demo: Demo;
beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  [h, demo] = await Promise.all([startHarness({ fixtures: true }), startDemo()]);
}, 120_000);
afterAll(async () => {
  await h?.close();
  await demo?.stop();
});
beforeEach(async () => {
  await demo.control('POST', '/reset');
});

interface Seen {
  method: string;
  url: string;
  body: string | null;
}

interface Opened {
  page: Page;
  context: BrowserContext;
  errors: string[];
  requests: Seen[];
}

const json: Array<[string, string]> = [['content-type', 'application/json']];

/** The demo account's tokens, signed in by code the way the sign-in screens do. */
async function signIn(phone = '09120000001'): Promise<{ access: string; refresh: string | null }> {
  const post = (path: string, body: unknown) =>
    demo.handle({ method: 'POST', url: `https://www.doderizirir.test/api/v1/${path}`, headers: json, body: JSON.stringify(body) });
  await post('login', { phone_number: phone });
  const reply = await post('verify-otp', { phone_number: phone, otp: DEMO_OTP });
  if ('error' in reply) throw new Error(reply.error);
  const body = JSON.parse(reply.body!) as { token: string; refresh_token?: string };
  return { access: body.token, refresh: body.refresh_token ?? null };
}

async function open(route: string, options: { theme?: 'light' } = {}): Promise<Opened> {
  const tokens = await signIn();
  const requests: Seen[] = [];
  const opened = await h.open({
    page: `notices.html${options.theme ? `?theme=${options.theme}` : ''}`,
    hash: `#${route}`,
    viewport: { width: 1100, height: 800 },
    seed: { tokens },
    service: {
      handle: (request: ServiceRequest) => {
        requests.push({ method: request.method, url: request.url, body: request.body });
        // The page is built for the release profile; its collector is the demo's under ".test".
        return demo.handle({ ...request, url: request.url.replace(/^https:\/\/collect\.dzmetrics\.com\//, 'https://collect.dzmetrics.test/') });
      },
    },
  });
  return { ...opened, requests };
}

/** The page's errors, but for the covers the test server's policy keeps out (the shell's allows the static host). */
const pageErrors = (o: Opened) => o.errors.filter((e) => !/^Loading the image 'https:\/\/static\./.test(e));

const readRequests = (o: Opened) => o.requests.filter((r) => r.method === 'POST' && r.url.endsWith('/api/v1/notifications/read'));
const readIds = (o: Opened) => readRequests(o).flatMap((r) => (JSON.parse(r.body!) as { ids: number[] }).ids);

describe('the notices list', () => {
  it('shows the notices, marks the rows in view read after they were seen and lowers the badge', async () => {
    const o = await open('/notifications');
    const { page } = o;
    await page.locator('.notif-row').first().waitFor();
    expect(await page.textContent('.notif-title')).toBe('اعلانها');
    expect(await page.textContent('#badge')).toBe('۳۰');
    const unreadOnScreen = await page.evaluate(() =>
      [...document.querySelectorAll('.notif-row.fresh')].filter((row) => {
        const box = row.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight;
      }).length,
    );
    expect(unreadOnScreen).toBeGreaterThan(3);
    await page.screenshot({ path: `${shots}notifications-list.png` });

    // Seen for 500 ms, then gathered for 400 ms into one request.
    await page.waitForFunction(() => document.querySelectorAll('.notif-row [aria-label="خواندهنشده"]').length < 20, undefined, { timeout: 5000 });
    await page.waitForFunction(() => document.getElementById('badge')!.textContent !== '۳۰', undefined, { timeout: 5000 });
    expect(readRequests(o)).toHaveLength(1);
    const ids = readIds(o);
    expect(ids.length).toBeGreaterThanOrEqual(unreadOnScreen - 1);
    expect(await page.textContent('#badge')).toBe(String(30 - ids.length).replace(/\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[Number(d)]!));
    expect(pageErrors(o)).toEqual([]);
    await o.context.close();
  });

  it('filters by unread and read, and returns to all from the active chip or the clear chip', async () => {
    const o = await open('/notifications');
    const { page } = o;
    await page.locator('.notif-row').first().waitFor();
    const chip = (label: string) => page.locator('.notif-chips .chip', { hasText: label });
    await chip('خواندهشده').click();
    await page.waitForFunction(() => document.querySelectorAll('.notif-row').length > 0 && !document.querySelector('.notif-row.fresh'));
    expect(await page.getAttribute('.notif-clear', 'aria-label')).toBe('حذف فیلتر');
    await chip('خواندهشده').click();
    await page.waitForFunction(() => !document.querySelector('.notif-clear') && !!document.querySelector('.notif-row.fresh'));
    await chip('خواندهنشده').first().click();
    await page.waitForFunction(() => document.querySelectorAll('.notif-row').length > 0 && document.querySelectorAll('.notif-row:not(.fresh)').length === 0);
    const filters = o.requests.filter((r) => r.url.includes('/api/v1/notifications?')).map((r) => new URL(r.url).searchParams.get('filter'));
    expect(filters).toEqual(['all', 'read', 'all', 'unread']);
    await page.click('.notif-clear');
    await page.waitForFunction(() => !document.querySelector('.notif-clear'));
    await o.context.close();
  });

  it('opens a notice’s screen or its outside address, marks it read at once, and opens nothing for a script link', async () => {
    const o = await open('/notifications');
    const { page } = o;
    await page.locator('.notif-row').first().waitFor();
    const notices = await page.evaluate(() => [...document.querySelectorAll<HTMLElement>('.notif-row')].map((r) => r.dataset.notice));
    // The demo's notice i has the link variant i mod 9 (a track path, …, javascript:, …, an outside address).
    const id = (i: number) => String(10_010_000 + i);
    expect(notices).toContain(id(5));

    await page.locator(`[data-notice="${id(5)}"]`).focus();
    await page.keyboard.press('Enter');
    expect(await page.evaluate(() => (window as unknown as { __opened: string[] }).__opened)).toEqual([]);
    await expect.poll(() => readIds(o)).toContain(Number(id(5)));
    expect(await page.$('#where')).toBeNull();

    await page.locator(`[data-notice="${id(7)}"]`).click();
    expect(await page.evaluate(() => (window as unknown as { __opened: string[] }).__opened)).toEqual(['https://elsewhere.example/news']);

    await page.locator(`[data-notice="${id(9)}"]`).click();
    await page.locator('#where').waitFor();
    expect(await page.textContent('#where')).toMatch(/^\/track\/\d+$/);
    await o.context.close();
  });

  it('shows its failure with a retry', async () => {
    await demo.control('POST', '/faults', { path: '/api/v1/notifications', status: 500, times: 1 });
    const o = await open('/notifications');
    const { page } = o;
    await page.locator('.list-state.error', { hasText: 'اعلانها بارگذاری نشد' }).waitFor();
    await page.click('.list-state.error .pill-btn');
    await page.locator('.notif-row').first().waitFor();
    await o.context.close();
  });
});

describe('the notice preferences', () => {
  it('switches the master and a category, and edits quiet hours with one request after the last edit', async () => {
    const o = await open('/settings/notifications');
    const { page } = o;
    await page.locator('.pref-switch-row').first().waitFor();
    expect(await page.textContent('.pref-screen h1')).toBe('تنظیمات اعلانها');
    const updates = () => o.requests.filter((r) => r.url.endsWith('/notifications/preferences/update')).map((r) => JSON.parse(r.body!));
    const row = (title: string) => page.locator('.pref-switch-row', { hasText: title });

    await row('انتشارهای تازه').click();
    await expect.poll(() => row('انتشارهای تازه').getAttribute('aria-checked')).toBe('false');
    expect(updates()).toEqual([{ new_releases: false }]);

    // The demo account's quiet hours are off, from 23:00 to 07:30.
    const quiet = row('ساعت‌های سکوت');
    expect(await quiet.getAttribute('aria-checked')).toBe('false');
    await quiet.click();
    await page.locator('.quiet-hours').waitFor();
    expect(updates()[1]).toEqual({ quiet_hours: { enabled: true, from: '23:00', to: '07:30', timezone: 'Asia/Tehran' } });
    expect(await page.textContent('.quiet-zone')).toBe('وقت تهران');
    expect(await page.locator('.time-picker select[aria-label="ساعت"]').first().evaluate((s: HTMLSelectElement) => s.selectedOptions[0]!.textContent)).toBe('۲۳');

    const from = page.locator('.time-picker').first();
    await from.locator('select[aria-label="ساعت"]').selectOption('7');
    await from.locator('select[aria-label="دقیقه"]').selectOption('30');
    // Equal times: the notice shows and nothing is sent.
    await page.locator('.quiet-same').waitFor();
    expect(await page.textContent('.quiet-same')).toBe(' — ساعت شروع و پایان یکی است؛ یکی را تغییر دهید.');
    await page.waitForTimeout(800);
    expect(updates()).toHaveLength(2);
    await from.locator('select[aria-label="ساعت"]').selectOption('21');
    await expect.poll(() => updates().length, { timeout: 3000 }).toBe(3);
    expect(updates()[2]).toEqual({ quiet_hours: { enabled: true, from: '21:30', to: '07:30', timezone: 'Asia/Tehran' } });
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${shots}notification-settings.png` });

    await row('اعلان‌ها').click();
    await expect.poll(() => row('انتشارهای تازه').isDisabled()).toBe(true);
    expect(pageErrors(o)).toEqual([]);
    await o.context.close();
  });

  it('reports a failed update by toast and keeps the switch as it was', async () => {
    await demo.control('POST', '/faults', { path: '/api/v1/notifications/preferences/update', status: 500, times: 1 });
    const o = await open('/settings/notifications');
    const { page } = o;
    const row = page.locator('.pref-switch-row', { hasText: 'پیشنهادها' });
    await row.waitFor();
    await row.click();
    await page.locator('.toast').waitFor();
    expect((await page.textContent('.toast'))!.trim()).not.toBe('');
    expect(await row.getAttribute('aria-checked')).toBe('true');
    expect(await row.getAttribute('aria-busy')).toBeNull();
    await o.context.close();
  });

  it('draws its switches in the light theme’s accent', async () => {
    const o = await open('/settings/notifications', { theme: 'light' });
    await o.page.locator('.pref-switch.on').first().waitFor();
    expect(await o.page.locator('.pref-switch.on').first().evaluate((e) => getComputedStyle(e).backgroundColor)).toBe('rgb(199, 44, 79)');
    await o.page.screenshot({ path: `${shots}notification-settings-light.png` });
    await o.context.close();
  });
});

describe('usage analytics against the demo collector', () => {
  interface Recorded {
    measurement_id: string;
    api_secret: string;
    valid: boolean;
    body: { client_id: string; events: Array<{ name: string; params: Record<string, unknown> }> };
  }
  const batches = async () => ((await demo.control('GET', '/recordings/analytics')) as Array<{ data?: Recorded } & Recorded>).map((r) => r.data ?? r);
  const track = (page: Page, n: number, from = 1) =>
    page.evaluate(
      ([count, start]) => {
        const a = (window as unknown as { __analytics: { track(name: string, p: object): void } }).__analytics;
        for (let i = start; i < start + count; i++) a.track('page_view', { page_title: `صفحه ${i}` });
      },
      [n, from] as const,
    );

  it('sends 25 at once and the rest in the same flush, then drops events after a failure without a request', async () => {
    const o = await open('/settings/notifications');
    const { page } = o;
    await track(page, 30);
    await expect.poll(async () => (await batches()).length, { timeout: 5000 }).toBe(2);
    const [first, second] = await batches();
    expect([first!.body.events.length, second!.body.events.length]).toEqual([25, 5]);
    expect(first!.valid).toBe(true);
    expect(first!.body.client_id).toBe(second!.body.client_id);
    expect(second!.body.events.at(-1)!.params).toMatchObject({ page_title: 'صفحه 30', engagement_time_msec: 100 });

    await demo.control('POST', '/faults', { host: 'collect.dzmetrics.test', path: '/mp/collect', status: 503 });
    await track(page, 25, 31);
    const collects = () => o.requests.filter((r) => r.url.includes('/mp/collect')).length;
    await expect.poll(collects, { timeout: 5000 }).toBe(3);
    await track(page, 40, 56);
    await page.waitForTimeout(2500);
    expect(collects()).toBe(3);
    await o.context.close();
  });
});
