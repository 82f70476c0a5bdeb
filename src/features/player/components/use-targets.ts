import { useSyncExternalStore } from 'react';
import { overlays } from '../../../shell/overlays';
import { withViewTransition } from '../../../shell/view-transition';
import { playerTargets, type PlayerTargets } from './player-context';

export function usePlayerTargets(): PlayerTargets {
  return useSyncExternalStore(playerTargets.subscribe, playerTargets.get, playerTargets.get);
}

const fullPlayerOpen = () => overlays.isOpen('fullPlayer');

export function useFullPlayerOpen(): boolean {
  return useSyncExternalStore(overlays.subscribe, fullPlayerOpen, fullPlayerOpen);
}

/** Opens or closes the full player with the cover morph; false when there is nothing to open. */
export function toggleFullPlayer(): boolean {
  if (fullPlayerOpen()) {
    withViewTransition(() => overlays.close('fullPlayer'));
    return true;
  }
  const open = playerTargets.get().openFullPlayer;
  if (!open) return false;
  withViewTransition(() => open());
  return true;
}
