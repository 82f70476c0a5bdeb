// What other features and the app shell use of the player.
export {
  flushPlayStatistics,
  mainPlayer,
  persistPlayer,
  playerOps,
  playTracks,
  reportPlayStatistics,
  setOfflineTracksPort,
  setPlayerAccountPort,
  usePlayer,
  usePlayhead,
} from './main-player';
export { createPlayer, type Player, type PlayerDeps, type PlayerState, type Playhead, type StopOptions } from './create-player';
export { warmUpAudio } from './audio-player/warm-up';
export type { AudioEngine, AudioEngineEvent } from './audio-player/types';
export { DEFAULT_FAILURE_TEXT, SKIP_TEXT } from './player-utils';
export * from './queue';
