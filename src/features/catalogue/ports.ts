// What the catalogue kit needs from the rest of the main page, as narrow ports the app shell
// installs at start: the player (to start lists and to show which target is playing), the
// shorts viewer, and the signed-in user's id. Until one is installed the kit works with a
// silent default (nothing plays, nothing is current, no shorts open, no user), so screens and
// tests render without the player engine.
import { useSyncExternalStore } from 'react';
import type { Short, Track } from '../../api/records';
import { isBusy, type PlayerStatus, type QueuePagination, type QueueSource } from '../player/queue';

/** The part of the player's state a play button follows. */
export interface PlayerView {
  readonly status: PlayerStatus;
  /** The id of the queue's current track, or null without a queue. */
  readonly currentTrackId: string | null;
  /** The source the queue was started from, or null. */
  readonly currentSource: QueueSource | null;
}

/**
 * The player as the catalogue uses it. `getView` must return the same object until the view
 * changes (it feeds `useSyncExternalStore`); `subscribe` calls its listener after every change
 * and returns the unsubscribe. `playTracks` takes the player engine's arguments as they stand:
 * the tracks (ids as text), the start index, the queue source and the pagination or null.
 * All calls happen on the page's script thread.
 */
export interface CataloguePlayer {
  getView(): PlayerView;
  subscribe(listener: () => void): () => void;
  playTracks(tracks: readonly Track[], index: number, source: QueueSource, pagination: QueuePagination | null): void;
  toggle(): void;
}

const idleView: PlayerView = { status: 'idle', currentTrackId: null, currentSource: null };

/** The default: nothing plays and play requests are dropped. */
export const silentPlayer: CataloguePlayer = {
  getView: () => idleView,
  subscribe: () => () => undefined,
  playTracks: () => undefined,
  toggle: () => undefined,
};

/** Opens the shorts viewer on `shorts` at `index`. */
export type ShortsOpener = (shorts: readonly Short[], index: number) => void;

interface Ports {
  player: CataloguePlayer;
  openShorts: ShortsOpener;
  viewerId: string | null;
}

let ports: Ports = { player: silentPlayer, openShorts: () => undefined, viewerId: null };
const portListeners = new Set<() => void>();

function setPorts(next: Partial<Ports>): void {
  ports = { ...ports, ...next };
  for (const listener of [...portListeners]) listener();
}

/** Installs the player (the app shell, once the engine exists); `silentPlayer` removes it. */
export function setCataloguePlayer(player: CataloguePlayer): void {
  setPorts({ player });
}

/** Installs the shorts viewer's opener. */
export function setShortsOpener(openShorts: ShortsOpener): void {
  setPorts({ openShorts });
}

/** The signed-in user's id (null when signed out), for "از شما" subtitles and own-playlist covers. */
export function setViewerId(id: string | number | null | undefined): void {
  const viewerId = id === null || id === undefined || id === '' ? null : String(id);
  if (viewerId !== ports.viewerId) setPorts({ viewerId });
}

export const cataloguePlayer = (): CataloguePlayer => ports.player;
export const openShorts: ShortsOpener = (shorts, index) => ports.openShorts(shorts, index);
export const viewerId = (): string | null => ports.viewerId;

const subscribePorts = (listener: () => void) => {
  portListeners.add(listener);
  return () => {
    portListeners.delete(listener);
  };
};

export function useViewerId(): string | null {
  return useSyncExternalStore(subscribePorts, viewerId, viewerId);
}

function usePlayer(): CataloguePlayer {
  return useSyncExternalStore(subscribePorts, cataloguePlayer, cataloguePlayer);
}

/** The player's view; re-renders on each change of it or of the installed player. */
export function usePlayerView(): PlayerView {
  const player = usePlayer();
  return useSyncExternalStore(player.subscribe, player.getView, player.getView);
}

/** A single track ({track: id}) or a whole list ({source}) that a play button starts. */
export type PlayTarget = { track: string | number } | { source: { type: string; id: string | number | null } };

/**
 * Whether the target is what the player holds: the player has a queue and is not idle, and
 * either its current track is the target's track, or its source has the target's type and the
 * same id compared as text.
 */
export function isTargetCurrent(view: PlayerView, target: PlayTarget | undefined): boolean {
  if (!target || view.status === 'idle') return false;
  if ('track' in target) return view.currentTrackId !== null && view.currentTrackId === String(target.track);
  const source = view.currentSource;
  return source !== null && source.type === target.source.type && String(source.id) === String(target.source.id);
}

export interface PlayTargetState {
  current: boolean;
  /** Current and the player is busy (playing or loading). */
  playing: boolean;
  /** Toggles playback when current, else starts the target. */
  press: () => void;
}

/** The state of a play button for `target`, from a view of the player. */
export function playTargetState(view: PlayerView, player: CataloguePlayer, target: PlayTarget | undefined, onPlay: (() => void) | undefined): PlayTargetState {
  const current = isTargetCurrent(view, target);
  return {
    current,
    playing: current && isBusy(view.status),
    press: () => (current ? player.toggle() : onPlay?.()),
  };
}

/** `playTargetState` that follows the installed player. */
export function usePlayTarget(target: PlayTarget | undefined, onPlay: (() => void) | undefined): PlayTargetState {
  const player = usePlayer();
  const view = useSyncExternalStore(player.subscribe, player.getView, player.getView);
  return playTargetState(view, player, target, onPlay);
}
