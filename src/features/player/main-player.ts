// The main page's one player, wired to the page's services. The mini page has no engine: it
// drives this one through page events.
import { apiClient } from '../../api/service';
import { siteOrigin } from '../../api/site';
import { stateFiles } from '../../platform/native';
import { showToast } from '../../platform/toast';
import { createHtmlAudioEngine } from './audio-player/html-audio-engine';
import { createPlayer, type PlayerState } from './create-player';
import { isSafeStatsPath } from './play-stats';
import { playerApiOver } from './player-api';
import { DEFAULT_FAILURE_TEXT, localTrackUrl } from './player-utils';
import type { QueuePagination, QueueSource, QueueTrack, TrackId } from './queue';

let isTrackOffline: (id: TrackId) => boolean = () => false;
let currentAccount: () => string | null = () => null;

/**
 * Tells the player which tracks have a completed offline copy (the downloads store); until it
 * is set no track does. The answer is asked at every load, so it may change at any time.
 */
export function setOfflineTracksPort(port: (id: TrackId) => boolean): void {
  isTrackOffline = port;
}

/** Tells the player the signed-in account's id (the auth store); until it is set, none. */
export function setPlayerAccountPort(port: () => string | null): void {
  currentAccount = port;
}

export const mainPlayer = createPlayer({
  engine: createHtmlAudioEngine(),
  api: playerApiOver(apiClient),
  state: stateFiles,
  online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
  onOnline(listener) {
    if (typeof window === 'undefined') return () => undefined;
    window.addEventListener('online', listener);
    return () => window.removeEventListener('online', listener);
  },
  localUrl: (id) => {
    try {
      return isTrackOffline(id) ? localTrackUrl(id) : null;
    } catch {
      return null;
    }
  },
  account: () => currentAccount(),
  onError: (text) => {
    showToast(text || DEFAULT_FAILURE_TEXT);
  },
  isSafeStatsPath: (url) => isSafeStatsPath(url, siteOrigin),
});

/** The player store: queue, status, volume, shuffle and every operation. */
export const usePlayer = mainPlayer.usePlayer;
/** Position and duration, apart so that position updates re-render only what shows them. */
export const usePlayhead = mainPlayer.usePlayhead;

/** Starts `tracks` at `index` (clamped) as a new queue from `source`. */
export function playTracks(
  tracks: readonly QueueTrack[],
  index: number,
  source: QueueSource | null,
  pagination: QueuePagination | null = null,
): void {
  usePlayer.getState().playTracks(tracks, index, source, pagination);
}

export const playerOps = (): PlayerState => usePlayer.getState();

const bounded = (work: Promise<void>, limitMs: number): Promise<void> =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    work.finally(() => {
      clearTimeout(timer);
      resolve();
    });
  });

/**
 * Reports the counted play statistics with the current account's token. The sign-out path
 * awaits it before the tokens are cleared (the resets that stop the player run after that,
 * when a record would go out without a token). Waits at most `limitMs`; never rejects.
 */
export function flushPlayStatistics(limitMs = 1000): Promise<void> {
  return bounded(mainPlayer.flushPlayStatistics(), limitMs);
}

/** The quit sequence and the update hook: statistics as not completed, at most `limitMs`. */
export function reportPlayStatistics(limitMs = 1000): Promise<void> {
  return bounded(mainPlayer.reportNow(), limitMs);
}

/** Saves the `player` state at once; never rejects. */
export function persistPlayer(): Promise<void> {
  return mainPlayer.persistNow();
}
