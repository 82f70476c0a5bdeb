import { describe, expect, it, vi } from 'vitest';
import { createStatsReporter, isSafeStatsPath, pickStatsUrl, playbackSource, statsUrlForAccount } from './play-stats';
import type { QueueSource } from './queue';

const ORIGIN = 'https://www.service.test';
const ctx = { source: 'playlist', mode: 'normal' as const };
const a = { id: 'a', stats_url: '/external/visitpost/a' };

describe('counting seconds', () => {
  function reporter() {
    const send = vi.fn(async (_url: string, _record: unknown) => undefined);
    return { r: createStatsReporter(send), send, sent: () => send.mock.calls.map((c) => c[1]) };
  }
  const feed = (r: ReturnType<typeof createStatsReporter>, from: number, to: number, track = a) => {
    for (let s = from; s <= to; s += 0.25) r.onTime(s, track, ctx);
  };

  it('sends every 60 counted seconds from the start', () => {
    const { r, sent } = reporter();
    feed(r, 0, 120);
    expect(sent()).toEqual([
      expect.objectContaining({ playback_position: 60, playback_duration: 60, completed: false, speed: 1 }),
      expect.objectContaining({ playback_position: 120, playback_duration: 60 }),
    ]);
  });

  it('counts nothing for a jump and resumes at the next natural second', async () => {
    const { r, sent } = reporter();
    feed(r, 0, 10);
    feed(r, 50, 55);
    await r.flush(true);
    expect(sent()).toEqual([expect.objectContaining({ playback_position: 55, playback_duration: 15, completed: true })]);
  });

  it('sends nothing for a track left at 0 s or without an address, and starts over for another track', async () => {
    const { r, sent } = reporter();
    r.onTime(0, a, ctx);
    await r.flush(true);
    feed(r, 0, 20, { id: 'n', stats_url: null } as never);
    await r.flush(true);
    feed(r, 0, 5);
    feed(r, 6, 9, { id: 'b', stats_url: '/external/visitpost/b' });
    await r.flush(false);
    expect(sent()).toEqual([expect.objectContaining({ playback_position: 9, playback_duration: 3 })]);
  });

  it('settles a flush when the post fails', async () => {
    const send = vi.fn(async () => {
      throw new Error('refused');
    });
    const r = createStatsReporter(send);
    r.onTime(0, a, ctx);
    r.onTime(1, a, ctx);
    await expect(r.flush(true)).resolves.toBeUndefined();
    expect(send).toHaveBeenCalledTimes(1);
  });
});

describe('which addresses are requested', () => {
  it.each([
    ['a plain statistics path', '/external/visitpost/abc/uid/7', true],
    ['a dot segment', '/external/visitpost/../api/v1/logout', false],
    ['an encoded dot, upper case', '/external/visitpost/%2E%2E/x', false],
    ['a query mark', '/external/visitpost/a?x=1', false],
    ['a fragment mark', '/external/visitpost/a#x', false],
    ['a backslash', '/external/visitpost/a\\..\\b', false],
    ['a doubled slash', '/external/visitpost//evil.test/a', false],
    ['another site path', '/api/v1/logout', false],
    ['a full address on another host', 'https://evil.test/external/visitpost/a', false],
    ['a host-relative address', '//evil.test/external/visitpost/a', false],
    ['not a text', 42, false],
  ])('%s', (_name, url, expected) => {
    expect(isSafeStatsPath(url, ORIGIN)).toBe(expected);
  });

  it.each([
    ['no uid segment', '/external/visitpost/a', '7', true],
    ['the account’s uid', '/external/visitpost/uid/7/x', '7', true],
    ['another account’s uid', '/external/visitpost/uid/8/x', '7', false],
    ['uid "0"', '/external/visitpost/uid/0/x', '7', false],
    ['a uid while no one is signed in', '/external/visitpost/uid/8/x', null, true],
    ['the first uid segment counts', '/external/visitpost/uid/7/uid/8', '7', true],
  ])('account rule: %s', (_name, url, account, expected) => {
    expect(statsUrlForAccount(url, account)).toBe(expected);
  });

  it.each([
    ['keeps an old address with a playlist', '/external/visitpost/plid/12/uid/7', '/external/visitpost/new', '/external/visitpost/plid/12/uid/7'],
    ['takes the fresh one over a generic old one', '/external/visitpost/plid/0/exp/none/alg/none', '/external/visitpost/new', '/external/visitpost/new'],
    ['keeps an old one with an expiry', '/external/visitpost/exp/99', '/external/visitpost/new', '/external/visitpost/exp/99'],
    ['keeps the old one when the fresh one is another account’s', '/external/visitpost/old', '/external/visitpost/uid/8', '/external/visitpost/old'],
    ['drops both when neither is usable', '/external/visitpost/uid/0', '', undefined],
  ])('refreshed record: %s', (_name, old, fresh, expected) => {
    expect(pickStatsUrl(old, fresh, '7')).toBe(expected);
  });
});

describe('source names', () => {
  it.each<[QueueSource | null, boolean, string]>([
    [{ type: 'home', id: 'featured-track' }, false, 'featured_tracks'],
    [{ type: 'home', id: 'recommended-tracks' }, false, 'recommended_tracks'],
    [{ type: 'home', id: 'toString' }, false, 'unknown'],
    [{ type: 'playlist', id: '1', list: 'curated' }, false, 'curated_playlists'],
    [{ type: 'playlist', id: '1' }, false, 'playlist'],
    [{ type: 'library', id: 'search' }, false, 'search'],
    [{ type: 'library', id: 'liked' }, false, 'favorites'],
    [{ type: 'track', id: '1', list: 'album' }, false, 'track_album_list'],
    [{ type: 'artist', id: '1' }, false, 'artist'],
    [{ type: 'queue', id: null }, false, 'unknown'],
    [null, false, 'unknown'],
    [{ type: 'playlist', id: '1' }, true, 'track_similar_list'],
  ])('%j (similar %s) → %s', (source, similar, expected) => {
    expect(playbackSource(source, similar)).toBe(expected);
  });
});
