// The kit's queries. The covers key is shared with the playlist page, which writes it from its
// own first page of tracks, and with the invalidation rules, which drop it on playlist edits.
import { queryOptions } from '@tanstack/react-query';
import type { Id } from '../../api/ids';
import type { CatalogueApi } from './catalogue-api';
import { coversFromTracks } from './covers';

export const catalogueKeys = {
  playlistCovers: (id: Id) => ['playlist', String(id), 'covers'] as const,
};

const tenMinutes = 600_000;

export const catalogueQueries = {
  /** Up to four cover addresses from the first page of a playlist's tracks. */
  playlistCovers: (api: CatalogueApi, id: Id) =>
    queryOptions({
      queryKey: catalogueKeys.playlistCovers(id),
      queryFn: async ({ signal }) => coversFromTracks((await api.playlistTracks(id, 1, { signal })).data),
      staleTime: tenMinutes,
      // Kept as long as it counts as fresh, so a cover scrolled away and back asks no sooner.
      gcTime: tenMinutes,
      retry: false,
      retryOnMount: false,
      meta: { quiet: true },
    }),
};
