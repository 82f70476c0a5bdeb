// The native offline store's commands and events as the page uses them (docs/bridge.md; the
// records' JSON forms are the native side's). Every wrapper passes the native error text on
// as its rejection: "offline-unavailable" when no account is open, "invalid-id", an index
// error's text, or the "invalid args …" text of a malformed argument.
import type { EventHandler, Unlisten } from '../../platform/bridge';

/** A stored track's state. */
export type TrackStatus = 'pending' | 'downloading' | 'completed' | 'failed';

/** The `status` of an `offline://state` event. */
export type PlaylistStatus = 'queued' | 'paused' | 'waiting-for-network' | 'downloading' | 'no-space' | 'completed' | 'failed';

/** The header of a playlist handed to `offline_download` and `offline_sync`. */
export interface PlaylistMeta {
  id: string;
  title: string;
  description: string | null;
  image: string | null;
  is_private: boolean;
  username: string | null;
  user_image: string | null;
  is_curated: boolean;
}

/** One track handed to the offline commands; `json` is the catalogue record, given back unchanged. */
export interface TrackMeta {
  id: string;
  title: string;
  image: string | null;
  artists: string;
  duration: number;
  size: number | null;
  url: string | null;
  json: string;
}

/** A stored playlist as `offline_playlists` answers it. */
export interface PlaylistSummary {
  id: string;
  title: string;
  description: string | null;
  image: string | null;
  is_private: boolean;
  username: string | null;
  user_image: string | null;
  is_curated: boolean;
  /** The stored cover's name, for a trx image address. */
  local_image: string | null;
  paused: boolean;
  total: number;
  completed: number;
  failed: number;
}

/** A stored track as `offline_tracks` answers it, in playlist order. */
export interface OfflineTrack {
  id: string;
  position: number;
  title: string;
  image: string | null;
  local_image: string | null;
  json: string;
  status: TrackStatus;
  attempts: number;
  remote_url: string | null;
  size: number | null;
}

export interface StateEvent {
  kind: 'state';
  playlist: string;
  status: PlaylistStatus;
  total: number;
  completed: number;
  failed: number;
}

export interface TrackEvent {
  kind: 'track';
  playlist: string;
  track: string;
  status: TrackStatus;
}

export interface NeedUrlsEvent {
  kind: 'need-urls';
  playlist: string;
}

export const OFFLINE_STATE_EVENT = 'offline://state';
export const OFFLINE_TRACK_EVENT = 'offline://track';
export const OFFLINE_NEED_URLS_EVENT = 'offline://need-urls';

/** The bridge as the downloads store reaches it; the page's own `invoke` and `listen` by default. */
export interface OfflineBridge {
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten>;
}

/** The answer of the native store when no account is open. */
export const OFFLINE_UNAVAILABLE = 'offline-unavailable';

const playlistStatuses: ReadonlySet<unknown> = new Set<PlaylistStatus>([
  'queued',
  'paused',
  'waiting-for-network',
  'downloading',
  'no-space',
  'completed',
  'failed',
]);
const trackStatuses: ReadonlySet<unknown> = new Set<TrackStatus>(['pending', 'downloading', 'completed', 'failed']);

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';
const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

// Any page may emit page events under any name, so a payload is read, never trusted.

export function readStateEvent(payload: unknown): StateEvent | null {
  if (!isObject(payload) || !isText(payload.playlist) || !playlistStatuses.has(payload.status)) return null;
  const { total, completed, failed } = payload;
  if (!isCount(total) || !isCount(completed) || !isCount(failed)) return null;
  return { kind: 'state', playlist: payload.playlist, status: payload.status as PlaylistStatus, total, completed, failed };
}

export function readTrackEvent(payload: unknown): TrackEvent | null {
  if (!isObject(payload) || !isText(payload.playlist) || !isText(payload.track) || !trackStatuses.has(payload.status)) return null;
  return { kind: 'track', playlist: payload.playlist, track: payload.track, status: payload.status as TrackStatus };
}

export function readNeedUrlsEvent(payload: unknown): NeedUrlsEvent | null {
  if (!isObject(payload) || !isText(payload.playlist)) return null;
  return { kind: 'need-urls', playlist: payload.playlist };
}

function listOf<T>(answer: unknown, keep: (item: unknown) => item is T): T[] {
  if (!Array.isArray(answer)) throw new Error('offline store answered in an unknown shape');
  return answer.filter(keep);
}

const isSummary = (item: unknown): item is PlaylistSummary => isObject(item) && isText(item.id);
const isOfflineTrack = (item: unknown): item is OfflineTrack => isObject(item) && isText(item.id);

/** The offline commands over one bridge. */
export function offlineCommands(bridge: OfflineBridge) {
  const call = <T = null>(cmd: string, args: Record<string, unknown> = {}) => bridge.invoke<T>(cmd, args);
  return {
    openAccount: (account: string) => call('offline_open_account', { account }),
    closeAccount: () => call('offline_close_account'),
    /** Answers true when the playlist was not stored before. */
    download: (playlist: PlaylistMeta, tracks: TrackMeta[]) => call<boolean>('offline_download', { playlist, tracks }),
    sync: (playlist: PlaylistMeta, tracks: TrackMeta[]) => call<boolean>('offline_sync', { playlist, tracks }),
    updateUrls: (playlistId: string, tracks: TrackMeta[]) => call('offline_update_urls', { playlistId, tracks }),
    urlsFailed: (id: string) => call('offline_urls_failed', { id }),
    awaitingUrls: async () => listOf(await call<unknown>('offline_awaiting_urls'), isText),
    setOnline: (online: boolean) => call('offline_set_online', { online }),
    pause: (id: string) => call('offline_pause', { id }),
    resume: (id: string) => call('offline_resume', { id }),
    retry: (id: string) => call('offline_retry', { id }),
    remove: (id: string) => call('offline_remove', { id }),
    /** Newest stored first. */
    playlists: async () => listOf(await call<unknown>('offline_playlists'), isSummary),
    tracks: async (id: string) => listOf(await call<unknown>('offline_tracks', { id }), isOfflineTrack),
    completedIds: async () => listOf(await call<unknown>('offline_completed_ids'), isText),
    /** Bytes of the stored tracks and covers. */
    usage: async () => {
      const bytes = await call<unknown>('offline_usage');
      return typeof bytes === 'number' && Number.isFinite(bytes) && bytes >= 0 ? bytes : 0;
    },
    clear: () => call('offline_clear'),
    wipe: () => call('offline_wipe'),
    onState: (handler: (event: StateEvent) => void) => listenRead(bridge, OFFLINE_STATE_EVENT, readStateEvent, handler),
    onTrack: (handler: (event: TrackEvent) => void) => listenRead(bridge, OFFLINE_TRACK_EVENT, readTrackEvent, handler),
    onNeedUrls: (handler: (event: NeedUrlsEvent) => void) => listenRead(bridge, OFFLINE_NEED_URLS_EVENT, readNeedUrlsEvent, handler),
  };
}

export type OfflineCommands = ReturnType<typeof offlineCommands>;

function listenRead<E>(bridge: OfflineBridge, event: string, read: (payload: unknown) => E | null, handler: (event: E) => void): Promise<Unlisten> {
  return bridge.listen<unknown>(event, (payload) => {
    const value = read(payload);
    if (value !== null) handler(value);
  });
}
