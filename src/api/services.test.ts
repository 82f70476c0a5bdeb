import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../platform/errors';
import { accountIdFromToken } from './account-id';
import { affectsLibraryLists, emitAppEvent, onAppEvent, type AppEvent } from './app-events';
import { connectivity, watchConnectivity } from './connectivity';
import { paginateAll, type Paged } from './paginate';
import { tokenWith } from './testing/scripted-fetch';

describe('accountIdFromToken', () => {
  it.each<[string, unknown, string | null]>([
    ['a number claim', tokenWith({ user_id: 42 }), '42'],
    ['a text claim, trimmed', tokenWith({ user_id: ' u-7 ' }), 'u-7'],
    ['a payload with Persian text', tokenWith({ user_id: 5, name: 'نیکا' }), '5'],
    ['unpadded base64url with "-" and "_"', `h.${btoa(JSON.stringify({ user_id: 9, p: '?>?' })).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_')}.s`, '9'],
    ['a blank claim', tokenWith({ user_id: '  ' }), null],
    ['no claim', tokenWith({ sub: 1 }), null],
    ['a claim that is not finite', tokenWith({ user_id: null }), null],
    ['a claim that is an object', tokenWith({ user_id: { id: 1 } }), null],
    ['a payload that is not an object', tokenWith(5), null],
    ['a payload that is not JSON', `h.${btoa('not json')}.s`, null],
    ['a payload that is not base64', 'h.@@@.s', null],
    ['a payload that is not UTF-8', `h.${btoa('\xff\xfe')}.s`, null],
    ['no second part', 'opaque-token', null],
    ['no token', null, null],
  ])('%s', (_name, token, expected) => {
    expect(accountIdFromToken(token)).toBe(expected);
  });
});

describe('paginateAll', () => {
  const pages = (list: Array<Paged<unknown>>) => vi.fn(async (page: number) => list[page - 1]!);

  it('gathers every page in order until one has no next page', async () => {
    const fetch = pages([
      { data: [{ id: 1 }, { id: 2 }], has_next_page: true },
      { data: [], has_next_page: true },
      { data: [{ id: 3 }] },
    ]);
    expect(await paginateAll(fetch)).toEqual([{ id: 1 }, { id: 2 }, { id: 3 }]);
    expect(fetch.mock.calls.map(([p]) => p)).toEqual([1, 2, 3]);
  });

  it('stops at the page limit even while the service says there is more', async () => {
    const fetch = vi.fn(async (page: number) => ({ data: [{ id: page }], has_next_page: true }));
    expect(await paginateAll(fetch)).toHaveLength(50);
    expect(await paginateAll(fetch, 20)).toHaveLength(20);
  });

  it('fails when a page repeats the previous non-empty one, across an empty page', async () => {
    const fetch = pages([
      { data: [{ id: 1 }, 'x'], has_next_page: true },
      { data: [], has_next_page: true },
      { data: [{ id: 1 }, 'x'], has_next_page: true },
    ]);
    const err = (await paginateAll(fetch).catch((e: unknown) => e)) as ApiError;
    expect(err).toBeInstanceOf(ApiError);
    expect([err.status, err.body, err.message]).toEqual([200, null, 'مشکلی پیش آمد؛ دوباره تلاش کنید']);
  });
});

describe('the app event bus', () => {
  it('calls the listeners of the moment in order; one may leave while being called', () => {
    const heard: string[] = [];
    const offA = onAppEvent(() => {
      heard.push('a');
      offA();
    });
    const offB = onAppEvent((e) => heard.push(`b:${e.kind}`));
    emitAppEvent({ kind: 'playlist-created' });
    emitAppEvent({ kind: 'follow', id: 3 });
    offB();
    emitAppEvent({ kind: 'playlist-created' });
    expect(heard).toEqual(['a', 'b:playlist-created', 'b:follow']);
  });

  it('keeps calling the others when a listener throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const heard: string[] = [];
    const off = [
      onAppEvent(() => {
        throw new Error('broken');
      }),
      onAppEvent(() => heard.push('second')),
    ];
    emitAppEvent({ kind: 'playlist-created' });
    off.forEach((f) => f());
    expect(heard).toEqual(['second']);
    vi.restoreAllMocks();
  });

  it.each<[AppEvent, boolean]>([
    [{ kind: 'playlist-created' }, true],
    [{ kind: 'playlist-deleted', id: 'p' }, true],
    [{ kind: 'playlist-private', id: 'p' }, false],
    [{ kind: 'like', type: 'track', id: 1 }, false],
    [{ kind: 'synced', cause: { kind: 'like', type: 'playlist', id: 'p' } }, true],
    [{ kind: 'synced', cause: { kind: 'track-removed', playlistId: 'p', trackId: 1 } }, false],
    [{ kind: 'synced', cause: { kind: 'user-unavailable', id: 2 } }, false],
  ])('affectsLibraryLists(%j) is %s', (event, expected) => {
    expect(affectsLibraryLists(event)).toBe(expected);
  });
});

describe('the connectivity watcher', () => {
  afterEach(() => connectivity.setOnline(true));

  function watch() {
    const target = new EventTarget();
    const told: boolean[] = [];
    let toasts = 0;
    const remove = watchConnectivity({
      target,
      tellDownloader: async (online) => {
        told.push(online);
        throw 'offline-unavailable';
      },
      notifyOffline: () => (toasts += 1),
    });
    return { target, told, toasts: () => toasts, remove };
  }

  it('passes each change on, shows the offline toast once per change, and stops when removed', async () => {
    const w = watch();
    w.target.dispatchEvent(new Event('offline'));
    w.target.dispatchEvent(new Event('offline'));
    connectivity.setOnline(false);
    w.target.dispatchEvent(new Event('online'));
    await Promise.resolve();
    expect([w.told, w.toasts()]).toEqual([[false, true], 1]);
    w.remove();
    w.target.dispatchEvent(new Event('offline'));
    expect(connectivity.online()).toBe(true);
    expect(w.told).toEqual([false, true]);
  });

  it('tells the downloader at once when the page starts offline', async () => {
    connectivity.setOnline(false);
    const w = watch();
    await Promise.resolve();
    expect([w.told, w.toasts()]).toEqual([[false], 0]);
    w.remove();
  });
});
