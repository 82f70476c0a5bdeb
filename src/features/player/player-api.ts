// The service calls the player makes, as one narrow port over the API client, so that the
// engine's tests script answers without addresses or headers.
import type { ApiPort, Query } from '../../api/client';
import { createEndpoints, type PlayStats } from '../../api/endpoints';
import { InvalidIdError, isSafePath } from '../../api/ids';
import type { Paged } from '../../api/records';
import { asPaged } from '../../api/shapes';

export interface PlayerApi {
  /** GET tracks/{id}: the current track record, with a fresh `url` and `stats_url`. */
  track(id: string): Promise<unknown>;
  /** POST tracks/{id}/add-to-history. */
  addToHistory(id: string): Promise<void>;
  /** GET tracks/{id}/similar. */
  similarTracks(id: string, page: number): Promise<Paged<unknown>>;
  /** GET of a queue's paged list (an API path such as playlists/{id}/tracks). */
  page(path: string, query: Query): Promise<Paged<unknown>>;
  /** POST of one statistics record to its site path. */
  postStats(url: string, record: PlayStats): Promise<void>;
}

/**
 * A queue's list path comes from a catalogue page or from the saved `player` state: only a
 * relative API path is fetched (a leading "/" would leave the API for the site's root).
 */
export function isQueueListPath(path: unknown): path is string {
  return typeof path === 'string' && path !== '' && !path.startsWith('/') && !/^[a-z][a-z0-9+.-]*:/i.test(path) && isSafePath(path);
}

export function playerApiOver(client: ApiPort): PlayerApi {
  const { playback } = createEndpoints(client);
  return {
    track: (id) => playback.track(id),
    addToHistory: (id) => playback.addToHistory(id),
    similarTracks: (id, page) => playback.similarTracks(id, page),
    async page(path, query) {
      if (!isQueueListPath(path)) throw new InvalidIdError(path);
      return asPaged<unknown>(await client.get(path, query));
    },
    postStats: (url, record) => playback.postPlayStats(url, record),
  };
}
