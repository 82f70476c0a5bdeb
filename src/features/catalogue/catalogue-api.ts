// The reads the kit makes itself (own-playlist covers); screens may give other endpoints.
import { createContext, useContext } from 'react';
import { api } from '../../api/service';
import type { CallOptions } from '../../api/endpoints';
import type { Id } from '../../api/ids';
import type { Paged, Track } from '../../api/records';

export interface CatalogueApi {
  playlistTracks(id: Id, page: number, options?: CallOptions): Promise<Paged<Track>>;
}

export const CatalogueApiContext = createContext<CatalogueApi>(api.library);

export const useCatalogueApi = () => useContext(CatalogueApiContext);
