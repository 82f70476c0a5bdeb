// Which player the views show. The main page provides its one player; tests and fixture pages
// provide their own, so the views never create the page's engine on import.
import { createContext, useContext } from 'react';
import type { Player } from '../create-player';
import type { QueueTrack } from '../queue';

export const PlayerContext = createContext<Pick<Player, 'usePlayer' | 'usePlayhead'> | null>(null);

export function usePlayerStores(): Pick<Player, 'usePlayer' | 'usePlayhead'> {
  const stores = useContext(PlayerContext);
  if (!stores) throw new Error('player views need a PlayerContext provider');
  return stores;
}

/**
 * The surfaces the player's views open that belong to other features (the full player, the
 * mini window, the screen saver, the item menu). Until a feature sets its entry, the button for it is disabled.
 */
export interface PlayerTargets {
  openFullPlayer?(options?: { video?: boolean }): void;
  toggleMiniWindow?(): void;
  openAmbient?(): void;
  /** The item menu of a track, placed by the button that opened it. */
  openItemMenu?(track: QueueTrack, anchor: HTMLElement): void;
}

let targets: PlayerTargets = {};
const listeners = new Set<() => void>();

export function setPlayerTargets(patch: PlayerTargets): void {
  targets = { ...targets, ...patch };
  for (const listener of [...listeners]) listener();
}

export const playerTargets = {
  get: (): PlayerTargets => targets,
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};
