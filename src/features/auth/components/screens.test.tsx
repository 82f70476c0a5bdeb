// @vitest-environment happy-dom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Answer, SeenRequest } from '../../../api/testing/scripted-fetch';
import { useToastStore, clearToasts } from '../../../platform/toast';
import type { AuthEnv } from '../auth-context';
import { AuthEnvContext } from '../auth-context';
import { createCodeTimers } from '../code-timers';
import { openSignOutDialog, useSignOutDialog } from '../sign-out-dialog.store';
import { accessFor, authRig, type AuthRig } from '../testing/auth-rig';
import { ArtistChoice } from './artist-choice';
import { ExpiredScreen } from './expired-screen';
import { SignInScreen } from './sign-in-screen';
import { notWipedText, SignOutDialog } from './sign-out-dialog';

const NUMBER = '09123456789';
const LOGIN = '/api/v1/login';
const VERIFY = '/api/v1/verify-otp';

type Route = Answer | ((req: SeenRequest) => Answer | Promise<Answer>);

function setup(routes: Record<string, Route> = {}, options: { now?: () => number; summary?: { playlists: number; completedTracks: number } } = {}) {
  const script = (req: SeenRequest) => {
    const route = routes[req.path.replace('/api/v1/', '')];
    if (route !== undefined) return typeof route === 'function' ? route(req) : route;
    if (req.path === VERIFY) return { status: 200, body: { token: accessFor(5), refresh_token: 'r5', user: { id: 5 }, has_liked_artists: true } };
    return { status: 200, body: {} };
  };
  const rig: AuthRig = authRig({ script });
  const now = options.now ?? Date.now;
  const env: AuthEnv = {
    auth: rig.auth,
    account: rig.api.account,
    searchArtists: (q, o) => rig.api.catalogue.searchKind('artists', q, o) as never,
    timers: createCodeTimers(now),
    now,
    openUrl: vi.fn(async () => undefined),
    siteOrigin: 'https://www.service.test',
    downloadsSummary: async () => options.summary ?? { playlists: 0, completedTracks: 0 },
  };
  const queries = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrap = (node: ReactNode) => (
    <QueryClientProvider client={queries}>
      <AuthEnvContext value={env}>{node}</AuthEnvContext>
    </QueryClientProvider>
  );
  return { ...rig, env, wrap, sent: (path: string) => rig.net.to(path).map((r) => r.body) };
}

const phoneField = () => screen.getByLabelText('شماره موبایل') as HTMLInputElement;
const codeField = () => screen.getByLabelText('کد تأیید') as HTMLInputElement;
const alertText = () => screen.getAllByRole('alert').map((e) => e.textContent).join('');
const type = (el: HTMLElement, value: string) => fireEvent.change(el, { target: { value } });

async function toCodeStep(number = NUMBER) {
  type(phoneField(), number);
  fireEvent.click(screen.getByRole('button', { name: 'ادامه' }));
  await screen.findByText('کد تأیید را وارد کنید');
}

afterEach(() => {
  cleanup();
  clearToasts();
  useSignOutDialog.setState({ open: false, deleteDownloads: false });
});

describe('the phone step', () => {
  it('reformats as typed, sends the normalised number and keeps the code for three minutes', async () => {
    const t = setup();
    render(t.wrap(<SignInScreen />));
    const button = screen.getByRole('button', { name: 'ادامه' });
    expect(button).toHaveProperty('disabled', true);
    type(phoneField(), '+98 ۹۱۲ ۳۴۵ ۶۷۸۹');
    expect(phoneField().value).toBe('+98 912 345 6789');
    expect(button).toHaveProperty('disabled', false);
    fireEvent.click(button);
    await screen.findByText('کد تأیید را وارد کنید');
    expect(t.sent(LOGIN)).toEqual([{ phone_number: NUMBER }]);
    expect(screen.getByText('0912 345 6789').tagName).toBe('BDI');
    expect(screen.getByText('۳:۰۰')).toBeTruthy();

    // Back and forth within the three minutes: no second code.
    fireEvent.click(screen.getByRole('button', { name: 'ویرایش شماره' }));
    expect(phoneField().value).toBe('0912 345 6789');
    fireEvent.click(screen.getByRole('button', { name: 'ادامه' }));
    await screen.findByText('کد تأیید را وارد کنید');
    expect(t.sent(LOGIN)).toHaveLength(1);
  });

  it('goes straight to the code step with the time left of a code sent two minutes ago', async () => {
    let now = 1_000_000;
    const t = setup({}, { now: () => now });
    t.env.timers.markPending(NUMBER, 180_000);
    now += 120_000;
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    expect(t.sent(LOGIN)).toEqual([]);
    expect(screen.getByText('۱:۰۰')).toBeTruthy();
  });

  it.each<[string, Answer, string]>([
    ['a bad number', { status: 400, body: { message: 'invalid' } }, 'شماره موبایل درست نیست'],
    ['a server text', { status: 500, body: { error: 'سرویس در دسترس نیست.' } }, 'سرویس در دسترس نیست'],
    ['a server page that is not JSON', { status: 502, body: '<html>bad gateway</html>' }, 'مشکلی پیش آمد؛ کمی بعد دوباره تلاش کنید'],
    ['no network', new TypeError('offline') as never, 'اتصال اینترنت قطع است'],
  ])('shows %s and stays', async (_name, answer, text) => {
    const t = setup({ login: answer });
    render(t.wrap(<SignInScreen />));
    type(phoneField(), NUMBER);
    fireEvent.click(screen.getByRole('button', { name: 'ادامه' }));
    await waitFor(() => expect(alertText()).toBe(text));
    expect(screen.queryByText('کد تأیید را وارد کنید')).toBeNull();
    // Typing clears the error.
    type(phoneField(), '0912');
    expect(alertText()).toBe('');
  });

  it('goes on to the code step when the service says a code is still pending', async () => {
    let now = 0;
    const t = setup({ login: { status: 422, body: {} } }, { now: () => now });
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    expect(screen.getByText('۲:۰۰')).toBeTruthy();
  });

  it('honours a 429 for that number only, without asking again until it runs out', async () => {
    let now = 0;
    const t = setup({ login: (req) => ((req.body as { phone_number: string }).phone_number === NUMBER ? { status: 429, headers: { 'Retry-After': '90' } } : { status: 200 }) }, { now: () => now });
    render(t.wrap(<SignInScreen />));
    type(phoneField(), NUMBER);
    fireEvent.click(screen.getByRole('button', { name: 'ادامه' }));
    await waitFor(() => expect(alertText()).toBe('تلاشهای زیادی انجام شد؛ ۲ دقیقه دیگر دوباره تلاش کنید'));
    now += 59_500;
    type(phoneField(), NUMBER);
    fireEvent.click(screen.getByRole('button', { name: 'ادامه' }));
    // 30.5 s left count as 31.
    expect(alertText()).toBe('تلاشهای زیادی انجام شد؛ ۳۱ ثانیه دیگر دوباره تلاش کنید');
    expect(t.sent(LOGIN)).toHaveLength(1);
    await toCodeStep('09120000000');
    expect(t.sent(LOGIN)).toHaveLength(2);
  });

  it('opens the rules page in the browser', () => {
    const t = setup();
    render(t.wrap(<SignInScreen />));
    fireEvent.click(screen.getByRole('button', { name: 'شرایط و قوانین' }));
    expect(t.env.openUrl).toHaveBeenCalledWith('https://www.service.test/rules');
  });
});

describe('the code step', () => {
  it('checks four pasted Persian digits at once, as ASCII, and signs in', async () => {
    const t = setup();
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    type(codeField(), '۱۲۳۴');
    await waitFor(() => expect(t.auth.store.getState().status).toBe('signedIn'));
    expect(t.sent(VERIFY)).toEqual([{ phone_number: NUMBER, otp: '1234' }]);
    expect(t.tokens.stored).toEqual({ access: accessFor(5), refresh: 'r5' });
    expect(t.env.timers.pendingUntil(NUMBER)).toBeUndefined();
  });

  it('after a wrong code clears the field and does not send the same digits again until they change', async () => {
    const t = setup({ 'verify-otp': { status: 401, body: { error_code: 'invalid' } } });
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    type(codeField(), '1234');
    await waitFor(() => expect(alertText()).toBe('کد واردشده درست نیست'));
    expect(codeField().value).toBe('');
    type(codeField(), '1234');
    await act(async () => undefined);
    expect(t.sent(VERIFY)).toHaveLength(1);
    type(codeField(), '1235');
    await waitFor(() => expect(t.sent(VERIFY)).toHaveLength(2));
  });

  it('keeps the digits after a network failure and offers to check again', async () => {
    let fail = true;
    const t = setup({ 'verify-otp': () => (fail ? new TypeError('offline') : { status: 401, body: { error_code: 'expired' } }) as Answer });
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    type(codeField(), '1234');
    const retry = await screen.findByRole('button', { name: 'بررسی دوباره کد' });
    expect(alertText()).toBe('اتصال اینترنت قطع است');
    expect(codeField().value).toBe('1234');
    fail = false;
    fireEvent.click(retry);
    // An expired code ends the countdown, so a new code can be asked for at once.
    await waitFor(() => expect(alertText()).toBe('این کد منقضی شده؛ کد تازه بگیرید'));
    expect(t.sent(VERIFY)).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'ارسال دوباره کد' })).toHaveProperty('disabled', false);
    expect(t.env.timers.pendingUntil(NUMBER)).toBeUndefined();
  });

  it('goes back to the phone step for a number the service does not know', async () => {
    const t = setup({ 'verify-otp': { status: 401, body: { error_code: 'unknown_phone' } } });
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    type(codeField(), '1234');
    await waitFor(() => expect(alertText()).toBe('شماره موبایل درست نیست'));
    expect(phoneField().value).toBe('0912 345 6789');
  });

  it('after a 429 checks nothing for that number until the wait is over', async () => {
    let now = 0;
    const t = setup({ 'verify-otp': { status: 429, headers: { 'retry-after': '90' } } }, { now: () => now });
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    type(codeField(), '1234');
    await waitFor(() => expect(alertText()).toBe('تلاشهای زیادی انجام شد؛ ۲ دقیقه دیگر دوباره تلاش کنید'));
    now += 30_000;
    type(codeField(), '5678');
    expect(alertText()).toBe('تلاشهای زیادی انجام شد؛ ۱ دقیقه دیگر دوباره تلاش کنید');
    fireEvent.click(screen.getByRole('button', { name: 'ارسال دوباره کد' }));
    expect(t.sent(VERIFY)).toHaveLength(1);
    expect(t.sent(LOGIN)).toHaveLength(1);
  });

  it('tells the user when the sign-in could not be saved on this PC', async () => {
    const t = setup();
    t.tokens.set = () => Promise.reject('access denied');
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    type(codeField(), '1234');
    await waitFor(() => expect(alertText()).toBe('ورود روی این دستگاه ذخیره نشد؛ کد تازه بگیرید و دوباره وارد شوید'));
    expect(codeField().value).toBe('');
    expect(t.auth.store.getState().status).toBe('loading');
    // The same digits may be tried again now.
    type(codeField(), '1234');
    await waitFor(() => expect(t.sent(VERIFY)).toHaveLength(2));
  });

  it.each<[string, Answer, string, boolean]>([
    ['a 422 keeps the countdown and shows nothing', { status: 422 }, '', true],
    ['a 429 ends it and shows the wait', { status: 429, headers: { 'retry-after': '30' } }, 'تلاشهای زیادی انجام شد؛ ۳۰ ثانیه دیگر دوباره تلاش کنید', false],
    ['no network ends it', new TypeError('offline') as never, 'اتصال اینترنت قطع است', false],
  ])('resend: %s', async (_name, answer, text, running) => {
    let now = 0;
    let calls = 0;
    const t = setup({ login: () => (calls++ === 0 ? { status: 200 } : answer) }, { now: () => now });
    render(t.wrap(<SignInScreen />));
    await toCodeStep();
    now += 180_000;
    const resend = screen.getByRole('button', { name: /ارسال دوباره کد/ });
    await waitFor(() => expect(resend).toHaveProperty('disabled', false), { timeout: 2000 });
    fireEvent.click(resend);
    await waitFor(() => expect(t.sent(LOGIN)).toHaveLength(2));
    await act(async () => undefined);
    expect(alertText()).toBe(text);
    expect((resend as HTMLButtonElement).disabled).toBe(running);
  });
});

describe('the expired screen', () => {
  it('signs out fully, so the sign-in screen follows', async () => {
    const t = setup();
    t.tokens.stored = { access: accessFor(5), refresh: null };
    t.auth.markExpired();
    render(t.wrap(<ExpiredScreen />));
    expect(screen.getByText('نشست شما به پایان رسیده', { selector: 'h2' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'ورود با شماره موبایل' }));
    await waitFor(() => expect(t.auth.store.getState().status).toBe('signedOut'));
    expect(t.tokens.stored).toBeNull();
  });
});

describe('the sign-out dialog', () => {
  async function signedIn(summary?: { playlists: number; completedTracks: number }) {
    const t = setup({}, { summary });
    await t.auth.completeLogin({ token: accessFor(5), refresh_token: 'r5', user: { id: 5 }, has_liked_artists: true });
    render(t.wrap(<SignOutDialog />));
    return t;
  }

  it('asks, focuses the cancel button first, and signs out keeping downloads', async () => {
    const t = await signedIn();
    act(() => openSignOutDialog());
    const dialog = await screen.findByRole('dialog', { name: 'خروج از حساب' });
    expect(dialog.textContent).toContain('میخواهید از حساب خود خارج شوید؟');
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(document.activeElement?.textContent).toBe('انصراف');
    fireEvent.click(screen.getByRole('button', { name: 'خروج' }));
    await waitFor(() => expect(t.auth.store.getState().status).toBe('signedOut'));
    expect(useSignOutDialog.getState()).toEqual({ open: false, deleteDownloads: false });
    expect(t.native.names('offline_wipe')).toEqual([]);
  });

  it.each([
    [{ playlists: 3, completedTracks: 12 }, '۳ پلیلیست و ۱۲ آهنگ دانلودشده'],
    [{ playlists: 1, completedTracks: 0 }, '۱ پلیلیست دانلودشده'],
  ])('counts the downloads (%o)', async (summary, line) => {
    await signedIn(summary);
    act(() => openSignOutDialog());
    expect(await screen.findByText(line)).toBeTruthy();
  });

  it('deletes the downloads when asked, and says so when they could not be deleted', async () => {
    const t = await signedIn({ playlists: 2, completedTracks: 5 });
    t.native.failing.set('offline_wipe', 'disk busy');
    act(() => openSignOutDialog());
    fireEvent.click(await screen.findByRole('checkbox'));
    const exit = screen.getByRole('button', { name: 'خروج' });
    expect(exit.className).toContain('danger');
    fireEvent.click(exit);
    await waitFor(() => expect(useToastStore.getState().toasts.map((x) => x.text)).toEqual([notWipedText]));
    expect(notWipedText).toBe('دانلودهای این دستگاه پاک نشد؛ پس از ورود دوباره به همین حساب، در تنظیمات «پاک کردن همه دانلودها» را بزنید');
    expect(t.native.names('offline_wipe')).toEqual(['offline_wipe']);
    expect(t.auth.store.getState().status).toBe('signedOut');
  });
});

describe('the artist choice', () => {
  beforeAll(() => {
    // The grid is virtualised: give the scroller a size, as a laid-out page would.
    for (const [prop, value] of [['clientHeight', 800], ['clientWidth', 1200], ['offsetHeight', 800], ['offsetWidth', 1200]] as const) {
      Object.defineProperty(HTMLElement.prototype, prop, { configurable: true, get: () => value });
    }
  });

  const artists = (ids: number[]) => ids.map((id) => ({ id, type: 'artist', name: `Artist ${id}`, image: null }));

  async function choice(routes: Record<string, Route> = {}) {
    const t = setup({ artists: { status: 200, body: { data: artists([1, 2, 3]), has_next_page: false } }, ...routes });
    await t.auth.completeLogin({ token: accessFor(5), refresh_token: 'r5', user: { id: 5 }, has_liked_artists: false });
    render(t.wrap(<ArtistChoice />));
    await screen.findByText('Artist 3');
    return t;
  }

  it('skips without a request when nothing is picked', async () => {
    const t = await choice();
    fireEvent.click(screen.getByRole('button', { name: 'ادامه' }));
    expect(t.auth.store.getState().skippedOnboarding).toBe(true);
    expect(t.sent('/api/v1/artists/like')).toEqual([]);
  });

  it('sends the picks in the order they were made, then finishes', async () => {
    const t = await choice();
    fireEvent.click(screen.getByRole('button', { name: 'Artist 3' }));
    fireEvent.click(screen.getByRole('button', { name: 'Artist 1' }));
    fireEvent.click(screen.getByRole('button', { name: 'Artist 2' }));
    fireEvent.click(screen.getByRole('button', { name: 'Artist 2' }));
    expect(screen.getByRole('button', { name: 'Artist 3' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'ادامه' }));
    await waitFor(() => expect(t.auth.store.getState().hasLikedArtists).toBe(true));
    expect(t.sent('/api/v1/artists/like')).toEqual([{ ids: [3, 1] }]);
  });

  it('keeps the choice open after a failed save', async () => {
    const t = await choice({ 'artists/like': { status: 500 } });
    fireEvent.click(screen.getByRole('button', { name: 'Artist 1' }));
    fireEvent.click(screen.getByRole('button', { name: 'ادامه' }));
    await waitFor(() => expect(useToastStore.getState().toasts.map((x) => x.text)).toEqual(['مشکلی پیش آمد؛ دوباره تلاش کنید']));
    expect(t.auth.store.getState().hasLikedArtists).toBe(false);
    expect(screen.getByRole('button', { name: 'Artist 1' })).toHaveProperty('disabled', false);
  });

  it('searches artists, keeps picks across searches and says when nothing matched', async () => {
    const t = await choice({
      'search/artists': (req) => ({ status: 200, body: { data: req.query.q === 'zz' ? [] : artists([9]) } }),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Artist 1' }));
    type(screen.getByPlaceholderText('جستجوی هنرمند'), '  Nine ');
    fireEvent.click(await screen.findByRole('button', { name: 'Artist 9' }));
    expect(t.net.to('/api/v1/search/artists')[0]!.query).toEqual({ q: 'Nine' });
    type(screen.getByPlaceholderText('جستجوی هنرمند'), 'zz');
    expect(await screen.findByText('چیزی پیدا نشد')).toBeTruthy();
    // Back to the full list: the pick that is not in it comes first.
    type(screen.getByPlaceholderText('جستجوی هنرمند'), '');
    await screen.findByRole('button', { name: 'Artist 9' });
    expect(screen.getAllByRole('button', { pressed: true }).map((b) => b.querySelector('.pick-name')?.textContent)).toEqual(['Artist 9', 'Artist 1']);
  });
});
