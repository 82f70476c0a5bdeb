// Test doubles for the catalogue's ports.
import type { Track } from '../../api/records';
import type { QueuePagination, QueueSource } from '../player/queue';
import type { CataloguePlayer, PlayerView } from './ports';

export interface PlayCall {
  ids: string[];
  index: number;
  source: QueueSource;
  pagination: QueuePagination | null;
}

/** A player whose view the test sets; it records plays and toggles. */
export function fakePlayer(initial: Partial<PlayerView> = {}) {
  let view: PlayerView = { status: 'idle', currentTrackId: null, currentSource: null, ...initial };
  const listeners = new Set<() => void>();
  const plays: PlayCall[] = [];
  let toggles = 0;
  const player: CataloguePlayer = {
    getView: () => view,
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    playTracks: (tracks: readonly Track[], index, source, pagination) => {
      plays.push({ ids: tracks.map((t) => String(t.id)), index, source, pagination });
    },
    toggle: () => {
      toggles++;
    },
  };
  return {
    player,
    plays,
    toggles: () => toggles,
    set(next: Partial<PlayerView>) {
      view = { ...view, ...next };
      for (const l of [...listeners]) l();
    },
  };
}
