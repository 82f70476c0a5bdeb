// Test doubles for the player: an audio engine whose events the test fires, a scripted API
// port, state files in memory, and a builder that wires them into a fresh player.
import { vi } from 'vitest';
import type { AudioEngine, AudioEngineEvent } from '../audio-player/types';
import { createPlayer, type PlayerDeps } from '../create-player';
import { isSafeStatsPath } from '../play-stats';
import type { PlayerApi } from '../player-api';
import { localTrackUrl } from '../player-utils';
import { currentTrack, type QueueTrack } from '../queue';

export const ORIGIN = 'https://www.service.test';

/** Events are fired by the test, never by the engine itself, so each step is explicit. */
export class FakeEngine implements AudioEngine {
  src: string | null = null;
  loads: Array<{ url: string; start: number }> = [];
  plays = 0;
  pauses = 0;
  volume = 1;
  pos = 0;
  dur = 0;
  readonly #listeners = new Map<AudioEngineEvent, Set<() => void>>();

  load(url: string, start = 0): void {
    this.src = url;
    this.pos = start;
    this.loads.push({ url, start });
  }
  play(): void {
    this.plays += 1;
  }
  pause(): void {
    this.pauses += 1;
  }
  seek(seconds: number): void {
    this.pos = seconds;
  }
  setVolume(volume: number): void {
    this.volume = volume;
  }
  position(): number {
    return this.pos;
  }
  duration(): number {
    return this.dur;
  }
  on(event: AudioEngineEvent, handler: () => void): () => void {
    const set = this.#listeners.get(event) ?? new Set();
    set.add(handler);
    this.#listeners.set(event, set);
    return () => set.delete(handler);
  }
  emit(event: AudioEngineEvent): void {
    for (const h of [...(this.#listeners.get(event) ?? [])]) h();
  }
  /** The position moves to `seconds` and the element says so. */
  at(seconds: number): void {
    this.pos = seconds;
    this.emit('time');
  }
  /** Natural playback from the current position to `to`, one time event per second. */
  playTo(to: number): void {
    for (let s = Math.floor(this.pos) + 1; s <= to; s++) this.at(s);
  }
  get lastUrl(): string | undefined {
    return this.loads[this.loads.length - 1]?.url;
  }
}

export function track(id: string, extra: Partial<QueueTrack> & Record<string, unknown> = {}): QueueTrack {
  return { id, title: id.toUpperCase(), duration: 200, url: `https://media.test/${id}.mp3`, ...extra };
}

export const freshUrl = (id: string) => `https://media.test/${id}.mp3?fresh`;

export interface HarnessOptions {
  /** Ids with a completed offline copy. */
  offline?: string[];
  account?: string | null;
  states?: Record<string, string>;
  api?: Partial<PlayerApi>;
}

export function playerHarness(options: HarnessOptions = {}) {
  const engine = new FakeEngine();
  const states = new Map(Object.entries(options.states ?? {}));
  const saves: Array<{ name: string; json: string }> = [];
  const errors: string[] = [];
  const offline = new Set(options.offline ?? []);
  let online = true;
  const onlineListeners = new Set<() => void>();
  let account = options.account === undefined ? '7' : options.account;

  const api = {
    track: vi.fn(async (id: string): Promise<unknown> => ({ id, type: 'track', url: freshUrl(id), duration: 200 })),
    addToHistory: vi.fn(async (_id: string) => undefined),
    similarTracks: vi.fn(async (_id: string, _page: number) => ({ data: [] as unknown[], page: 1, has_next_page: false })),
    page: vi.fn(async (_path: string, _query: Record<string, unknown>) => ({ data: [] as unknown[], page: 1, has_next_page: false })),
    postStats: vi.fn(async (_url: string, _record: unknown) => undefined),
  };
  Object.assign(api, options.api ?? {});

  const deps: PlayerDeps = {
    engine,
    api: api as unknown as PlayerApi,
    state: {
      load: async (name) => states.get(name) ?? null,
      save: async (name, json) => {
        saves.push({ name, json });
        states.set(name, json);
        return null;
      },
    },
    online: () => online,
    onOnline: (listener) => {
      onlineListeners.add(listener);
      return () => onlineListeners.delete(listener);
    },
    localUrl: (id) => (offline.has(id) ? localTrackUrl(id) : null),
    account: () => account,
    onError: (text) => errors.push(text),
    isSafeStatsPath: (url) => isSafeStatsPath(url, ORIGIN),
  };
  const player = createPlayer(deps);
  const ops = () => player.usePlayer.getState();

  return {
    player,
    engine,
    api,
    states,
    saves,
    errors,
    offline,
    ops,
    status: () => ops().status,
    current: () => {
      const q = ops().queue;
      return q ? currentTrack(q) : null;
    },
    playhead: () => player.usePlayhead.getState(),
    setOnline(value: boolean) {
      online = value;
      if (value) for (const l of [...onlineListeners]) l();
    },
    setAccount(value: string | null) {
      account = value;
    },
    savesOf: (name: string) => saves.filter((s) => s.name === name).map((s) => s.json),
  };
}

export type PlayerHarness = ReturnType<typeof playerHarness>;

/** Lets pending promise callbacks run (with fake timers installed). */
export const settle = () => vi.advanceTimersByTimeAsync(0);
