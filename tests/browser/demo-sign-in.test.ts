// The sign-in journeys against the local stand-in of the service.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_OTP, startDemo, type Demo } from './demo';
import { startHarness, type Harness } from './harness';

let h: Harness;
let demo: Demo;
beforeAll(async () => {
  [h, demo] = await Promise.all([startHarness(), startDemo()]);
});
afterAll(async () => {
  await Promise.all([h?.close(), demo?.stop()]);
});

// Covers live on the demo's static host, which this browser cannot reach (and the test server's
// policy does not name): their loads fail, and nothing else may.
const pageErrors = (errors: string[]) => errors.filter((e) => !e.startsWith('Loading the image'));

const bridge = <T>(page: Page, read: string) => page.evaluate((r) => (window as unknown as { __fakeBridge: Record<string, () => unknown> }).__fakeBridge[r]!(), read) as Promise<T>;

async function signIn(page: Page, phone: string) {
  await page.getByLabel('شماره موبایل').fill(phone);
  await page.getByRole('button', { name: 'ادامه' }).click();
  await page.getByLabel('کد تأیید').fill(DEMO_OTP);
}

describe('against the demo service', () => {
  it('signs in with the demo code, reaches the signed-in shell and signs out again', async () => {
    await demo.control('POST', '/reset');
    const { page, errors } = await h.open({ service: demo });
    await page.getByLabel('شماره موبایل').fill('09120000001');
    await page.getByRole('button', { name: 'ادامه' }).click();
    await page.getByLabel('کد تأیید').fill('0000');
    await page.getByText('کد واردشده درست نیست').waitFor();
    await page.getByLabel('کد تأیید').fill(DEMO_OTP);
    await page.locator('.account-button-name').filter({ hasText: /\S/ }).waitFor();
    expect(await bridge(page, 'openAccount')).toBe('1001');
    expect(await bridge(page, 'tokens')).toMatchObject({ refresh: expect.any(String) });

    await page.getByRole('button', { name: 'خروج از حساب' }).click();
    await page.getByRole('dialog', { name: 'خروج از حساب' }).getByRole('button', { name: 'خروج' }).click();
    await page.getByLabel('شماره موبایل').waitFor();
    expect(await bridge(page, 'tokens')).toBeNull();
    const logouts = (await demo.control('GET', '/requests?method=POST&path=/api/v1/logout')) as Array<{ status: number }>;
    expect(logouts.map((r) => r.status)).toEqual([200]);
    expect(pageErrors(errors)).toEqual([]);
  });

  it('a new account without liked artists picks artists first', async () => {
    await demo.control('POST', '/reset');
    const { page, errors } = await h.open({ service: demo });
    await signIn(page, '09120000002');
    await page.getByText('هنرمندان موردعلاقهتان را انتخاب کنید').waitFor();
    const first = page.locator('.pick-card:not(.is-skeleton)').first();
    await first.click();
    await page.getByRole('button', { name: 'ادامه' }).click();
    await page.locator('.account-button').waitFor();
    const likes = (await demo.control('GET', '/requests?method=POST&path=/api/v1/artists/like')) as Array<{ status: number }>;
    expect(likes.map((r) => r.status)).toEqual([200]);
    expect(pageErrors(errors)).toEqual([]);
  });
});
