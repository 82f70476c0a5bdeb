// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialLayout, layoutStore } from './layout/layout-store';
import { panelEnters } from './layout/shell-layout';
import { registerOverlay } from './overlays';
import { createAppRouter, type AppRouter } from './router/app-router';
import { screens } from './router/screens';
import { SignedInShell } from './signed-in-shell';
import type { ShellSlots } from './slots';
import { unreadBadgeText } from './title-bar/title-bar';

function setWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
}

let router: AppRouter;
function mount(path = '/', slots: ShellSlots = {}) {
  router = createAppRouter(path);
  return render(<SignedInShell router={router} slots={slots} />);
}

const heading = () => screen.getByRole('main').querySelector('h2')?.textContent;
const go = (to: string | number) => act(() => router.navigate(to as string));

beforeEach(() => {
  setWidth(1440);
  layoutStore.setState({ ...initialLayout });
});
afterEach(cleanup);

describe('routes', () => {
  it.each([
    ['/', 'خانه'],
    ['/search?q=x', 'جستجو'],
    ['/library', 'کتابخانه من'],
    ['/library/search', 'جستجو در کتابخانه'],
    ['/list/home-new', 'بهزودی'],
    ['/discover/user-playlists', 'پلیلیستهای کاربران'],
    ['/discover/trends', 'پرطرفدارها'],
    ['/discover/nowhere', 'بهزودی'],
    ['/history', 'پیشتر شنیدهاید'],
    ['/profile', 'پروفایل'],
    ['/edit-profile', 'ویرایش پروفایل'],
    ['/settings', 'تنظیمات'],
    ['/pair?code=AB12C', 'اتصال به تلویزیون'],
    ['/artist/1', 'هنرمند'],
    ['/album/1', 'آلبوم'],
    ['/track/1-slug', 'آهنگ'],
    ['/playlist/1', 'پلیلیست'],
    ['/user/ali', 'کاربر'],
    ['/whats-new', 'تغییرات نسخههای جدید'],
    ['/no/such/screen', 'بهزودی'],
  ])('%s shows its screen, never a blank page', (path, title) => {
    mount(path);
    expect(heading()).toBe(title);
  });

  it('builds one screen per hub', async () => {
    mount('/discover/trends');
    await go('/discover/newest');
    expect(heading()).toBe('جدیدترینها');
  });
});

describe('region guards', () => {
  const Boom = () => {
    throw new Error('bad restored record');
  };
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => errors.mockRestore());

  it('replaces a crashed screen with the error panel, keeps the shell and clears on a new route', async () => {
    const original = screens.library;
    screens.library = Boom as never;
    try {
      mount('/library');
      expect(screen.getByRole('alert').textContent).toContain('مشکلی پیش آمد');
      expect(screen.getByRole('button', { name: 'خانه' })).toBeTruthy();
      expect(screen.getByRole('contentinfo')).toBeTruthy();
      expect(errors).toHaveBeenCalledWith('screen crashed', expect.any(Error), expect.any(String));
      await go('/settings');
      expect(screen.queryByRole('alert')).toBeNull();
      expect(heading()).toBe('تنظیمات');
    } finally {
      screens.library = original;
    }
  });

  const Close = () => <button type="button">بستن</button>;
  it.each<[string, ShellSlots, string, string]>([
    ['play bar', { playbarCentre: Boom }, 'play bar crashed', 'خانه'],
    ['rail', { rail: Boom }, 'rail crashed', 'خانه'],
    ['side panel', { usePlayerView: () => ({ track: { image: null, lyrics: 'none' }, hasQueue: true }), nowPlaying: Boom }, 'side panel crashed', 'خانه'],
    // The caption buttons survive a failed title bar: the window can still be closed.
    ['title bar', { avatar: Boom, captionButtons: Close }, 'title bar crashed', 'بستن'],
    ['caption buttons', { captionButtons: Boom }, 'caption buttons crashed', 'خانه'],
  ])('keeps the rest of the shell when the %s fails', (_name, slots, report, survivor) => {
    mount('/settings', slots);
    expect(errors).toHaveBeenCalledWith(report, expect.any(Error), expect.any(String));
    expect(heading()).toBe('تنظیمات');
    expect(screen.getByRole('button', { name: survivor })).toBeTruthy();
  });
});

describe('title bar', () => {
  afterEach(() => vi.useRealTimers());

  it('searches after a pause, replacing the entry while on the search page', async () => {
    vi.useFakeTimers();
    mount('/library');
    const field = screen.getByPlaceholderText('چی میخوای گوش بدی؟');
    fireEvent.change(field, { target: { value: 'شب' } });
    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(router.state.location.pathname).toBe('/library');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(router.state.location).toMatchObject({ pathname: '/search', search: `?q=${encodeURIComponent('شب')}` });
    expect(router.state.historyAction).toBe('PUSH');

    fireEvent.change(field, { target: { value: 'شب یلدا' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(new URLSearchParams(router.state.location.search).get('q')).toBe('شب یلدا');
    expect(router.state.historyAction).toBe('REPLACE');
    expect((field as HTMLInputElement).value).toBe('شب یلدا');

    await go(-1);
    expect(router.state.location.pathname).toBe('/library');
    expect((field as HTMLInputElement).value).toBe('');
  });

  it('goes to the bare search page for a blank text, and marks home and browse', async () => {
    vi.useFakeTimers();
    mount('/');
    expect(screen.getByRole('button', { name: 'خانه' }).className).toContain('on');
    fireEvent.change(screen.getByPlaceholderText('چی میخوای گوش بدی؟'), { target: { value: '   ' } });
    fireEvent.keyDown(screen.getByPlaceholderText('چی میخوای گوش بدی؟'), { key: 'Enter' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(router.state.location).toMatchObject({ pathname: '/search', search: '' });
    expect(screen.getByRole('button', { name: 'کاوش' }).className).toContain('on');
    expect(screen.getByRole('button', { name: 'خانه' }).className).not.toContain('on');
  });

  it.each([
    [0, '', 'اعلانها'],
    [7, '۷', 'اعلانها، ۷ خواندهنشده'],
    [99, '۹۹', 'اعلانها، ۹۹ خواندهنشده'],
    [100, '۹۹+', 'اعلانها، ۹۹+ خواندهنشده'],
  ])('shows %i unread notices as "%s"', (count, badge, label) => {
    expect(unreadBadgeText(count)).toBe(badge);
    mount('/', { useUnreadCount: () => count });
    const button = screen.getByRole('button', { name: label });
    expect(button.querySelector('.tb-badge')?.textContent ?? '').toBe(badge);
  });

  it('opens a pasted link to a screen instead of pasting it', async () => {
    mount('/', { linkToRoute: (text) => (text.includes('/album/') ? '/album/5' : null) });
    const field = screen.getByPlaceholderText('چی میخوای گوش بدی؟');
    const pasted = fireEvent.paste(field, { clipboardData: { getData: () => 'https://example.test/album/5' } });
    expect(pasted).toBe(false);
    await act(() => Promise.resolve());
    expect(router.state.location.pathname).toBe('/album/5');
    expect(fireEvent.paste(field, { clipboardData: { getData: () => 'just words' } })).toBe(true);
  });
});

describe('side panel', () => {
  it('shows its empty state without a track and the tab slot with one', () => {
    const { unmount } = mount('/');
    const panel = screen.getByRole('complementary', { name: 'در حال پخش' });
    expect(panel.textContent).toContain('آهنگی در حال پخش نیست');
    unmount();

    mount('/', { usePlayerView: () => ({ track: { image: null, lyrics: 'plain' }, hasQueue: true }), nowPlaying: () => <p>پخش</p> });
    const full = screen.getByRole('complementary', { name: 'در حال پخش' });
    expect(within(full).getByText('پخش')).toBeTruthy();
    fireEvent.click(within(full).getByRole('tab', { name: 'صف پخش' }));
    expect(within(full).getByText('بهزودی')).toBeTruthy();
    expect(layoutStore.getState().panelTab).toBe('queue');
  });

  it.each([
    ['synced lyrics', { image: null, lyrics: 'synced' as const }, true, false],
    ['a queued track without lyrics', { image: null, lyrics: 'none' as const }, true, true],
    ['nothing queued', null, false, false],
  ])('collapsed, marks the lyrics button for %s', (_name, track, hasQueue, dim) => {
    layoutStore.setState({ panelOpen: false });
    mount('/', { usePlayerView: () => ({ track, hasQueue }) });
    const button = screen.getByRole('button', { name: 'متن آهنگ' });
    expect(button.className.includes('dim')).toBe(dim);
    expect(button.querySelector('svg') !== null).toBe(track?.lyrics === 'synced');
    fireEvent.click(button);
    expect(layoutStore.getState()).toMatchObject({ panelOpen: true, panelTab: 'lyrics' });
  });

  it('floats over the content in a narrow window', () => {
    setWidth(1000);
    layoutStore.setState({ overlayOpen: true });
    mount('/');
    const panels = screen.getAllByRole('complementary', { name: 'در حال پخش' });
    expect(panels.map((p) => p.className.includes('floating'))).toEqual([false, true]);
    fireEvent.click(screen.getByRole('button', { name: 'جمع کردن پنل' }));
    expect(layoutStore.getState().overlayOpen).toBe(false);
  });
});

describe('overlays over the shell', () => {
  it('makes the body and the play bar inert while one is open', () => {
    const state = { open: false };
    const listeners = new Set<() => void>();
    const off = registerOverlay('shorts', {
      isOpen: () => state.open,
      subscribe: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      close: () => undefined,
    });
    mount('/');
    const body = document.querySelector('.shell-body')!;
    const foot = document.querySelector('.shell-foot')!;
    expect(body.hasAttribute('inert')).toBe(false);
    act(() => {
      state.open = true;
      listeners.forEach((l) => l());
    });
    expect([body.hasAttribute('inert'), foot.hasAttribute('inert')]).toEqual([true, true]);
    expect(screen.getByRole('button', { name: 'خانه' }).closest('[inert]')).toBeNull();
    off();
  });
});

describe('panel entering animation', () => {
  const before = { open: false, overlay: false };
  const now = { open: true, overlay: false, previewing: false, byApp: false };
  it.each([
    ['the user opens the docked panel', before, now, true],
    ['the user closes it', { open: true, overlay: false }, { ...now, open: false }, true],
    ['nothing flipped', { open: true, overlay: false }, now, false],
    ['the window crossed the overlay width at the same time', before, { ...now, overlay: true }, false],
    ['a drag preview is showing', before, { ...now, previewing: true }, false],
    ['the application opened it (first track queued)', before, { ...now, byApp: true }, false],
    ['the overlay panel closes', { open: true, overlay: true }, { ...now, open: false, overlay: true }, false],
    ['the overlay panel opens', { open: false, overlay: true }, { ...now, overlay: true }, true],
  ])('%s', (_name, b, n, expected) => {
    expect(panelEnters(b, n)).toBe(expected);
  });
});

describe('recent searches popover', () => {
  it('opens on a press in the blank field, closes on a press outside, and a failing list costs only the popover', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let fail = false;
    const Recent = () => {
      if (fail) throw new Error('bad stored entry');
      return <p>جستجوهای اخیر</p>;
    };
    mount('/', { recentSearches: Recent });
    const field = screen.getByPlaceholderText('چی میخوای گوش بدی؟');
    fireEvent.pointerDown(field);
    expect(screen.getByText('جستجوهای اخیر')).toBeTruthy();
    fireEvent.pointerDown(screen.getByRole('main'));
    expect(screen.queryByText('جستجوهای اخیر')).toBeNull();

    fail = true;
    fireEvent.pointerDown(field);
    expect(errors).toHaveBeenCalledWith('recent searches crashed', expect.any(Error), expect.any(String));
    expect(screen.getByRole('button', { name: 'کاوش' })).toBeTruthy();
    errors.mockRestore();
  });
});
