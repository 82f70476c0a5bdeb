// Offline listening, the page's side: the downloads store over the native offline store, the
// download control, badge and remove-download dialog, and the record mapping. Main page only.
//
// Wiring (done once by the page):
// - start-up: `downloads.startListeners()`;
// - sign-in / sign-out (the auth store's account data port): `downloads.openAccountStore(accountId)`
//   with the token's `user_id`, `downloads.closeAccountStore()`, or `downloads.wipeAccountStore()`
//   when the user chose to delete the downloads (its failure is the sign-out's to report);
//   the three run one after another, each after the previous settled;
// - the player engine's address rule: `localUrl: downloads.localTrackUrl` (or
//   `downloads.isTrackOffline(id)` with `trxAddress('track', id)`);
// - neighbours, through `downloads.configure({...})`: `saveToLibrary`, `saving` (and so
//   `isSavingToLibrary`) and `like`/`isLiked` from the reactions, `me` (the signed-in user's
//   id; the opened account's id otherwise), `track` (analytics), `noteLibraryCopy` (the
//   playlist page's download-copy map) and `openPlaylist` (navigation to "/playlist/" + id).
export { downloads, DownloadsContext, useDownloadsStore } from './instance';
export {
  createDownloadsStore,
  type DownloadsApi,
  type DownloadsPorts,
  type DownloadsState,
  type DownloadsStore,
  type RecentlyAdded,
  type SavingSet,
  type StartOptions,
  type TrackIntoOptions,
} from './downloads.store';
export {
  badgeLabels,
  downloadProgress,
  downloadState,
  downloadStatusLine,
  offlinePlaylistTracks,
  playlistBadgeState,
  summaryToMeta,
  summaryToPlaylist,
  toPlaylistMeta,
  toTrackMeta,
  trackBadgeState,
  trackStateIn,
  trxAddress,
  TRX_ORIGIN,
  type BadgeState,
  type DownloadState,
  type StoredPlaylist,
} from './downloads-utils';
export {
  OFFLINE_UNAVAILABLE,
  type OfflineTrack,
  type PlaylistMeta,
  type PlaylistStatus,
  type PlaylistSummary,
  type TrackMeta,
  type TrackStatus,
} from './offline-commands';
export {
  offlineTracksQuery,
  useDownloads,
  useDownloadStarting,
  useDownloadState,
  useHasDownloads,
  useIsTrackOffline,
  useOfflineTracks,
  useRecentlyAdded,
  useStoredPlaylist,
  useStoredPlaylists,
  useTrackDownloadState,
} from './hooks/use-downloads';
export { DownloadControl, type DownloadControlProps } from './components/download-control';
export { DownloadBadge, type DownloadBadgeProps } from './components/download-badge';
export { RemoveDownloadDialog, type RemoveDownloadDialogProps } from './components/remove-download-dialog';
