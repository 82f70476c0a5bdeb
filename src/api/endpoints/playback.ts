// What the player asks for: fresh track records, radio, videos, shorts, the listening
// history and play statistics.
import type { ApiPort } from '../client';
import { checkId, InvalidIdError, pathOf, type Id } from '../ids';
import type { Paged, Track } from '../records';
import { asEntity, asPaged, asRecord, numberOrUndefined } from '../shapes';
import { getOptions, nothing, type CallOptions } from './common';

/** The statistics record posted to a track's `stats_url`; keys fixed. */
export interface PlayStats {
  playback_position: number;
  playback_duration: number;
  playback_source: string;
  playback_mode: 'normal' | 'repeat-all' | 'repeat-once';
  speed: 1;
  completed: boolean;
}

export const STATS_PREFIX = '/external/visitpost/';

const track = (id: Id) => checkId(id, 'track');
const short = (id: Id) => checkId(id, 'short');

export function playbackEndpoints(api: ApiPort) {
  return {
    /** The full track record, with fresh `url` and `stats_url`. */
    async track(id: Id, options?: CallOptions): Promise<Track> {
      return asEntity<Track>(await api.get(pathOf('tracks', track(id)), undefined, getOptions(options)));
    },

    addToHistory: async (id: Id): Promise<void> => api.post(pathOf('tracks', track(id), 'add-to-history')).then(nothing),

    async similarTracks(id: Id, page: number, options?: CallOptions): Promise<Paged<Track>> {
      return asPaged<Track>(await api.get(pathOf('tracks', track(id), 'similar'), { page }, getOptions(options)));
    },

    /** The music video's HLS address, or null when the answer has none. */
    async trackVideo(id: Id, options?: CallOptions): Promise<string | null> {
      const body = asRecord<{ hls_link?: unknown }>(await api.get(pathOf('tracks', track(id), 'video'), undefined, getOptions(options)));
      return typeof body.hls_link === 'string' && body.hls_link !== '' ? body.hls_link : null;
    },

    async short(id: Id, options?: CallOptions): Promise<{ liked: boolean | undefined; likes_count: number | undefined }> {
      const body = asRecord<{ liked?: unknown; likes_count?: unknown }>(await api.get(pathOf('shorts', short(id)), undefined, getOptions(options)));
      return { liked: typeof body.liked === 'boolean' ? body.liked : undefined, likes_count: numberOrUndefined(body.likes_count) };
    },

    likeShort: async (id: Id): Promise<void> => api.post(pathOf('shorts', short(id), 'like')).then(nothing),
    unlikeShort: async (id: Id): Promise<void> => api.post(pathOf('shorts', short(id), 'unlike')).then(nothing),

    /** Posts one statistics record to the site path the service issued for the play. */
    async postPlayStats(statsUrl: string, record: PlayStats): Promise<void> {
      if (!statsUrl.startsWith(STATS_PREFIX)) throw new InvalidIdError(statsUrl);
      await api.post(statsUrl, record);
    },
  };
}
