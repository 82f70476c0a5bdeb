// A scripted player for tests of what drives the port: state set by hand, operations recorded.
import type { PlayerStatus, QueueTrack } from '../queue';
import type { PlayerPort, PlayerPortState } from './player-port';

export interface FakePlayer extends PlayerPort {
  calls: string[];
  set(patch: Partial<PlayerPortState>): void;
}

export function track(id: string, extra: Partial<QueueTrack> = {}): QueueTrack {
  return { id, title: `t${id}`, artists: [{ id: 'a', name: 'A' }], image: null, duration: 200, ...extra };
}

export function fakePlayer(initial: Partial<PlayerPortState> = {}, status: PlayerStatus = 'idle'): FakePlayer {
  let state: PlayerPortState = { track: null, status, position: 0, duration: 0, ...initial };
  const listeners = new Set<() => void>();
  const calls: string[] = [];
  const record = (name: string) => () => void calls.push(name);
  return {
    calls,
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(patch) {
      state = { ...state, ...patch };
      for (const l of [...listeners]) l();
    },
    pause: record('pause'),
    toggle: record('toggle'),
    next: record('next'),
    previous: record('previous'),
    seek: (seconds) => void calls.push(`seek ${seconds}`),
  };
}
