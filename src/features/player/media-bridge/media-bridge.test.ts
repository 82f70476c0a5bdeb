import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MediaAction, MediaState } from '../../../platform/native';
import type { PlayerStatus } from '../queue';
import { fakePlayer, track, type FakePlayer } from '../port/testing';
import { bridgeMediaControls, IDLE_MEDIA_STATE, mediaStateOf } from './media-bridge';

let player: FakePlayer;
let sent: MediaState[];
let control: ((action: MediaAction) => void) | undefined;
let keys: boolean;
let remove: () => void;

function install() {
  remove = bridgeMediaControls({
    player,
    update: (s) => void sent.push(s),
    onControl: async (handler) => {
      control = handler;
      return () => (control = undefined);
    },
    enabled: () => keys,
    now: () => Date.now(),
  });
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  player = fakePlayer();
  sent = [];
  keys = true;
  control = undefined;
});
afterEach(() => {
  remove?.();
  vi.useRealTimers();
});

describe('media state', () => {
  it('reads the track, falls back to its duration, and counts loading as playing', () => {
    const t = track('1', { title: 'Song', artists: [{ id: 'a', name: 'X' }, { id: 'b', name: 'Y' }], image: 'https://c/1.jpg', duration: 180 });
    expect(mediaStateOf({ track: t, status: 'loading', position: 3, duration: 0 })).toEqual({
      title: 'Song',
      artist: 'X، Y',
      cover_url: 'https://c/1.jpg',
      duration_sec: 180,
      position_sec: 3,
      playing: true,
    });
    expect(mediaStateOf({ track: t, status: 'paused', position: 0, duration: 181.5 })).toMatchObject({ duration_sec: 181.5, playing: false });
    expect(mediaStateOf({ track: null, status: 'idle', position: 0, duration: 0 })).toBeNull();
  });
});

describe('when the bridge sends', () => {
  // Each step: advance the clock by ms, then apply the patch; `sends` is whether one goes out.
  type Step = [ms: number, patch: Partial<{ position: number; status: PlayerStatus }>, sends: boolean];
  it.each<[string, Step[]]>([
    [
      'position at most every 5 s while playing',
      [
        [1000, { position: 1 }, false],
        [3000, { position: 4 }, false],
        [999, { position: 4.99 }, false],
        [1, { position: 5 }, true],
        [250, { position: 5.25 }, false],
        [5000, { position: 10.25 }, true],
      ],
    ],
    [
      'a jump of more than 8 s at once, 8 s exactly not',
      [
        [250, { position: 8 }, false],
        [250, { position: 18.5 }, true],
        [250, { position: 10.5 }, false],
        [250, { position: 10.25 }, true],
      ],
    ],
    [
      'every status change at once',
      [
        [10, { status: 'playing' }, true],
        [10, { status: 'paused' }, true],
        [10, { status: 'reconnecting' }, true],
        [10, { status: 'playing' }, true],
      ],
    ],
    ['a paused player sends nothing more', [[60_000, { status: 'paused' }, true], [60_000, {}, false]]],
  ])('%s', (_name, steps) => {
    player.set({ track: track('1'), status: 'loading' });
    install();
    expect(sent).toHaveLength(1);
    for (const [i, [ms, patch, sends]] of steps.entries()) {
      vi.advanceTimersByTime(ms);
      const before = sent.length;
      player.set(patch);
      expect(sent.length - before, `step ${i}`).toBe(sends ? 1 : 0);
    }
  });

  it('sends a change of track at once with its own position and status', () => {
    install();
    player.set({ track: track('1'), status: 'playing', position: 0 });
    vi.advanceTimersByTime(100);
    player.set({ track: track('2'), position: 0, duration: 200 });
    expect(sent.map((s) => s.title)).toEqual(['t1', 't2']);
  });

  it('sends the idle record once when the queue clears, and nothing for a page that never had one', () => {
    install();
    player.set({ status: 'paused' });
    expect(sent).toEqual([]);
    player.set({ track: track('1'), status: 'playing' });
    player.set({ track: null, status: 'idle', position: 0 });
    player.set({ position: 0, duration: 0 });
    player.set({ status: 'paused' });
    expect(sent).toEqual([expect.objectContaining({ title: 't1' }), IDLE_MEDIA_STATE]);
  });

  it('stops sending and listening once removed', async () => {
    install();
    await Promise.resolve();
    remove();
    player.set({ track: track('1'), status: 'playing' });
    expect(sent).toEqual([]);
    expect(control).toBeUndefined();
  });
});

describe('control events', () => {
  it.each<[MediaAction, PlayerStatus, string[]]>([
    ['toggle', 'playing', ['pause']],
    ['toggle', 'reconnecting', ['pause']],
    ['toggle', 'paused', ['toggle']],
    ['play', 'paused', ['toggle']],
    ['play', 'reconnecting', ['toggle']],
    ['play', 'loading', []],
    ['play', 'playing', []],
    ['pause', 'reconnecting', ['pause']],
    ['pause', 'paused', []],
    ['next', 'idle', ['next']],
    ['previous', 'playing', ['previous']],
    [{ seek: 42.5 }, 'playing', ['seek 42.5']],
    [{ seek: 0 }, 'paused', ['seek 0']],
    // The native side writes a seek that is not finite as null: nowhere to go.
    [{ seek: null }, 'playing', []],
  ])('%j while %s runs %j', async (action, status, calls) => {
    player.set({ track: track('1'), status });
    install();
    await Promise.resolve();
    control!(action);
    expect(player.calls).toEqual(calls);
  });

  it('does nothing with media keys off, while the state is still sent', async () => {
    keys = false;
    player.set({ track: track('1'), status: 'playing' });
    install();
    await Promise.resolve();
    control!('toggle');
    control!({ seek: 10 });
    expect(player.calls).toEqual([]);
    expect(sent).toHaveLength(1);
    keys = true;
    control!('toggle');
    expect(player.calls).toEqual(['pause']);
  });
});
