// Which player the views show. The main page provides its one player; tests and fixture pages
// provide their own, so the views never create the page's engine on import.
import { createContext, useContext } from 'react';
import type { Player } from '../create-player';

export const PlayerContext = createContext<Pick<Player, 'usePlayer' | 'usePlayhead'> | null>(null);

export function usePlayerStores(): Pick<Player, 'usePlayer' | 'usePlayhead'> {
  const stores = useContext(PlayerContext);
  if (!stores) throw new Error('player views need a PlayerContext provider');
  return stores;
}

/**
 * The surfaces the playbar opens that belong to other features (the full player, the mini
 * window, the screen saver). Until a feature sets its entry, the button for it is disabled.
 */
export interface PlayerTargets {
  openFullPlayer?(options?: { video?: boolean }): void;
  toggleMiniWindow?(): void;
  openAmbient?(): void;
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
