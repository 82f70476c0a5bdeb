// The narrow view of the player that the window lifecycle (close to tray, quit, tray and taskbar
// actions) and the media controls bridge drive. The engine registers itself once with
// `setPlayerPort`; until then (and in pages without an engine) the port reads as an idle
// player whose operations do nothing.
//
// Wiring the engine (the record `createPlayer` returns: `usePlayer`, `usePlayhead`,
// `persistNow`, `reportNow`) is one line where the page creates it:
//
//   setPlayerPort(playerPortFromStores(createPlayer(deps)));
import { currentTrack, type PlayerStatus, type PlayQueue, type QueueTrack } from '../queue';

export interface PlayerPortState {
  /** The current track, or null when there is none. */
  readonly track: QueueTrack | null;
  readonly status: PlayerStatus;
  /** The playhead, in seconds. */
  readonly position: number;
  readonly duration: number;
}

export interface PlayerPort {
  getState(): PlayerPortState;
  /** Called after any change of the state above; returns the removal. */
  subscribe(listener: () => void): () => void;
  pause(): void;
  /** Pause when busy, else play or resume (the player's own toggle). */
  toggle(): void;
  next(): void;
  previous(): void;
  seek(seconds: number): void;
  /** Saves the player's state at once (the quit sequence waits for it). */
  persistNow?(): Promise<unknown> | void;
  /** Flushes the play statistics as not completed. */
  reportNow?(): Promise<unknown> | void;
}

const idleState: PlayerPortState = { track: null, status: 'idle', position: 0, duration: 0 };

let current: PlayerPort | null = null;
let offCurrent: (() => void) | undefined;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

/**
 * Registers the page's player (null removes it). Subscribers of `playerPort` move to the new
 * player and hear one change, so wiring installed before the engine existed follows it.
 */
export function setPlayerPort(port: PlayerPort | null): void {
  if (port === current) return;
  offCurrent?.();
  offCurrent = undefined;
  current = port;
  if (port) offCurrent = port.subscribe(notify);
  notify();
}

/** The registered player, read at each call; stable for the page's life. */
export const playerPort: PlayerPort = {
  getState: () => current?.getState() ?? idleState,
  subscribe(listener) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  pause: () => current?.pause(),
  toggle: () => current?.toggle(),
  next: () => current?.next(),
  previous: () => current?.previous(),
  seek: (seconds) => current?.seek(seconds),
  persistNow: () => current?.persistNow?.(),
  reportNow: () => current?.reportNow?.(),
};

/** A store as Zustand exposes it outside React. */
interface ReadableStore<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

export interface PlayerStores {
  usePlayer: ReadableStore<{
    queue: PlayQueue | null;
    status: PlayerStatus;
    pause(): void;
    toggle(): void;
    next(): void;
    previous(): void;
    seek(seconds: number): void;
  }>;
  usePlayhead: ReadableStore<{ position: number; duration: number }>;
  persistNow?(): Promise<unknown> | void;
  reportNow?(): Promise<unknown> | void;
}

/** The port over the engine's player and playhead stores. */
export function playerPortFromStores(stores: PlayerStores): PlayerPort {
  const { usePlayer, usePlayhead } = stores;
  return {
    getState() {
      const player = usePlayer.getState();
      const playhead = usePlayhead.getState();
      return {
        track: player.queue ? currentTrack(player.queue) : null,
        status: player.status,
        position: playhead.position,
        duration: playhead.duration,
      };
    },
    subscribe(listener) {
      const offPlayer = usePlayer.subscribe(listener);
      const offPlayhead = usePlayhead.subscribe(listener);
      return () => {
        offPlayer();
        offPlayhead();
      };
    },
    pause: () => usePlayer.getState().pause(),
    toggle: () => usePlayer.getState().toggle(),
    next: () => usePlayer.getState().next(),
    previous: () => usePlayer.getState().previous(),
    seek: (seconds) => usePlayer.getState().seek(seconds),
    persistNow: stores.persistNow,
    reportNow: stores.reportNow,
  };
}
