// Browsing and search: home sections, discovery hubs, categories, artists, albums and users.
import type { ApiPort } from '../client';
import { checkId, pathOf, type Id } from '../ids';
import type { Album, Artist, CatalogueEntity, CatalogueUser, Category, Paged, Playlist, Short, Track } from '../records';
import { asEntity, asList, asPaged, isRecord, unexpectedAnswer } from '../shapes';
import { getOptions, nothing, type CallOptions } from './common';

/** The home page's sections; any other kind is read from "home/" + kind. */
export const homeKinds = [
  'slider',
  'recommended-tracks',
  'featured-tracks',
  'curated-playlists',
  'trending-tracks',
  'featured-track',
  'history',
  'recommended-playlists',
  'featured-shorts',
  'recommended-shorts',
  'recommended-artists',
] as const;

/** A section's answer as sent: a list, a paged list, one record, or nothing. */
export type HomeAnswer = CatalogueEntity[] | Paged<CatalogueEntity> | CatalogueEntity | undefined;

export type DiscoveryHub = 'trends' | 'newest';
export type SearchKind = 'artists' | 'albums' | 'playlists' | 'tracks';

/** The path of a home section: "history" is the listening history, the rest live under "home/". */
export function homePath(kind: string): string {
  return kind === 'history' ? 'user/history' : pathOf('home', kind);
}

const artist = (id: Id) => checkId(id, 'artist');

export function catalogueEndpoints(api: ApiPort) {
  const paged = async <T>(path: string, query: Record<string, string | number | undefined>, options?: CallOptions) =>
    asPaged<T>(await api.get(path, query, getOptions(options)));
  const list = async <T>(path: string, query: Record<string, string | undefined> | undefined, options?: CallOptions) =>
    asList<T>(await api.get(path, query, getOptions(options)));
  const entity = async <T>(path: string, options?: CallOptions) => asEntity<T>(await api.get(path, undefined, getOptions(options)));

  return {
    async home(kind: string, options?: CallOptions): Promise<HomeAnswer> {
      const body = await api.get(homePath(kind), undefined, getOptions(options));
      if (body === undefined) return undefined;
      if (!Array.isArray(body) && !isRecord(body)) throw unexpectedAnswer(body);
      return body as HomeAnswer;
    },

    /** The categories of the search page's start. */
    categories: (options?: CallOptions) => list<Category>('categories', undefined, options),
    categoryPlaylists: async (id: Id, page: number, options?: CallOptions) =>
      paged<Playlist>(pathOf('categories', checkId(id, 'category'), 'playlists'), { page }, options),

    /** A hub's tracks or artists. */
    discovery: (hub: DiscoveryHub, query: { entity: 'track' | 'artist'; nationality: 'iranian' | 'foreign'; page: number }, options?: CallOptions) =>
      paged<Track | Artist>(pathOf('discovery', hub), query, options),
    remixes: (query: { creator: 'tarnel' | 'dj'; page: number }, options?: CallOptions) => paged<Track>('discovery/remixes', query, options),
    userPlaylists: (query: { sort: 'track_count' | 'save_count'; page: number }, options?: CallOptions) =>
      paged<Playlist>('discovery/user-playlists', query, options),

    /** Records of every kind matching the text. */
    search: (q: string, options?: CallOptions) => list<CatalogueEntity>('search', { q }, options),
    searchKind: (kind: SearchKind, q: string, options?: CallOptions) => list<CatalogueEntity>(pathOf('search', kind), { q }, options),
    /** The user's own playlists matching the text. */
    searchMyPlaylists: (q: string, options?: CallOptions) => list<Playlist>('search/my-playlists', { q }, options),

    artist: async (id: Id, options?: CallOptions) => entity<Artist>(pathOf('artists', artist(id)), options),
    artistTracks: async (id: Id, page: number, options?: CallOptions) => paged<Track>(pathOf('artists', artist(id), 'tracks'), { page }, options),
    artistRecentTracks: async (id: Id, options?: CallOptions) => list<Track>(pathOf('artists', artist(id), 'recent-tracks'), undefined, options),
    artistAlbums: async (id: Id, page: number, options?: CallOptions) => paged<Album>(pathOf('artists', artist(id), 'albums'), { page }, options),
    artistShorts: async (id: Id, page: number, options?: CallOptions) => paged<Short>(pathOf('artists', artist(id), 'shorts'), { page }, options),
    artistSimilar: async (id: Id, page: number, options?: CallOptions) => paged<Artist>(pathOf('artists', artist(id), 'similar'), { page }, options),

    album: async (id: Id, options?: CallOptions) => entity<Album>(pathOf('albums', checkId(id, 'album')), options),
    /** Every track of the album (the answer is not paged). */
    albumTracks: async (id: Id, options?: CallOptions) => list<Track>(pathOf('albums', checkId(id, 'album'), 'tracks'), undefined, options),

    user: async (id: Id, options?: CallOptions) => entity<CatalogueUser>(pathOf('users', checkId(id, 'user')), options),
    playlistsOfUser: async (id: Id, page: number, options?: CallOptions) =>
      paged<Playlist>(pathOf('users', checkId(id, 'user'), 'playlists'), { page }, options),
    follow: async (id: Id): Promise<void> => api.post(pathOf('users', checkId(id, 'user'), 'follow')).then(nothing),
    unfollow: async (id: Id): Promise<void> => api.post(pathOf('users', checkId(id, 'user'), 'unfollow')).then(nothing),

    /** The form for an artist the catalogue lacks. */
    requestArtist: (request: { name_fa: string; name_en: string; spotify_url: string }): Promise<void> =>
      api.post('user/request-artist', request).then(nothing),
  };
}
