// The downloads' pure rules: display states, status lines, badge states, stored media
// addresses, and the mapping between catalogue records and the offline store's records.
import type { Id } from '../../api/ids';
import type { Playlist, Track } from '../../api/records';
import { joinArtists, toPersianDigits } from '../../platform/text';
import type { OfflineTrack, PlaylistMeta, PlaylistStatus, PlaylistSummary, TrackMeta, TrackStatus } from './offline-commands';

/** A stored playlist in the store: its summary and the last status an event reported for it. */
export interface StoredPlaylist extends PlaylistSummary {
  status?: PlaylistStatus;
}

export type DownloadState = 'none' | 'completed' | 'paused' | 'failed' | 'downloading';

export type BadgeState = 'done' | 'downloading' | 'paused' | 'failed' | 'queued';

/** The display state of a playlist from its stored summary; the first rule that holds wins. */
export function downloadState(stored: StoredPlaylist | null | undefined): DownloadState {
  if (!stored) return 'none';
  // An empty playlist counts as completed.
  if (stored.completed >= stored.total) return 'completed';
  if (stored.paused || stored.status === 'paused' || stored.status === 'waiting-for-network' || stored.status === 'no-space') return 'paused';
  if (stored.status === 'failed') return 'failed';
  if (stored.status === undefined && stored.failed > 0 && stored.completed + stored.failed >= stored.total) return 'failed';
  return 'downloading';
}

/** completed ÷ total, 0 for an empty playlist. */
export function downloadProgress(stored: Pick<PlaylistSummary, 'completed' | 'total'>): number {
  return stored.total > 0 ? Math.min(1, stored.completed / stored.total) : 0;
}

/** The one-line status of a stored playlist, in Persian digits. */
export function downloadStatusLine(stored: StoredPlaylist): string {
  const counts = `${toPersianDigits(stored.completed)} از ${toPersianDigits(stored.total)} آهنگ`;
  switch (downloadState(stored)) {
    case 'completed':
      return `دانلودشده • ${toPersianDigits(stored.total)} آهنگ`;
    case 'paused':
      return stored.status === 'no-space' ? `فضای کافی نیست • ${counts}` : `متوقفشده • ${counts}`;
    case 'failed':
      return `دانلود ناقص ماند • ${counts}`;
    case 'downloading':
    case 'none':
      return `در حال دانلود • ${counts}`;
  }
}

/** Tooltip and accessible name of each badge state. */
export const badgeLabels: Readonly<Record<BadgeState, string>> = {
  done: 'دانلودشده',
  downloading: 'در حال دانلود',
  paused: 'متوقفشده',
  failed: 'دانلود نشد',
  queued: 'در صف دانلود',
};

export function playlistBadgeState(state: DownloadState): BadgeState {
  switch (state) {
    case 'none':
      return 'queued';
    case 'downloading':
      return 'downloading';
    case 'paused':
      return 'paused';
    case 'completed':
      return 'done';
    case 'failed':
      return 'failed';
  }
}

export function trackBadgeState(status: TrackStatus): BadgeState {
  switch (status) {
    case 'pending':
      return 'queued';
    case 'downloading':
      return 'downloading';
    case 'completed':
      return 'done';
    case 'failed':
      return 'failed';
  }
}

/** A track's state within a stored playlist: the last event, else the completed set, else its stored row. */
export function trackStateIn(fromEvent: TrackStatus | undefined, completed: boolean, row?: Pick<OfflineTrack, 'status'> | null): TrackStatus {
  return fromEvent ?? (completed ? 'completed' : (row?.status ?? 'pending'));
}

export const TRX_ORIGIN = 'http://trx.localhost/';

/** The address of stored media: a cover by its stored name, or a completed track by its id. */
export function trxAddress(kind: 'image' | 'track', value: string): string {
  return `${TRX_ORIGIN}${kind}/${encodeURIComponent(value)}`;
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/** A stored playlist as a catalogue record, its stored cover served through trx. */
export function summaryToPlaylist(summary: PlaylistSummary): Playlist {
  return {
    type: 'playlist',
    id: summary.id,
    title: summary.title,
    image: summary.local_image ? trxAddress('image', summary.local_image) : summary.image,
    description: summary.description,
    is_private: summary.is_private,
    is_curated: summary.is_curated,
    user: summary.username ? { id: '', username: summary.username, image: summary.user_image } : null,
  };
}

/** The stored tracks as catalogue records in playlist order; a row whose record does not parse is left out. */
export function offlinePlaylistTracks(rows: readonly OfflineTrack[]): Track[] {
  const tracks: Track[] = [];
  for (const row of [...rows].sort((a, b) => a.position - b.position)) {
    let record: unknown;
    try {
      record = JSON.parse(row.json);
    } catch {
      continue;
    }
    if (record === null || typeof record !== 'object' || Array.isArray(record)) continue;
    const track = record as Track;
    tracks.push(row.local_image ? { ...track, image: trxAddress('image', row.local_image) } : track);
  }
  return tracks;
}

/** The header the offline store takes, from a catalogue playlist. */
export function toPlaylistMeta(playlist: Playlist): PlaylistMeta {
  const owner = playlist.user ?? null;
  return {
    id: String(playlist.id),
    title: playlist.title ?? '',
    description: textOrNull(playlist.description),
    image: textOrNull(playlist.image),
    is_private: playlist.is_private === true,
    username: textOrNull(owner?.username) ?? textOrNull(owner?.name),
    user_image: textOrNull(owner?.image),
    is_curated: playlist.is_curated === true,
  };
}

/** The header of a stored playlist, unchanged. */
export function summaryToMeta(summary: PlaylistSummary): PlaylistMeta {
  const { id, title, description, image, is_private, username, user_image, is_curated } = summary;
  return { id, title, description, image, is_private, username, user_image, is_curated };
}

/**
 * A catalogue track as the offline store takes it. The store refuses the whole list over one
 * track without a title or a numeric duration, so those fall back to empty and 0.
 */
export function toTrackMeta(track: Track): TrackMeta {
  return {
    id: String(track.id),
    title: typeof track.title === 'string' ? track.title : '',
    image: textOrNull(track.image),
    artists: joinArtists(track.artists),
    duration: typeof track.duration === 'number' && Number.isFinite(track.duration) ? track.duration : 0,
    size: null,
    url: textOrNull(track.url),
    json: JSON.stringify(track),
  };
}

/** An id as the offline store keeps it. */
export const offlineId = (id: Id): string => String(id);
