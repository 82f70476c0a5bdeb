// Narrow reads of the downloads store for views.
import { keepPreviousData, queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import type { Id } from '../../../api/ids';
import { downloadState, offlineId, trackStateIn, type DownloadState, type StoredPlaylist } from '../downloads-utils';
import type { DownloadsState, DownloadsStore } from '../downloads.store';
import { useDownloadsStore } from '../instance';
import type { OfflineTrack, TrackStatus } from '../offline-commands';

export function useDownloads<T>(selector: (state: DownloadsState) => T): T {
  return useStore(useDownloadsStore().state, selector);
}

export function useStoredPlaylist(id: Id): StoredPlaylist | undefined {
  const key = offlineId(id);
  return useDownloads((s) => s.playlists[key]);
}

export function useDownloadState(id: Id): DownloadState {
  return downloadState(useStoredPlaylist(id));
}

/** The stored playlists, newest first. */
export function useStoredPlaylists(): StoredPlaylist[] {
  return useDownloads(useShallow((s) => s.order.flatMap((id) => (s.playlists[id] ? [s.playlists[id]] : []))));
}

export function useHasDownloads(): boolean {
  return useDownloads((s) => s.order.length > 0);
}

/** While its download is being started or it is being saved to the library: the control shows a spinner. */
export function useDownloadStarting(id: Id): boolean {
  const store = useDownloadsStore();
  const key = offlineId(id);
  const starting = useDownloads((s) => s.starting.has(key));
  const saving = useSyncExternalStore(store.subscribeSaving, () => store.isSavingToLibrary(key));
  return starting || saving;
}

export function useIsTrackOffline(id: Id): boolean {
  const key = offlineId(id);
  return useDownloads((s) => s.completed.has(key));
}

/** A track's state within a stored playlist (its `offline_tracks` row when the page has it). */
export function useTrackDownloadState(trackId: Id, row?: Pick<OfflineTrack, 'status'> | null): TrackStatus {
  const key = offlineId(trackId);
  const fromEvent = useDownloads((s) => s.trackStatus[key]);
  const completed = useDownloads((s) => s.completed.has(key));
  return trackStateIn(fromEvent, completed, row);
}

export function useRecentlyAdded() {
  return useDownloads(useShallow((s) => s.recentlyAdded));
}

export function offlineTracksQuery(store: DownloadsStore, id: Id, enabled = true) {
  const key = offlineId(id);
  return queryOptions({
    queryKey: ['offline-tracks', key] as const,
    queryFn: () => store.offline.tracks(key),
    enabled,
    placeholderData: keepPreviousData,
    // The stored tracks come from this machine, not the service.
    networkMode: 'always',
  });
}

/**
 * The stored tracks of a playlist for its page: asked only while it is stored, kept while
 * asked again, and asked again whenever its completed, failed or total count changes.
 */
export function useOfflineTracks(id: Id) {
  const store = useDownloadsStore();
  const stored = useStoredPlaylist(id);
  const options = offlineTracksQuery(store, id, stored !== undefined);
  const client = useQueryClient();
  const key = offlineId(id);
  const counts = stored ? `${stored.completed}/${stored.failed}/${stored.total}` : null;
  const seen = useRef(counts);
  useEffect(() => {
    if (counts !== null && seen.current !== null && counts !== seen.current) {
      void client.invalidateQueries({ queryKey: ['offline-tracks', key], exact: true });
    }
    seen.current = counts;
  }, [counts, client, key]);
  return useQuery(options);
}
