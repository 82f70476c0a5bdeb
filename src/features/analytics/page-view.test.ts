import { describe, expect, it } from 'vitest';
import type { EventParams } from './event-queue';
import { pageViewParams, readsAsPhoneNumber, searchTermOf } from './page-view';
import { createQueue, type PlayQueue } from '../player/queue';
import { pageViewTracker, playerViewSource, wireAnalytics, type PlayerView, type StoreSource } from './wiring';

const origin = 'https://www.example.com';

describe('page view parameters', () => {
  it.each([
    ['/', `${origin}/`, 'خانه'],
    ['/search', `${origin}/search`, 'جستجو'],
    ['/playlist/pl-2', `${origin}/playlist`, 'پلیلیست'],
    ['/track/123-some-slug', `${origin}/track`, 'آهنگ'],
    ['/user/2001', `${origin}/user`, 'پروفایل کاربر'],
    ['/settings/notifications', `${origin}/settings/notifications`, 'تنظیمات'],
    ['/discover/trends', `${origin}/discover/trends`, 'کاوش'],
    ['/whats-new', `${origin}/whats-new`, 'whats-new'],
    // A query or fragment that reaches the path never leaves the machine.
    ['/pair?code=TV123', `${origin}/pair`, 'اتصال به تلویزیون'],
    ['/search?q=secret#x', `${origin}/search`, 'جستجو'],
  ])('%s → %s, %s', (path, location, title) => {
    expect(pageViewParams(path, origin)).toEqual({ page_location: location, page_title: title });
  });
});

describe('search terms', () => {
  it.each([
    // Iranian mobile numbers in every way they are typed
    ['09121234567', true],
    ['۰۹۱۲۱۲۳۴۵۶۷', true],
    ['٠٩١٢١٢٣٤٥٦٧', true],
    ['+989121234567', true],
    ['00989121234567', true],
    ['989121234567', true],
    ['9121234567', true],
    ['0912 123 4567', true],
    ['0912-123-45-67', true],
    ['(0912) 1234567', true],
    ['call me 09121234567 tonight', true],
    // other numbers and texts
    ['0912123456', false],
    ['091212345678', false],
    ['08121234567', false],
    ['2024', false],
    ['شادمهر', false],
    ['Song 2', false],
  ])('%s reads as a phone number: %s', (text, phone) => {
    expect(readsAsPhoneNumber(text)).toBe(phone);
  });

  it.each([
    ['/search', '?q=%20%D8%B4%D8%A7%D8%AF%D9%85%D9%87%D8%B1%20', 'شادمهر'],
    ['/search', '?q=%20%20', undefined],
    ['/search', '', undefined],
    ['/search', '?q=09121234567', undefined],
    ['/library/search', '?q=abc', undefined],
  ])('%s%s → %s', (path, search, term) => {
    expect(searchTermOf(path, search)).toBe(term);
  });
});

type Event = [string, EventParams | undefined];

function store<S>(initial: S) {
  let state = initial;
  const listeners = new Set<(s: S, p: S) => void>();
  return {
    getState: () => state,
    subscribe: (l: (s: S, p: S) => void) => (listeners.add(l), () => listeners.delete(l)),
    set(next: S) {
      const previous = state;
      state = next;
      for (const l of listeners) l(state, previous);
    },
  } satisfies StoreSource<S> & { set(next: S): void };
}

/** A data router's two members over a store. */
function routerAt(location: { pathname: string; search: string }) {
  const s = store({ location });
  return { get state() {
    return s.getState();
  }, subscribe: (l: (state: { location: { pathname: string; search: string } }) => void) => s.subscribe(l), set: s.set };
}

function wired(start = { pathname: '/', search: '' }) {
  const events: Event[] = [];
  const router = routerAt(start);
  const auth = store({ status: 'loading' });
  const player = store<PlayerView>({ status: 'idle', track: null, source: null });
  const off = wireAnalytics({ router, auth, player, origin, track: (name, params) => events.push([name, params]) });
  return { events, router, auth, player, off, names: () => events.map((e) => e[0]) };
}

describe('the event wiring', () => {
  it('records app_open and the route at start, then each new path or query once', () => {
    const w = wired({ pathname: '/search', search: '?q=abc' });
    w.router.set({ location: { pathname: '/search', search: '?q=abc' } });
    w.router.set({ location: { pathname: '/search', search: '' } });
    w.router.set({ location: { pathname: '/search', search: '?q=09121234567' } });
    w.router.set({ location: { pathname: '/album/5', search: '' } });
    expect(w.events).toEqual([
      ['app_open', undefined],
      ['page_view', { page_location: `${origin}/search`, page_title: 'جستجو' }],
      ['search', { search_term: 'abc' }],
      ['page_view', { page_location: `${origin}/search`, page_title: 'جستجو' }],
      ['page_view', { page_location: `${origin}/search`, page_title: 'جستجو' }],
      ['page_view', { page_location: `${origin}/album`, page_title: 'آلبوم' }],
    ]);
  });

  it('records login only for a sign-in from the signed-out state', () => {
    const w = wired();
    w.auth.set({ status: 'signedIn' });
    w.auth.set({ status: 'signedOut' });
    w.auth.set({ status: 'signedIn' });
    w.auth.set({ status: 'expired' });
    w.auth.set({ status: 'signedIn' });
    expect(w.events.filter((e) => e[0] === 'login')).toEqual([['login', { method: 'otp' }]]);
  });

  it('records play_start when a different track plays, with the queue source’s type', () => {
    const w = wired();
    const playing = (id: number, status = 'playing'): PlayerView => ({ status, track: { id }, source: { type: 'playlist' } });
    w.player.set(playing(1, 'loading'));
    w.player.set(playing(1));
    w.player.set(playing(1, 'paused'));
    w.player.set(playing(1));
    w.player.set(playing(2));
    w.player.set({ status: 'playing', track: { id: 3 }, source: null });
    expect(w.events.filter((e) => e[0] === 'play_start')).toEqual([
      ['play_start', { track_id: '1', source_type: 'playlist' }],
      ['play_start', { track_id: '2', source_type: 'playlist' }],
      ['play_start', { track_id: '3', source_type: undefined }],
    ]);
  });

  it('stops recording once removed', () => {
    const w = wired();
    w.off();
    w.router.set({ location: { pathname: '/library', search: '' } });
    w.auth.set({ status: 'signedOut' });
    w.auth.set({ status: 'signedIn' });
    expect(w.names()).toEqual(['app_open', 'page_view']);
  });

  it('shares one tracker with direct calls so a route is not reported twice', () => {
    const events: string[] = [];
    const pageView = pageViewTracker((name) => events.push(name), origin);
    const router = routerAt({ pathname: '/', search: '' });
    wireAnalytics({ router, auth: store({ status: 'loading' }), player: store<PlayerView>({ status: 'idle', track: null, source: null }), origin, track: (n) => events.push(n), pageView });
    pageView({ pathname: '/', search: '' });
    expect(events).toEqual(['app_open', 'page_view']);
  });
});

describe('the player’s own store as the wiring reads it', () => {
  it('records play_start with the current queue entry and the queue’s source', () => {
    const events: Event[] = [];
    const queue = createQueue([{ id: 11 }, { id: 12 }] as never[], 1, { type: 'album', id: '5' }, null);
    const player = store<{ status: string; queue: PlayQueue | null }>({ status: 'idle', queue: null });
    wireAnalytics({
      router: routerAt({ pathname: '/', search: '' }),
      auth: store({ status: 'loading' }),
      player: playerViewSource(player),
      origin,
      track: (name, params) => events.push([name, params]),
    });
    player.set({ status: 'playing', queue });
    player.set({ status: 'playing', queue: { ...queue, index: 0 } });
    expect(events.filter((e) => e[0] === 'play_start')).toEqual([
      ['play_start', { track_id: '12', source_type: 'album' }],
      ['play_start', { track_id: '11', source_type: 'album' }],
    ]);
  });
});
