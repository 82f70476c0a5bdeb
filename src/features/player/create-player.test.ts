import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, NetworkError } from '../../platform/errors';
import { offlineText } from '../../platform/text';
import { BACKOFF_MS, DEFAULT_FAILURE_TEXT, SKIP_TEXT } from './player-utils';
import { freshUrl, playerHarness, settle, track, type PlayerHarness } from './testing/player-harness';

const A = track('a');
const B = track('b');
const C = track('c');
const source = { type: 'playlist', id: 'p1' } as const;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** Starts the tracks and lets the first one reach "playing". */
async function playing(h: PlayerHarness, tracks = [A, B, C], index = 0) {
  h.ops().playTracks(tracks, index, source);
  await settle();
  h.engine.emit('playing');
  h.engine.at(0);
  await settle();
}

describe('starting and moving through a queue', () => {
  it('plays the queued address at once and, once it sounds, merges the fresh record and records the play in history once', async () => {
    const h = playerHarness();
    h.ops().playTracks([A, B], 0, source);
    expect(h.status()).toBe('loading');
    expect(h.engine.loads).toEqual([{ url: A.url, start: 0 }]);
    expect(h.engine.plays).toBe(1);
    await settle();
    // Nothing competes with the media request until the element has started.
    expect(h.api.track).not.toHaveBeenCalled();
    expect(h.api.similarTracks).not.toHaveBeenCalled();

    h.engine.emit('playing');
    h.engine.emit('playing');
    await settle();
    expect(h.status()).toBe('playing');
    expect(h.api.track.mock.calls).toEqual([['a']]);
    expect(h.current()?.url).toBe(freshUrl('a'));
    expect(h.api.addToHistory.mock.calls).toEqual([['a']]);
  });

  it('asks for the fresh record after a second when the element has not started by then', async () => {
    const h = playerHarness();
    h.ops().playTracks([A, B], 0, source);
    await vi.advanceTimersByTimeAsync(999);
    expect(h.api.track).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.api.track).toHaveBeenCalledWith('a');
  });

  it('starts the chosen track first when shuffle is on', async () => {
    const h = playerHarness();
    h.ops().toggleShuffle();
    h.ops().playTracks([A, B, C], 1, source);
    const q = h.ops().queue!;
    expect(q.shuffle).toBe(true);
    expect(q.order[0]).toBe(1);
    expect(h.current()?.id).toBe('b');
    await settle();
    expect(h.savesOf('shuffle')).toEqual(['true']);
  });

  it.each([
    ['restarts the track past 3 s', 3.2, 'b', true],
    ['goes back a track at 2.5 s', 2.5, 'a', false],
  ])('previous %s', async (_name, at, expected, restarted) => {
    const h = playerHarness();
    await playing(h, [A, B, C], 1);
    h.engine.at(at);
    const loads = h.engine.loads.length;
    h.ops().previous();
    expect(h.current()?.id).toBe(expected);
    expect(h.engine.loads.length > loads).toBe(!restarted);
    if (restarted) expect(h.playhead().position).toBe(0);
  });

  it('next on the last track does nothing with repeat off and wraps with repeat "track"', async () => {
    const h = playerHarness();
    await playing(h, [A, B], 1);
    const loads = h.engine.loads.length;
    h.ops().next();
    expect(h.current()?.id).toBe('b');
    expect(h.engine.loads.length).toBe(loads);

    h.ops().cycleRepeat();
    h.ops().cycleRepeat();
    expect(h.ops().queue?.repeat).toBe('track');
    h.ops().next();
    expect(h.current()?.id).toBe('a');
  });

  it('replays a track ending on repeat "track" without a new load or history record', async () => {
    const h = playerHarness();
    await playing(h, [A, B]);
    h.ops().cycleRepeat();
    h.ops().cycleRepeat();
    h.engine.playTo(5);
    const loads = h.engine.loads.length;
    h.engine.emit('ended');
    h.engine.emit('playing');
    expect(h.engine.loads.length).toBe(loads);
    expect(h.engine.pos).toBe(0);
    expect(h.api.addToHistory).toHaveBeenCalledTimes(1);
  });

  it('stops on the last track at the end of the queue, keeping the queue', async () => {
    const h = playerHarness();
    await playing(h, [A, B], 1);
    h.engine.at(150);
    h.engine.emit('ended');
    expect(h.status()).toBe('paused');
    expect(h.current()?.id).toBe('b');
    expect(h.playhead().position).toBe(0);
    // Playing again resumes the loaded element instead of loading anew.
    const loads = h.engine.loads.length;
    h.ops().toggle();
    expect(h.engine.loads.length).toBe(loads);
  });

  it('adds only the tracks not yet queued and empties the player when the only entry goes', async () => {
    const h = playerHarness();
    await playing(h, [A]);
    expect(h.ops().addToQueue([B, A, C])).toBe(2);
    h.ops().removeTrack('b');
    h.ops().removeTrack('c');
    h.ops().removeAt(0);
    expect(h.ops().queue).toBeNull();
    expect(h.status()).toBe('idle');
    await settle();
    expect(h.savesOf('player').at(-1)).toBe('null');
  });

  it('removing the current track while paused moves on without starting it', async () => {
    const h = playerHarness();
    await playing(h, [A, track('b', { duration: 99 })]);
    h.ops().pause();
    const loads = h.engine.loads.length;
    h.ops().removeAt(0);
    expect(h.current()?.id).toBe('b');
    expect(h.status()).toBe('paused');
    expect(h.playhead()).toEqual({ position: 0, duration: 99 });
    expect(h.engine.loads.length).toBe(loads);
  });

  it('returns to the volume before muting, or to 1 when none above 0 is known', async () => {
    const h = playerHarness({ states: { volume: JSON.stringify({ volume: 0, lastVolume: 0 }) } });
    h.ops().setVolume(0.6);
    h.ops().toggleMute();
    expect(h.engine.volume).toBe(0);
    h.ops().toggleMute();
    expect(h.ops().volume).toBe(0.6);

    const restored = playerHarness({ states: { volume: JSON.stringify({ volume: 0, lastVolume: 0 }) } });
    await restored.ops().restore();
    restored.ops().toggleMute();
    expect(restored.ops().volume).toBe(1);
  });

  it('writes the volume once, 500 ms after the last change', async () => {
    const h = playerHarness();
    for (const v of [0.2, 0.4, 0.7]) {
      h.ops().setVolume(v);
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(h.savesOf('volume')).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(h.savesOf('volume')).toEqual([JSON.stringify({ volume: 0.7, lastVolume: 0.7 })]);
  });
});

describe('the address of a track', () => {
  it.each([
    { name: 'a downloaded track plays its local copy even online', offline: true, url: A.url, expected: 'http://trx.localhost/track/a', waits: false },
    { name: 'another track plays the address held in the queue', offline: false, url: A.url, expected: A.url, waits: false },
    { name: 'a track without an address waits for the fresh record', offline: false, url: null, expected: freshUrl('a'), waits: true },
  ])('$name', async ({ offline, url, expected, waits }) => {
    const h = playerHarness({ offline: offline ? ['a'] : [] });
    h.ops().playTracks([track('a', { url })], 0, source);
    expect(h.engine.loads.length).toBe(waits ? 0 : 1);
    await settle();
    expect(h.engine.loads).toEqual([{ url: expected, start: 0 }]);
  });

  it('replaces a local copy that fails while online by the stream of a freshly fetched record', async () => {
    const h = playerHarness({ offline: ['a'] });
    await playing(h);
    h.engine.at(30);
    h.engine.emit('error');
    await settle();
    expect(h.api.track).toHaveBeenCalledTimes(2);
    expect(h.engine.lastUrl).toBe(freshUrl('a'));
    expect(h.engine.loads.at(-1)?.start).toBe(30);
  });

  it('silences the previous track while the next one waits for its address', async () => {
    const h = playerHarness();
    h.api.track.mockImplementation(() => new Promise(() => undefined));
    await playing(h, [A, track('b', { url: null }), C]);
    const pauses = h.engine.pauses;
    h.ops().next();
    expect(h.engine.pauses).toBe(pauses + 1);
    expect(h.status()).toBe('loading');
  });

  it('ignores the late record of a track the user has left', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const h = playerHarness();
    h.api.track.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    h.ops().playTracks([track('a', { url: null }), B], 0, source);
    await settle();
    h.ops().next();
    await settle();
    answer({ id: 'a', url: freshUrl('a'), title: 'late' });
    await settle();
    expect(h.engine.loads.map((l) => l.url)).toEqual([B.url]);
    expect(h.ops().queue?.items[0]?.title).toBe('A');
  });
});

describe('recovering from failures', () => {
  it('retries an element error once from the stream, then backs off while the network is down', async () => {
    const h = playerHarness();
    await playing(h);
    h.engine.emit('error');
    await settle();
    expect(h.api.track).toHaveBeenCalledTimes(2);
    h.engine.emit('error');
    expect(h.status()).toBe('reconnecting');
    await vi.advanceTimersByTimeAsync(BACKOFF_MS[0]!);
    expect(h.status()).toBe('loading');
  });

  it('spaces the retries 2, 4, 8, 16, 30 and 30 s apart and then gives up with the offline text', async () => {
    const h = playerHarness();
    const times: number[] = [];
    h.api.track.mockImplementation(async () => {
      times.push(Date.now());
      throw new NetworkError();
    });
    h.setOnline(false);
    h.ops().playTracks([track('a', { url: null }), B], 0, source);
    await vi.advanceTimersByTimeAsync(120_000);
    const gaps = times.slice(1).map((t, i) => t - times[i]!);
    expect(gaps).toEqual([...BACKOFF_MS]);
    expect(h.status()).toBe('paused');
    expect(h.errors).toEqual([offlineText]);
  });

  it('starts the back-off series over after ten seconds of good playback', async () => {
    const h = playerHarness();
    await playing(h);
    h.engine.at(20);
    h.engine.emit('error');
    await settle();
    h.engine.emit('error');
    await vi.advanceTimersByTimeAsync(BACKOFF_MS[0]!);
    await settle();
    h.engine.emit('playing');
    h.engine.playTo(31);
    // Recovered: the next error gets its immediate retry again instead of the next delay.
    const calls = h.api.track.mock.calls.length;
    h.engine.emit('error');
    await settle();
    expect(h.api.track.mock.calls.length).toBe(calls + 1);
    expect(h.status()).toBe('loading');
  });

  it('answers a stall with one retry from the stream after 8 s, then with the back-off', async () => {
    const h = playerHarness();
    await playing(h);
    h.engine.at(40);
    h.engine.emit('waiting');
    await vi.advanceTimersByTimeAsync(7999);
    expect(h.engine.loads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(h.engine.loads.at(-1)).toEqual({ url: freshUrl('a'), start: 40 });

    h.engine.emit('playing');
    h.engine.emit('waiting');
    await vi.advanceTimersByTimeAsync(8000);
    expect(h.status()).toBe('reconnecting');
  });

  it('a stall that moves on by itself is no stall', async () => {
    const h = playerHarness();
    await playing(h);
    h.engine.at(40);
    h.engine.emit('waiting');
    await vi.advanceTimersByTimeAsync(5000);
    h.engine.at(41);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.engine.loads).toHaveLength(1);
    expect(h.status()).toBe('playing');
  });

  it('offline, a stream that stalls reconnects at once and retries as soon as the network is back', async () => {
    const h = playerHarness();
    await playing(h);
    h.setOnline(false);
    h.engine.emit('waiting');
    expect(h.status()).toBe('reconnecting');
    h.setOnline(true);
    await settle();
    expect(h.status()).toBe('loading');
    expect(h.engine.lastUrl).toBe(freshUrl('a'));
  });

  it.each([
    ['online, it falls back to the stream', true, freshUrl('a')],
    ['offline, the track is skipped', false, 'http://trx.localhost/track/b'],
  ])('reloads a stalling local copy twice at most; %s', async (_name, online, after) => {
    const h = playerHarness({ offline: ['a', 'b'] });
    await playing(h);
    h.setOnline(online);
    for (let i = 0; i < 2; i++) {
      h.engine.emit('playing');
      h.engine.emit('waiting');
      await vi.advanceTimersByTimeAsync(8000);
      expect(h.engine.lastUrl).toBe('http://trx.localhost/track/a');
    }
    h.engine.emit('playing');
    h.engine.emit('waiting');
    await vi.advanceTimersByTimeAsync(8000);
    await settle();
    expect(h.engine.loads).toHaveLength(4);
    expect(h.engine.lastUrl).toBe(after);
  });

  it('a load that hangs for 20 s is retried from the stream, and a local one once before it is skipped', async () => {
    const h = playerHarness();
    h.ops().playTracks([A, B], 0, source);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.engine.lastUrl).toBe(freshUrl('a'));

    const local = playerHarness({ offline: ['a'] });
    local.ops().playTracks([A, B], 0, source);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(local.engine.loads.map((l) => l.url)).toEqual(['http://trx.localhost/track/a', 'http://trx.localhost/track/a']);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(local.current()?.id).toBe('b');
    expect(local.errors).toEqual([SKIP_TEXT]);
  });
});

describe('unplayable tracks', () => {
  const missing = new ApiError({ status: 404, body: { message: 'آهنگ پیدا نشد' } });

  it('skips two in a row with the skip text and stops at the third with its message', async () => {
    const h = playerHarness();
    h.api.track.mockRejectedValue(missing);
    const gone = ['a', 'b', 'c', 'd'].map((id) => track(id, { url: null }));
    h.ops().playTracks(gone, 0, source);
    await vi.advanceTimersByTimeAsync(100);
    expect(h.errors).toEqual([SKIP_TEXT, SKIP_TEXT, 'آهنگ پیدا نشد']);
    expect(h.current()?.id).toBe('c');
    expect(h.status()).toBe('paused');
    expect(h.engine.loads).toEqual([]);
  });

  it('counts afresh once a track has played', async () => {
    const h = playerHarness();
    h.api.track.mockImplementation(async (id: string) => {
      if (id === 'b') return { id, url: freshUrl(id) };
      throw missing;
    });
    const list = ['a', 'b', 'c', 'd', 'e'].map((id) => track(id, { url: null }));
    h.ops().playTracks(list, 0, source);
    await vi.advanceTimersByTimeAsync(10);
    expect(h.current()?.id).toBe('b');
    h.engine.emit('playing');
    h.engine.emit('ended');
    await vi.advanceTimersByTimeAsync(10);
    expect(h.errors).toEqual([SKIP_TEXT, SKIP_TEXT, SKIP_TEXT, 'آهنگ پیدا نشد']);
    expect(h.current()?.id).toBe('e');
  });

  it('stops instead of skipping back to the same track', async () => {
    const h = playerHarness();
    h.api.track.mockRejectedValue(missing);
    h.ops().playTracks([track('a', { url: null })], 0, source);
    h.ops().cycleRepeat();
    await settle();
    expect(h.errors).toEqual(['آهنگ پیدا نشد']);
  });

  it.each([
    { name: 'a refused request shows its own message', err: new ApiError({ status: 403 }), status: 'paused', text: 'به این بخش دسترسی ندارید' },
    { name: 'a server failure reconnects', err: new ApiError({ status: 503 }), status: 'reconnecting', text: undefined },
    { name: 'rate limiting reconnects', err: new ApiError({ status: 429 }), status: 'reconnecting', text: undefined },
    { name: 'a time-out reconnects', err: new NetworkError('timeout'), status: 'reconnecting', text: undefined },
    { name: 'a gone track is skipped', err: new ApiError({ status: 410 }), status: 'loading', text: SKIP_TEXT },
  ])('a failed record request: $name', async ({ err, status, text }) => {
    const h = playerHarness();
    h.api.track.mockRejectedValueOnce(err);
    h.ops().playTracks([track('a', { url: null }), B], 0, source);
    await settle();
    expect(h.status()).toBe(status);
    expect(h.errors[0]).toBe(text);
  });

  it('a paused load whose record fails just stays paused', async () => {
    const h = playerHarness();
    h.api.track.mockRejectedValueOnce(new NetworkError());
    h.ops().playTracks([track('a', { url: null }), B], 0, source);
    h.ops().pause();
    await settle();
    expect(h.status()).toBe('paused');
    expect(h.errors).toEqual([]);
  });
});

describe('saving and restoring', () => {
  it('saves the queue 500 ms after it changes, after 10 s of drift and when the element pauses', async () => {
    const h = playerHarness();
    await playing(h);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.savesOf('player')).toHaveLength(1);
    h.engine.playTo(9);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.savesOf('player')).toHaveLength(1);
    h.engine.playTo(10);
    await vi.advanceTimersByTimeAsync(500);
    expect(JSON.parse(h.savesOf('player')[1]!).positionSec).toBe(10);
    h.engine.emit('paused');
    await vi.advanceTimersByTimeAsync(500);
    expect(h.savesOf('player')).toHaveLength(3);
    expect(h.status()).toBe('paused');
  });

  it('restores paused at the saved position; the first toggle loads there and records history', async () => {
    const saved = playerHarness();
    await playing(saved, [A, B], 1);
    saved.engine.at(42);
    await saved.player.persistNow();

    const h = playerHarness({ states: { player: saved.states.get('player')!, shuffle: 'false' } });
    await h.ops().restore();
    expect(h.status()).toBe('paused');
    expect(h.current()?.id).toBe('b');
    expect(h.playhead()).toEqual({ position: 42, duration: 200 });
    expect(h.engine.loads).toEqual([]);
    h.ops().toggle();
    await settle();
    expect(h.engine.loads).toEqual([{ url: freshUrl('b'), start: 42 }]);
    h.engine.emit('playing');
    await settle();
    expect(h.api.addToHistory).toHaveBeenCalledWith('b');
  });

  it('starts empty, without a message, from a damaged player state and still restores the others', async () => {
    const h = playerHarness({ states: { player: '{"queue": {"items": [{"id": "../x"}], "order": [0]', volume: '{"volume": 0.3}', shuffle: 'true' } });
    await h.ops().restore();
    expect(h.ops().queue).toBeNull();
    expect(h.status()).toBe('idle');
    expect(h.ops().volume).toBe(0.3);
    expect(h.ops().shuffle).toBe(true);
    expect(h.errors).toEqual([]);
  });

  it('keeps playback that started while the saved state was being read', async () => {
    const saved = playerHarness();
    await playing(saved, [A, B]);
    await saved.player.persistNow();
    const h = playerHarness({ states: { player: saved.states.get('player')! } });
    const restoring = h.ops().restore();
    h.ops().playTracks([C], 0, source);
    await restoring;
    expect(h.current()?.id).toBe('c');
    expect(h.status()).toBe('loading');
  });

  it('stop with clear and resetMode empties the player and writes both states', async () => {
    const h = playerHarness();
    h.ops().toggleShuffle();
    await playing(h);
    h.ops().stop({ clear: true, resetMode: true });
    expect(h.ops()).toMatchObject({ queue: null, status: 'idle', shuffle: false });
    expect(h.playhead()).toEqual({ position: 0, duration: 0 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.savesOf('shuffle').at(-1)).toBe('false');
    expect(h.savesOf('player')).toEqual(['null']);
  });
});

describe('play statistics through the player', () => {
  const counted = track('a', { stats_url: '/external/visitpost/a/uid/7' });

  it('posts after 60 counted seconds and on leaving the track', async () => {
    const h = playerHarness();
    h.api.track.mockImplementation(async (id: string) => ({ id, url: freshUrl(id) }));
    await playing(h, [counted, B]);
    h.engine.playTo(60);
    h.engine.playTo(75);
    h.ops().next();
    await settle();
    expect(h.api.postStats.mock.calls).toEqual([
      ['/external/visitpost/a/uid/7', { playback_position: 60, playback_duration: 60, playback_source: 'playlist', playback_mode: 'normal', speed: 1, completed: false }],
      ['/external/visitpost/a/uid/7', { playback_position: 75, playback_duration: 15, playback_source: 'playlist', playback_mode: 'normal', speed: 1, completed: true }],
    ]);
  });

  it('counts only natural seconds of playing, and nothing after a flush for signing out', async () => {
    const h = playerHarness();
    await playing(h, [counted, B]);
    h.engine.playTo(10);
    h.ops().pause();
    h.engine.emit('paused');
    h.ops().seek(50);
    h.engine.emit('time');
    h.ops().toggle();
    h.engine.emit('playing');
    h.engine.playTo(55);
    await h.player.flushPlayStatistics();
    h.engine.playTo(70);
    h.ops().stop({ clear: true });
    await settle();
    expect(h.api.postStats.mock.calls.map((c) => c[1])).toEqual([expect.objectContaining({ playback_position: 55, playback_duration: 14, completed: false })]);
  });

  it('never posts an address issued for another account or outside the statistics path', async () => {
    const h = playerHarness({ account: '7' });
    h.api.track.mockImplementation(async (id: string) => ({ id, url: freshUrl(id) }));
    const others = [
      track('a', { stats_url: '/external/visitpost/a/uid/8' }),
      track('b', { stats_url: 'https://elsewhere.test/external/visitpost/b' }),
      track('c', { stats_url: '/external/visitpost/../api/v1/logout' }),
      track('d'),
    ];
    await playing(h, others);
    for (let i = 0; i < 3; i++) {
      h.engine.playTo(h.engine.pos + 5);
      h.ops().next();
      h.engine.emit('playing');
    }
    await settle();
    expect(h.api.postStats).not.toHaveBeenCalled();
  });

  it('keeps a specific address over the refreshed one, and drops an address of another account', async () => {
    const h = playerHarness({ account: '7' });
    h.api.track.mockImplementation(async (id: string) =>
      id === 'a' ? { id, url: freshUrl(id), stats_url: '/external/visitpost/fresh/uid/7' } : { id, url: freshUrl(id), stats_url: '/external/visitpost/fresh/uid/9' },
    );
    await playing(h, [track('a', { stats_url: '/external/visitpost/x/plid/12/uid/7' }), track('b', { stats_url: '/external/visitpost/b/uid/7' })]);
    expect(h.current()?.stats_url).toBe('/external/visitpost/x/plid/12/uid/7');
    h.ops().next();
    await settle();
    expect(h.current()?.stats_url).toBe('/external/visitpost/b/uid/7');
  });
});
