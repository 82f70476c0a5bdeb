import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FakeService } from './fake-service';
import { startHarness, type BridgeSeed, type Harness } from './harness';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h.close();
});

async function open(service: FakeService, seed: BridgeSeed = {}) {
  const opened = await h.open({ service, seed });
  await opened.page.waitForFunction(() => !document.getElementById('splash'));
  return opened;
}

const bridge = <T>(page: Page, read: string) => page.evaluate((r) => (window as unknown as { __fakeBridge: Record<string, () => unknown> }).__fakeBridge[r]!(), read) as Promise<T>;
const alertText = (page: Page) => page.locator('.auth-card [role=alert]').innerText();

async function enterNumber(page: Page, number = '۰۹۱۲ ۳۴۵ ۶۷۸۹') {
  await page.getByLabel('شماره موبایل').fill(number);
  await page.getByRole('button', { name: 'ادامه' }).click();
}

describe('sign-in', () => {
  it('signs in by phone and code, in a right-to-left dark bare window, after one wrong code', async () => {
    const service = new FakeService();
    const { page, errors } = await open(service);
    expect(await page.evaluate(() => [document.documentElement.dir, document.documentElement.lang])).toEqual(['rtl', 'fa']);
    expect(await page.locator('.bare-window').getAttribute('class')).toContain('theme-dark');
    expect(await page.getByLabel('شماره موبایل').evaluate((el) => el === document.activeElement)).toBe(true);

    await enterNumber(page);
    await page.getByText('کد تأیید را وارد کنید').waitFor();
    expect(service.to('login').map((s) => s.body)).toEqual([{ phone_number: '09123456789' }]);
    expect(await page.locator('.auth-sub bdi').innerText()).toBe('0912 345 6789');

    const code = page.getByLabel('کد تأیید');
    await code.fill('۱۱۱۱');
    await page.getByText('کد واردشده درست نیست').waitFor();
    expect(await code.inputValue()).toBe('');
    await code.fill('1234');
    await page.locator('.account-button-name', { hasText: 'نیکا رضایی' }).waitFor();

    expect(service.to('verify-otp').map((s) => s.body)).toEqual([
      { phone_number: '09123456789', otp: '1111' },
      { phone_number: '09123456789', otp: '1234' },
    ]);
    const tokens = await bridge<{ access: string; refresh: string }>(page, 'tokens');
    expect(tokens.refresh).toMatch(/^refresh-/);
    expect(await bridge(page, 'openAccount')).toBe('42');
    // The device record goes out once, with the new token.
    await expect.poll(() => service.to('user/device/update').length).toBe(1);
    expect(service.to('user/device/update')[0]!.authorization).toBe(`Bearer ${tokens.access}`);
    expect(errors).toEqual([]);
  });

  it('shows the throttle texts and asks nothing more while they run', async () => {
    const service = new FakeService();
    service.overrides.set('login', { status: 429, headers: { 'Retry-After': '90' } });
    const { page, errors } = await open(service);
    await enterNumber(page);
    await expect.poll(() => alertText(page)).toBe('تلاشهای زیادی انجام شد؛ ۲ دقیقه دیگر دوباره تلاش کنید');
    await page.getByRole('button', { name: 'ادامه' }).click();
    expect(await alertText(page)).toMatch(/^تلاشهای زیادی انجام شد؛ /);
    expect(service.to('login')).toHaveLength(1);

    // Another number is not held back; its code check is throttled by a date in the header.
    service.overrides.delete('login');
    service.overrides.set('verify-otp', { status: 429, headers: { 'retry-after': new Date(Date.now() + 30_000).toUTCString() } });
    await enterNumber(page, '09350000000');
    await page.getByLabel('کد تأیید').fill('1234');
    await expect.poll(() => alertText(page)).toMatch(/^تلاشهای زیادی انجام شد؛ (۲۹|۳۰) ثانیه دیگر دوباره تلاش کنید$/);
    await page.getByLabel('کد تأیید').fill('5678');
    expect(await alertText(page)).toMatch(/^تلاشهای زیادی انجام شد؛ /);
    expect(service.to('verify-otp')).toHaveLength(1);
    expect(errors).toEqual([]);
  });
});

describe('the end of a session', () => {
  it('a 401 with no refresh token shows the expired screen; its button leads to sign-in with the tokens gone', async () => {
    const service = new FakeService();
    const stale = { access: 'eyJhbGciOiJIUzI1NiJ9.eyJ1c2VyX2lkIjo0Mn0.sig', refresh: null };
    const { page, errors } = await open(service, { tokens: stale });
    await page.getByText('نشست شما به پایان رسیده', { exact: true }).waitFor();
    expect(await page.locator('.bare-window').getAttribute('class')).toContain('theme-dark');
    await page.getByRole('button', { name: 'ورود با شماره موبایل' }).click();
    await page.getByLabel('شماره موبایل').waitFor();
    expect(await bridge(page, 'tokens')).toBeNull();
    expect(service.to('logout')).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it('a refused refresh signs out to the sign-in screen and clears the tokens', async () => {
    const service = new FakeService();
    const { page, errors } = await open(service, { tokens: { access: 'eyJhbGciOiJIUzI1NiJ9.eyJ1c2VyX2lkIjo0Mn0.sig', refresh: 'unknown' } });
    await page.getByLabel('شماره موبایل').waitFor();
    expect(service.to('auth/refresh')).toHaveLength(1);
    expect(await bridge(page, 'tokens')).toBeNull();
    expect(errors).toEqual([]);
  });

  it('signing out clears the tokens and the device state, and lands on the sign-in screen', async () => {
    const service = new FakeService();
    const tokens = service.issue();
    const { page, errors } = await open(service, { tokens, offline: { playlists: [{ id: 'p1' }], completed: ['t1', 't2'] } });
    await page.locator('.account-button-name', { hasText: 'نیکا رضایی' }).waitFor();
    await page.getByRole('button', { name: 'خروج از حساب' }).click();
    const dialog = page.getByRole('dialog', { name: 'خروج از حساب' });
    await dialog.getByText('۱ پلیلیست و ۲ آهنگ دانلودشده').waitFor();
    expect(await dialog.getByRole('button', { name: 'انصراف' }).evaluate((el) => el === document.activeElement)).toBe(true);
    await dialog.getByRole('button', { name: 'خروج' }).click();
    await page.getByLabel('شماره موبایل').waitFor();

    expect(await bridge(page, 'tokens')).toBeNull();
    expect(await bridge(page, 'openAccount')).toBeNull();
    const states = await bridge<Record<string, string>>(page, 'states');
    expect([states['device-sync'], states.onboarding]).toEqual(['null', 'false']);
    expect(service.to('logout')[0]!.authorization).toBe(`Bearer ${tokens.access}`);
    expect(errors).toEqual([]);
  });
});
