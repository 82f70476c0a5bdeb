import { createContext, useContext } from 'react';
import { loadHls } from '../features/player/audio-player/load-hls';

// Modules the main page loads only on first use. Screens reach them through the context so
// that the build keeps each one as a file of its own.
export const lazyModules = {
  itemActions: () => import('../features/actions'),
  hls: loadHls,
};

export const LazyModulesContext = createContext(lazyModules);

export function useLazyModules() {
  return useContext(LazyModulesContext);
}
