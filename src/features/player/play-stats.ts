// Listening statistics: while a track plays the player feeds its position here; after every 60
// counted seconds, and whenever the track is left, one record goes to the address the service
// issued for that play (the track's `stats_url`, a site path). Only natural one-second steps
// count, so seeking, rewinding or a repeated second adds nothing.
//
// The address arrives inside catalogue records and saved queues, so it is checked before the
// request is made: the API client sends the user's bearer token with it, and that token must
// reach nothing but the service's own statistics path on the site origin.
import type { PlayStats } from '../../api/endpoints';
import type { PlayQueue, QueueSource, QueueTrack } from './queue';

export const STATS_PATH_PREFIX = '/external/visitpost/';
export const STATS_EVERY_SEC = 60;

export interface StatsContext {
  source: string;
  mode: PlayStats['playback_mode'];
}

export type StatsSend = (url: string, record: PlayStats) => Promise<void>;

export interface StatsReporter {
  /** Called on each position update while the player is playing. */
  onTime(positionSec: number, track: QueueTrack, context: StatsContext): void;
  /**
   * Sends what is counted and forgets the track. Settles once the post has ended (failures
   * included), or at once when there is nothing to send; never rejects.
   */
  flush(completed: boolean): Promise<void>;
}

/** `send` is only handed records whose address passed the path and account rules. */
export function createStatsReporter(send: StatsSend): StatsReporter {
  let counted: QueueTrack | null = null;
  let context: StatsContext = { source: 'unknown', mode: 'normal' };
  let seconds = 0;
  let lastSecond = 0;

  const sendCounted = (completed: boolean): Promise<void> => {
    const url = counted?.stats_url;
    const record: PlayStats = {
      playback_position: lastSecond,
      playback_duration: seconds,
      playback_source: context.source,
      playback_mode: context.mode,
      speed: 1,
      completed,
    };
    seconds = 0;
    if (typeof url !== 'string' || url === '') return Promise.resolve();
    if (record.playback_position <= 0 && record.playback_duration <= 0) return Promise.resolve();
    try {
      return send(url, record).catch(() => undefined);
    } catch {
      return Promise.resolve();
    }
  };

  return {
    onTime(positionSec, track, ctx) {
      if (!Number.isFinite(positionSec)) return;
      const s = Math.floor(positionSec);
      if (counted !== null && counted.id === track.id) {
        if (s > 0 && s === lastSecond + 1) seconds += 1;
      } else {
        seconds = 0;
      }
      counted = track;
      lastSecond = s;
      context = ctx;
      if (seconds >= STATS_EVERY_SEC) void sendCounted(false);
    },
    flush(completed) {
      const done = sendCounted(completed);
      counted = null;
      return done;
    },
  };
}

/** The segment after the first segment equal to `key`, or undefined when there is none. */
function segmentAfter(url: string, key: string): string | undefined {
  const segments = url.split('/');
  const at = segments.indexOf(key);
  return at >= 0 && at + 1 < segments.length ? segments[at + 1] : undefined;
}

/**
 * Whether `url` is a statistics path the page may post to: a site path under the statistics
 * prefix with nothing that could lead a resolver elsewhere (dot segments, encoded dots,
 * backslashes, a query or fragment, an empty segment that reads as a host).
 */
export function isSafeStatsPath(url: unknown, siteOrigin: string): boolean {
  if (typeof url !== 'string' || !url.startsWith(STATS_PATH_PREFIX)) return false;
  if (url.includes('..') || /%2e/i.test(url) || /[\\?#]/.test(url) || url.includes('//')) return false;
  try {
    const resolved = new URL(url, siteOrigin);
    return resolved.origin === new URL(siteOrigin).origin && resolved.pathname.startsWith(STATS_PATH_PREFIX);
  } catch {
    return false;
  }
}

/** An address issued for another account (or for no account, uid "0") is never used. */
export function statsUrlForAccount(url: string, account: string | null): boolean {
  const uid = segmentAfter(url, 'uid');
  if (uid === undefined) return true;
  return uid !== '0' && (account === null || uid === account);
}

/** An address tied to this very play (a playlist, an expiry or a signature) beats a generic one. */
export function isSpecificStatsUrl(url: string): boolean {
  const plid = segmentAfter(url, 'plid');
  const exp = segmentAfter(url, 'exp');
  const alg = segmentAfter(url, 'alg');
  return (plid !== undefined && plid !== '0') || (exp !== undefined && exp !== 'none') || (alg !== undefined && alg !== 'none');
}

/** The `stats_url` a track keeps when a fresh record of it is merged; undefined for none. */
export function pickStatsUrl(old: unknown, fresh: unknown, account: string | null): string | undefined {
  const usable = (v: unknown): v is string => typeof v === 'string' && v !== '' && statsUrlForAccount(v, account);
  if (usable(old) && isSpecificStatsUrl(old)) return old;
  if (usable(fresh)) return fresh;
  if (usable(old)) return old;
  return undefined;
}

const homeSources: Readonly<Record<string, string>> = {
  slider: 'slider',
  'recommended-tracks': 'recommended_tracks',
  'featured-tracks': 'featured_tracks',
  'featured-track': 'featured_tracks',
  'trending-tracks': 'trending_tracks',
  history: 'history',
};

/** The reported name of where the tracks came from. */
export function playbackSource(source: QueueSource | null | undefined, similar: boolean): string {
  if (similar) return 'track_similar_list';
  if (!source) return 'unknown';
  switch (source.type) {
    case 'home':
      return (source.id !== null && Object.hasOwn(homeSources, source.id) ? homeSources[source.id] : undefined) ?? 'unknown';
    case 'playlist':
      return source.list === 'curated' ? 'curated_playlists' : 'playlist';
    case 'library':
      return source.id === 'search' ? 'search' : 'favorites';
    case 'track':
      if (source.list === 'album') return 'track_album_list';
      if (source.list === 'similar') return 'track_similar_list';
      return 'track';
    case 'album':
    case 'artist':
    case 'search':
    case 'history':
    case 'discovery':
      return source.type;
    case 'queue':
    case 'list':
      return 'unknown';
  }
  return 'unknown';
}

export function playbackMode(queue: PlayQueue): PlayStats['playback_mode'] {
  switch (queue.repeat) {
    case 'off':
      return 'normal';
    case 'queue':
      return 'repeat-all';
    case 'track':
      return 'repeat-once';
  }
}

/** The context the player passes along with each position. */
export function statsContext(queue: PlayQueue, track: QueueTrack): StatsContext {
  return { source: playbackSource(queue.source, queue.similar?.includes(track.id) === true), mode: playbackMode(queue) };
}
