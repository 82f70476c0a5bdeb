// The user's library and playlists, reactions, reports and the listening history.
import type { ApiPort } from '../client';
import { checkId, InvalidIdError, pathOf, type Id, type IdKind } from '../ids';
import type { Album, Artist, CatalogueEntity, Paged, Playlist, Track } from '../records';
import { asEntity, asList, asPaged, asRecord, isRecord, unexpectedAnswer } from '../shapes';
import { getOptions, nothing, type CallOptions } from './common';

export type LibraryKind = 'artists' | 'albums' | 'playlists' | 'users' | 'tracks';
export type LibrarySort = 'liked_at_desc' | 'liked_at_asc';
/** Types whose records take likes, dislikes and reports under "{type}s/{id}/…". */
export type ReactableType = 'track' | 'album' | 'playlist' | 'artist';
export type Reaction = 'like' | 'unlike' | 'dislike' | 'undislike';

export interface PlaylistEdit {
  title: string;
  description: string;
  /** Only when the user chose a new picture; sent under its own file name. */
  image?: File;
}

export interface LibrarySearchAnswer {
  artists: Artist[];
  albums: Album[];
  playlists: Playlist[];
  tracks: Track[];
}

const reactable: ReadonlySet<string> = new Set<ReactableType>(['track', 'album', 'playlist', 'artist']);
const reactions: ReadonlySet<string> = new Set<Reaction>(['like', 'unlike', 'dislike', 'undislike']);

/** "{type}s/{id}" for a record that takes reactions; anything else is refused. */
function entityPath(type: ReactableType, id: Id, ...rest: string[]): string {
  if (!reactable.has(type)) throw new InvalidIdError(type);
  return pathOf(`${type}s`, checkId(id, type as IdKind), ...rest);
}

const playlist = (id: Id) => checkId(id, 'playlist');

/** The ids of an answer that lists ids, plainly or inside `data`. */
function idsOf(body: unknown): Id[] {
  const list = Array.isArray(body) ? body : isRecord(body) && Array.isArray(body.data) ? body.data : undefined;
  if (!list) throw unexpectedAnswer(body);
  return list.filter((id): id is Id => (typeof id === 'string' && id !== '') || (typeof id === 'number' && Number.isFinite(id)));
}

const noKnownShape = 'add-to-library: an answer in no known shape';

/**
 * The user's own copy of a playlist from the answer of "add-to-library", or null when the
 * answer holds none (the playlist itself was saved). A copy is a record with a text id other
 * than the requested one and a text title; it is returned as a playlist that is not curated.
 */
export function libraryCopyFrom(answer: unknown, requestedId: Id): Playlist | null {
  const value = isRecord(answer) && isRecord(answer.data) ? answer.data : answer;
  if (isRecord(value) && typeof value.id === 'string' && value.id !== '' && value.id !== String(requestedId) && typeof value.title === 'string') {
    return { ...value, type: 'playlist', is_curated: false } as Playlist;
  }
  const empty =
    answer === undefined ||
    answer === null ||
    answer === '' ||
    answer === 'OK' ||
    (Array.isArray(answer) && answer.length === 0) ||
    (isRecord(answer) && Object.keys(answer).length === 0);
  if (!empty) console.warn(noKnownShape);
  return null;
}

export function libraryEndpoints(api: ApiPort) {
  const paged = async <T>(path: string, query: Record<string, string | number | undefined>, options?: CallOptions) =>
    asPaged<T>(await api.get(path, query, getOptions(options)));
  const post = async (path: string, body?: unknown): Promise<void> => api.post(path, body).then(nothing);

  return {
    /** The liked records, all kinds together or one kind. */
    library: (query: { kind?: LibraryKind; sort_by: LibrarySort; page: number }, options?: CallOptions) =>
      paged<CatalogueEntity>(query.kind ? pathOf('library', query.kind) : 'library', { sort_by: query.sort_by, page: query.page }, options),

    async librarySearch(q: string, options?: CallOptions): Promise<LibrarySearchAnswer> {
      const body = asRecord<Record<string, unknown>>(await api.get('library/search', { q }, getOptions(options)));
      const part = <T>(key: string): T[] => (Array.isArray(body[key]) ? (body[key] as unknown[]).filter(isRecord) : []) as T[];
      return { artists: part<Artist>('artists'), albums: part<Album>('albums'), playlists: part<Playlist>('playlists'), tracks: part<Track>('tracks') };
    },

    history: (page: number, options?: CallOptions) => paged<Track>('user/history', { page }, options),

    /** The user's playlists (the add-to-playlist dialog reads at most 20 pages). */
    myPlaylists: (page: number, options?: CallOptions) => paged<Playlist>('playlists', { page }, options),
    /** Ids of the user's playlists that hold the track. */
    async playlistIdsHolding(trackId: Id, options?: CallOptions): Promise<Id[]> {
      return idsOf(await api.get(pathOf('tracks', checkId(trackId, 'track'), 'playlists-ids'), undefined, getOptions(options)));
    },

    playlist: async (id: Id, options?: CallOptions) => asEntity<Playlist>(await api.get(pathOf('playlists', playlist(id)), undefined, getOptions(options))),
    playlistTracks: async (id: Id, page: number, options?: CallOptions): Promise<Paged<Track>> =>
      paged<Track>(pathOf('playlists', playlist(id), 'tracks'), { page }, options),
    async playlistTrackIds(id: Id, options?: CallOptions): Promise<Id[]> {
      return idsOf(await api.get(pathOf('playlists', playlist(id), 'tracks-ids'), undefined, getOptions(options)));
    },
    recommendedTracks: async (id: Id, options?: CallOptions) =>
      asList<Track>(await api.get(pathOf('playlists', playlist(id), 'recommended-tracks'), undefined, getOptions(options))),

    /** Creates a playlist; resolves with the new record. */
    createPlaylist: async (title: string) => asEntity<Playlist>(await api.post('playlists/create', { title })),

    async updatePlaylist(id: Id, edit: PlaylistEdit): Promise<void> {
      const path = pathOf('playlists', playlist(id), 'update');
      const form = new FormData();
      form.append('title', edit.title);
      form.append('description', edit.description);
      if (edit.image) form.append('image', edit.image, edit.image.name);
      await api.postForm(path, form);
    },

    deletePlaylist: async (id: Id): Promise<void> => api.del(pathOf('playlists', playlist(id), 'delete')).then(nothing),
    makePlaylistPrivate: async (id: Id) => post(pathOf('playlists', playlist(id), 'private')),
    makePlaylistPublic: async (id: Id) => post(pathOf('playlists', playlist(id), 'public')),

    /** Saves a playlist to the library; resolves with the user's copy when the service made one. */
    async addToLibrary(id: Id): Promise<Playlist | null> {
      const requested = playlist(id);
      return libraryCopyFrom(await api.post(pathOf('playlists', requested, 'add-to-library')), requested);
    },

    addTrack: async (playlistId: Id, trackId: Id) => post(pathOf('playlists', playlist(playlistId), 'add-track'), { id: trackId }),
    removeTrack: async (playlistId: Id, trackId: Id) => post(pathOf('playlists', playlist(playlistId), 'remove-track'), { id: trackId }),
    addTracks: async (playlistId: Id, trackIds: Id[]) => post(pathOf('playlists', playlist(playlistId), 'add-tracks'), { track_ids: trackIds }),
    removeTracks: async (playlistId: Id, trackIds: Id[]) => post(pathOf('playlists', playlist(playlistId), 'remove-tracks'), { track_ids: trackIds }),

    /** Like, unlike, dislike or undislike a track, album, playlist or artist. */
    async react(type: ReactableType, id: Id, reaction: Reaction): Promise<void> {
      if (!reactions.has(reaction)) throw new InvalidIdError(reaction);
      await post(entityPath(type, id, reaction));
    },

    /** A report; the description goes only with the issue type -1 ("other"). */
    report: async (type: ReactableType, id: Id, issueType: number, description?: string) =>
      post(entityPath(type, id, 'report'), issueType === -1 ? { issue_type: issueType, description: description ?? '' } : { issue_type: issueType }),
  };
}
