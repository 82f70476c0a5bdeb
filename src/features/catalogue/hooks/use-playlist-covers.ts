import { useQuery } from '@tanstack/react-query';
import { useConnectivity } from '../../../api/connectivity';
import type { Id } from '../../../api/ids';
import { useCatalogueApi } from '../catalogue-api';
import { catalogueQueries } from '../queries';

/** The covers made from an own playlist's tracks, fetched once `wanted` holds and only online. */
export function usePlaylistCovers(id: Id, wanted: boolean): string[] | undefined {
  const api = useCatalogueApi();
  const online = useConnectivity((s) => s.online);
  return useQuery({ ...catalogueQueries.playlistCovers(api, id), enabled: wanted && online }).data;
}
