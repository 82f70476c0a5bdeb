// The downloads store: the page's mirror of the open account's native offline store (which
// playlists are stored, their progress, which tracks are complete) and the operations the
// screens use. Everything runs on the page's one script thread; what is shared between flows
// (the store epoch, the account session, the reload's collection set) is explained where it
// is declared.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { AppEvent, AppEventListener } from '../../api/app-events';
import type { Id } from '../../api/ids';
import { paginateAll } from '../../api/paginate';
import type { Paged, Playlist, Track } from '../../api/records';
import { ApiError } from '../../platform/errors';
import type { ToastOptions } from '../../platform/toast';
import { downloadTexts } from './downloads-texts';
import {
  downloadState,
  offlineId,
  summaryToMeta,
  toPlaylistMeta,
  toTrackMeta,
  trxAddress,
  type StoredPlaylist,
} from './downloads-utils';
import {
  OFFLINE_UNAVAILABLE,
  offlineCommands,
  type NeedUrlsEvent,
  type OfflineBridge,
  type OfflineCommands,
  type PlaylistMeta,
  type PlaylistSummary,
  type StateEvent,
  type TrackEvent,
  type TrackStatus,
} from './offline-commands';
import { createSyncChains } from './sync-chain';

/** The last playlist whose download started or grew, and the last `at` the rail has shown. */
export interface RecentlyAdded {
  id: string | null;
  at: number;
  shownAt: number;
}

export interface DownloadsState {
  /** Stored playlists by id, each with the last status an `offline://state` event gave it. */
  playlists: Readonly<Record<string, StoredPlaylist>>;
  /** Stored ids as `offline_playlists` answered them, newest first. */
  order: readonly string[];
  /** Ids of the completed tracks. */
  completed: ReadonlySet<string>;
  /** The last status an `offline://track` event gave each track. */
  trackStatus: Readonly<Record<string, TrackStatus>>;
  /** Ids of playlists whose download is being started (page-lifetime). */
  starting: ReadonlySet<string>;
  recentlyAdded: RecentlyAdded;
}

/** The service's operations the downloads use. */
export interface DownloadsApi {
  playlist(id: Id): Promise<Playlist>;
  playlistTracks(id: Id, page: number): Promise<Paged<Track>>;
}

/** The playlists whose save to the library is in flight, with a way to follow changes. */
export interface SavingSet {
  has(id: string): boolean;
  subscribe(listener: () => void): () => void;
}

/**
 * What the store needs from the page. The seams under "neighbours" belong to other features
 * (reactions, the playlist page, analytics, navigation); `configure` plugs theirs in.
 */
export interface DownloadsPorts {
  bridge: OfflineBridge;
  api: DownloadsApi;
  generation: { current(): number; isCurrent(captured: number): boolean };
  /** The connectivity store's value, passed on to the worker when an account opens. */
  online(): boolean;
  /** What the navigator reports; a start is refused at once while it says offline. */
  navigatorOnline(): boolean;
  onAppEvent(listener: AppEventListener): () => void;
  toast(text: string, options?: ToastOptions): number;
  replaceToast(id: number, text: string): void;
  now(): number;

  // neighbours
  /** Saves a playlist to the library (announcing it on the event bus); resolves with the user's copy when one was made. */
  saveToLibrary(playlist: Playlist, generation: number): Promise<Playlist | null>;
  saving: SavingSet;
  /** Likes a playlist through the reactions flow; rejects when the service refuses. */
  like(playlist: Playlist): Promise<void>;
  isLiked(playlist: Playlist): boolean;
  /** The signed-in user's id; the account the store was opened for when not given. */
  me?: () => Id | null;
  /** Records a usage event. */
  track(name: string, params: Record<string, string | number>): void;
  /** Tells the playlist page that `requestedId` now has a library copy. */
  noteLibraryCopy(requestedId: string, copy: Playlist): void;
  /** Opens a playlist's page (the toasts' "مشاهده"). */
  openPlaylist(id: string): void;
}

export interface StartOptions {
  /** No toasts. */
  quiet?: boolean;
  /** Save the playlist to the library first (the rule of `prepareKeep`). */
  keep?: boolean;
}

export interface TrackIntoOptions {
  /** The account generation captured when the user chose the playlist. */
  session: number;
  /** The playlist held the track already. */
  wasThere: boolean;
}

type Outcome = 'saved' | 'refused' | 'none';

interface Prepared {
  header: Playlist;
  /** null: nothing new to store. */
  tracks: Track[] | null;
  outcome: Outcome;
  copy: Playlist | null;
}

/** Who a flow was started for: the account generation and the account session of the store. */
interface Ticket {
  generation: number;
  session: number;
}

const emptyContent = (): Pick<DownloadsState, 'playlists' | 'order' | 'completed' | 'trackStatus'> => ({
  playlists: {},
  order: [],
  completed: new Set(),
  trackStatus: {},
});

const ignore = () => undefined;

export function createDownloadsStore(initialPorts: DownloadsPorts) {
  const ports: DownloadsPorts = { ...initialPorts };
  const offline: OfflineCommands = offlineCommands({
    invoke: (cmd, args) => ports.bridge.invoke(cmd, args),
    listen: (event, handler) => ports.bridge.listen(event, handler),
  });
  const state: StoreApi<DownloadsState> = createStore<DownloadsState>(() => ({
    ...emptyContent(),
    starting: new Set(),
    recentlyAdded: { id: null, at: 0, shownAt: 0 },
  }));

  // Counts resets; a reload that began before a reset is thrown away.
  let epoch = 0;
  // Counts requests to open, close or wipe, taken when the request is made (not when it runs,
  // since they are chained): anything started for one session and finishing in another would
  // write into another account's store and is dropped.
  let session = 0;
  // Whether the session's account is open and its events belong to the store. Off from the
  // moment another account operation is requested: events still on their way from a store
  // being closed are the old account's.
  let accountOpen = false;
  let openedAccount: string | null = null;
  // Completions reported while reloads run; concurrent reloads share one set, a reset drops it.
  let collecting: { ids: Set<string>; users: number } | null = null;
  let accountChain: Promise<unknown> = Promise.resolve();
  let listening: Promise<void> | null = null;
  let unsubscribeBus: (() => void) | null = null;

  const ticketNow = (): Ticket => ({ generation: ports.generation.current(), session });
  const holds = (t: Ticket) => ports.generation.isCurrent(t.generation) && t.session === session;

  const stored = (id: string): StoredPlaylist | undefined => state.getState().playlists[id];

  // Writes that follow a wait go out only while the session's account is open: between the
  // request to open another account and its opening, the native side may still hold the old one.
  const requireOpen = () => {
    if (!accountOpen) throw OFFLINE_UNAVAILABLE;
  };

  function reset(): void {
    epoch += 1;
    collecting = null;
    state.setState(emptyContent());
  }

  function patchPlaylist(id: string, patch: Partial<StoredPlaylist>): void {
    const current = stored(id);
    if (!current) return;
    state.setState({ playlists: { ...state.getState().playlists, [id]: { ...current, ...patch } } });
  }

  function setStarting(id: string, on: boolean): void {
    const next = new Set(state.getState().starting);
    if (on) next.add(id);
    else next.delete(id);
    state.setState({ starting: next });
  }

  function signalAdded(id: string): void {
    state.setState({ recentlyAdded: { ...state.getState().recentlyAdded, id, at: ports.now() } });
  }

  const tracksOf = (id: string) => paginateAll((page) => ports.api.playlistTracks(id, page));

  // ---- reload

  async function reloadDownloads(): Promise<void> {
    requireOpen();
    const startedIn = epoch;
    const collected = collecting ?? (collecting = { ids: new Set(), users: 0 });
    collected.users += 1;
    try {
      const [summaries, completedIds] = await Promise.all([offline.playlists(), offline.completedIds()]);
      if (startedIn !== epoch) return;
      const before = state.getState();
      const playlists: Record<string, StoredPlaylist> = {};
      for (const summary of summaries) {
        const status = before.playlists[summary.id]?.status;
        playlists[summary.id] = status === undefined ? { ...summary } : { ...summary, status };
      }
      const completed = new Set([...completedIds, ...collected.ids]);
      const trackStatus: Record<string, TrackStatus> = {};
      for (const [track, status] of Object.entries(before.trackStatus)) {
        if (status !== 'completed' || completed.has(track)) trackStatus[track] = status;
      }
      state.setState({ playlists, order: summaries.map((s) => s.id), completed, trackStatus });
    } finally {
      collected.users -= 1;
      if (collected.users === 0 && collecting === collected) collecting = null;
    }
  }

  // ---- native events

  function onState(event: StateEvent): void {
    if (!accountOpen) return;
    if (event.status === 'no-space') ports.toast(downloadTexts.noSpace);
    const current = stored(event.playlist);
    if (!current) {
      reloadDownloads().catch(ignore);
      return;
    }
    const { status, total, completed, failed } = event;
    const playlists = { ...state.getState().playlists, [event.playlist]: { ...current, status, total, completed, failed, paused: status === 'paused' || status === 'no-space' } };
    let trackStatus = state.getState().trackStatus;
    // The single worker has left the playlist: nothing is downloading any more.
    if (status !== 'downloading' && status !== 'queued' && Object.values(trackStatus).includes('downloading')) {
      trackStatus = Object.fromEntries(Object.entries(trackStatus).map(([id, s]) => [id, s === 'downloading' ? 'pending' : s]));
    }
    state.setState({ playlists, trackStatus });
  }

  function onTrack(event: TrackEvent): void {
    if (!accountOpen) return;
    const completed = new Set(state.getState().completed);
    if (event.status === 'completed') {
      completed.add(event.track);
      collecting?.ids.add(event.track);
    } else {
      completed.delete(event.track);
      collecting?.ids.delete(event.track);
    }
    state.setState({ completed, trackStatus: { ...state.getState().trackStatus, [event.track]: event.status } });
  }

  function onNeedUrls(event: NeedUrlsEvent): void {
    if (!accountOpen) return;
    answerNeedUrls(event.playlist).catch(ignore);
  }

  function onBus(event: AppEvent): void {
    if (event.kind === 'playlist-deleted') {
      const id = offlineId(event.id);
      if (stored(id)) removePlaylistDownload(id).catch(ignore);
    } else if (event.kind === 'playlist-edited') {
      syncWithFreshHeader(offlineId(event.id)).catch(ignore);
    } else if (event.kind === 'synced' && event.cause.kind === 'track-removed') {
      syncWithFreshHeader(offlineId(event.cause.playlistId)).catch(ignore);
    }
  }

  /** Installs the page's listeners once; a failed installation is tried again at the next call. */
  function startListeners(): Promise<void> {
    unsubscribeBus ??= ports.onAppEvent(onBus);
    listening ??= Promise.all([offline.onState(onState), offline.onTrack(onTrack), offline.onNeedUrls(onNeedUrls)]).then(
      ignore,
      (err: unknown) => {
        listening = null;
        throw err;
      },
    );
    return listening;
  }

  // ---- fresh addresses for the worker

  /**
   * Fetches the playlist's tracks for the worker, whose addresses have expired. The answer is
   * handed over only while the account and session it was asked in still hold: the commands
   * act on whatever account is open by then.
   */
  async function answerNeedUrls(id: string): Promise<void> {
    const asked = ticketNow();
    let tracks: Track[];
    try {
      tracks = await tracksOf(id);
    } catch {
      if (holds(asked)) await offline.urlsFailed(id).catch(ignore);
      return;
    }
    if (!holds(asked)) return;
    requireOpen();
    await offline.updateUrls(id, tracks.map(toTrackMeta));
  }

  // ---- account operations, chained so that none overlaps another

  function chained<T>(operation: () => Promise<T>): Promise<T> {
    const run = accountChain.then(operation, operation);
    accountChain = run.catch(ignore);
    return run;
  }

  function openAccountStore(accountId: string): Promise<void> {
    const mine = ++session;
    accountOpen = false;
    return chained(async () => {
      reset();
      await startListeners().catch(ignore);
      await offline.openAccount(accountId);
      if (mine !== session) return;
      accountOpen = true;
      openedAccount = accountId.trim();
      await offline.setOnline(ports.online()).catch(ignore);
      await reloadDownloads().catch(ignore);
      const waiting = await offline.awaitingUrls().catch((): string[] => []);
      for (const id of waiting) answerNeedUrls(id).catch(ignore);
    });
  }

  function closeAccountStore(): Promise<void> {
    ++session;
    accountOpen = false;
    openedAccount = null;
    return chained(async () => {
      reset();
      await offline.closeAccount().catch(ignore);
      reset();
    });
  }

  /** Empties the account's store and closes it; the wipe's own failure is the operation's. */
  function wipeAccountStore(): Promise<void> {
    ++session;
    accountOpen = false;
    openedAccount = null;
    return chained(async () => {
      let failure: { error: unknown } | null = null;
      try {
        await offline.wipe();
      } catch (error) {
        failure = { error };
      }
      reset();
      await offline.closeAccount().catch(ignore);
      reset();
      if (failure) throw failure.error;
    });
  }

  // ---- syncs of stored playlists

  const chains = createSyncChains<{ header: PlaylistMeta; asked: Ticket }>(async (key, { header, asked }) => {
    const id = key.slice(key.indexOf(':') + 1);
    const tracks = await tracksOf(id);
    if (!holds(asked)) return false;
    requireOpen();
    await offline.sync(header, tracks.map(toTrackMeta));
    await reloadDownloads().catch(ignore);
    return true;
  });

  function requestSync(id: string, header: PlaylistMeta, ticket: number): Promise<boolean> {
    const asked = ticketNow();
    return chains.request(`${asked.generation}:${id}`, { header, asked }, ticket);
  }

  /** Sends a stored playlist's tracks again under its stored header; false when it is not stored or the sync failed. */
  async function syncStoredPlaylist(id: string): Promise<boolean> {
    const ticket = chains.ticket();
    const current = stored(id);
    if (!current) return false;
    return requestSync(id, summaryToMeta(current), ticket);
  }

  /** A sync after an edit elsewhere, under the service's fresh header (the stored one when it cannot be had). */
  async function syncWithFreshHeader(id: string): Promise<boolean> {
    const ticket = chains.ticket();
    if (!stored(id)) return false;
    const fresh = await ports.api.playlist(id).catch(() => null);
    const current = stored(id);
    if (!current) return false;
    return requestSync(id, fresh ? toPlaylistMeta(fresh) : summaryToMeta(current), ticket);
  }

  // ---- starting a download

  const isOwn = (playlist: Playlist) => {
    const me = ports.me ? ports.me() : openedAccount;
    const owner = playlist.user?.id;
    return me !== null && me !== undefined && owner !== undefined && owner !== null && String(owner) === String(me);
  };

  async function isStoredNow(id: string): Promise<boolean> {
    try {
      return (await offline.playlists()).some((s: PlaylistSummary) => s.id === id);
    } catch {
      return stored(id) !== undefined;
    }
  }

  /** Saves the playlist to the library as its kind asks, and decides what is stored. */
  async function prepareKeep(playlist: Playlist, tracks: Track[], generation: number): Promise<Prepared> {
    const id = offlineId(playlist.id);
    const header = playlist.is_curated === true ? playlist : await ports.api.playlist(id).catch(() => null);
    if (!header) return { header: playlist, tracks, outcome: 'none', copy: null };
    try {
      if (header.is_curated === true) {
        const copy = await ports.saveToLibrary(header, generation);
        if (!copy) return { header, tracks, outcome: 'saved', copy: null };
        const copyTracks = await tracksOf(offlineId(copy.id)).catch(() => null);
        if (copyTracks === null && (await isStoredNow(offlineId(copy.id)))) {
          return { header: copy, tracks: null, outcome: 'saved', copy };
        }
        return { header: copy, tracks: copyTracks && copyTracks.length > 0 ? copyTracks : tracks, outcome: 'saved', copy };
      }
      if (!isOwn(header) && !ports.isLiked(header)) {
        await ports.like(header);
        return { header, tracks, outcome: 'saved', copy: null };
      }
      return { header, tracks, outcome: 'none', copy: null };
    } catch {
      return { header, tracks, outcome: 'refused', copy: null };
    }
  }

  function failureToast(err: unknown): string {
    if (err === OFFLINE_UNAVAILABLE) return downloadTexts.unavailable;
    if (err instanceof ApiError) return err.message;
    return downloadTexts.startFailed;
  }

  /**
   * Starts (or grows) a playlist's download, by default saving it to the library first.
   * Resolves with the id of the playlist stored (a library copy's when one was made), or
   * undefined when nothing started; reports with its own toasts unless `quiet`.
   */
  async function startPlaylistDownload(playlist: Playlist, options: StartOptions = {}): Promise<string | undefined> {
    const { quiet = false, keep = true } = options;
    const id = offlineId(playlist.id);
    if (state.getState().starting.has(id) || (keep && ports.saving.has(id))) return undefined;
    const asked = ticketNow();
    setStarting(id, true);
    try {
      if (!ports.navigatorOnline()) {
        if (!quiet) ports.toast(downloadTexts.startFailed);
        return undefined;
      }
      let prepared: Prepared;
      let storedId: string;
      try {
        const tracks = await tracksOf(id);
        if (!holds(asked)) return undefined;
        prepared = keep ? await prepareKeep(playlist, tracks, asked.generation) : { header: playlist, tracks, outcome: 'none', copy: null };
        if (!holds(asked)) return undefined;
        requireOpen();
        if (prepared.tracks) await offline.download(toPlaylistMeta(prepared.header), prepared.tracks.map(toTrackMeta));
        if (!holds(asked)) return undefined;
        storedId = offlineId(prepared.header.id);
        if (storedId !== id && stored(id)) await offline.remove(id).catch(ignore);
        const header = prepared.header;
        const params: Record<string, string | number> = { track_count: prepared.tracks?.length ?? 0 };
        if (header.is_curated === true || header.is_private !== true) params.playlist_id = storedId;
        ports.track('download_start', params);
        await reloadDownloads().catch(ignore);
      } catch (err) {
        if (holds(asked) && !quiet) ports.toast(failureToast(err));
        return undefined;
      }
      if (!holds(asked)) return undefined;
      if (prepared.tracks === null && downloadState(stored(storedId)) === 'paused') await resumePlaylist(storedId);
      if (prepared.copy) ports.noteLibraryCopy(id, prepared.copy);
      if (!quiet) announceStart(prepared, storedId);
      signalAdded(storedId);
      return storedId;
    } finally {
      setStarting(id, false);
    }
  }

  function announceStart(prepared: Prepared, storedId: string): void {
    switch (prepared.outcome) {
      case 'saved': {
        const copy = prepared.copy;
        ports.toast(downloadTexts.savedToBoth, copy ? { action: { label: downloadTexts.view, run: () => ports.openPlaylist(offlineId(copy.id)) } } : {});
        return;
      }
      case 'refused':
        ports.toast(downloadTexts.saveRefused);
        return;
      case 'none':
        ports.toast(downloadTexts.added(prepared.header.title ?? stored(storedId)?.title ?? ''));
        return;
    }
  }

  function startingSettled(id: string): Promise<void> {
    if (!state.getState().starting.has(id)) return Promise.resolve();
    return new Promise((resolve) => {
      const stop = state.subscribe((s) => {
        if (!s.starting.has(id)) {
          stop();
          resolve();
        }
      });
    });
  }

  /**
   * After a track was added to a playlist (or found there already), starts or resumes the
   * playlist's download and reports with its own toasts.
   */
  async function downloadTrackInto(playlist: Playlist, trackId: Id, options: TrackIntoOptions): Promise<void> {
    const { session: captured, wasThere } = options;
    const current = () => ports.generation.isCurrent(captured);
    if (!current()) return;
    const id = offlineId(playlist.id);
    const track = offlineId(trackId);
    const title = playlist.title ?? '';
    const view = { action: { label: downloadTexts.view, run: () => ports.openPlaylist(id) } };
    const success = wasThere ? downloadTexts.trackWasThereStarted(title) : downloadTexts.trackAddedStarted(title);
    const notStarted = downloadTexts.trackNotStarted(title);

    await startingSettled(id);
    if (!current()) return;
    const before = stored(id);
    if (!before) {
      const result = await startPlaylistDownload(playlist, { quiet: true, keep: false });
      if (!current()) return;
      if (result !== undefined) ports.toast(success, view);
      else ports.toast(notStarted);
      return;
    }
    if (wasThere && state.getState().completed.has(track)) {
      ports.toast(downloadTexts.trackAlreadyDownloaded(title), view);
      return;
    }
    if (downloadState(before) === 'paused') {
      if (!(await resumePlaylist(id)) || !current()) return;
    }
    const shown = ports.toast(success, view);
    signalAdded(id);
    const synced = await syncStoredPlaylist(id);
    if (!synced && current() && !state.getState().completed.has(track)) ports.replaceToast(shown, notStarted);
  }

  // ---- pause, resume, retry, remove: the store changes first; the next state event corrects it

  async function pausePlaylist(id: string): Promise<void> {
    patchPlaylist(id, { paused: true, status: 'paused' });
    try {
      await offline.pause(id);
    } catch {
      ports.toast(downloadTexts.unavailable);
    }
  }

  async function resumePlaylist(id: string): Promise<boolean> {
    patchPlaylist(id, { paused: false, status: 'queued' });
    try {
      await offline.resume(id);
    } catch {
      ports.toast(downloadTexts.unavailable);
      return false;
    }
    signalAdded(id);
    return true;
  }

  async function retryPlaylist(id: string): Promise<boolean> {
    patchPlaylist(id, { paused: false, failed: 0, status: 'queued' });
    try {
      await offline.retry(id);
    } catch {
      ports.toast(downloadTexts.unavailable);
      return false;
    }
    signalAdded(id);
    return true;
  }

  /** Removes one playlist's download; a failure of the removal reaches the caller. */
  async function removePlaylistDownload(id: string): Promise<void> {
    await offline.remove(id);
    await reloadDownloads().catch(ignore);
  }

  /** Deletes every download of the account (the settings page); a failure of the clear reaches the caller. */
  async function clearDownloads(): Promise<void> {
    await offline.clear();
    await reloadDownloads().catch(ignore);
  }

  return {
    /** The observable state; read it through the hooks, or `getState`/`subscribe` outside views. */
    state,
    /** The raw command wrappers (usage for the settings page, tracks for the playlist page). */
    offline,
    /** Replaces some of the ports; the app shell plugs the neighbouring features in at start-up. */
    configure(patch: Partial<DownloadsPorts>): void {
      Object.assign(ports, patch);
    },
    startListeners,
    openAccountStore,
    closeAccountStore,
    wipeAccountStore,
    reloadDownloads,
    answerNeedUrls,
    startPlaylistDownload,
    downloadTrackInto,
    pausePlaylist,
    resumePlaylist,
    retryPlaylist,
    removePlaylistDownload,
    clearDownloads,
    syncStoredPlaylist,
    syncWithFreshHeader,
    storedPlaylist: (id: Id): StoredPlaylist | undefined => stored(offlineId(id)),
    isStarting: (id: Id): boolean => state.getState().starting.has(offlineId(id)),
    isSavingToLibrary: (id: Id): boolean => ports.saving.has(offlineId(id)),
    subscribeSaving: (listener: () => void) => ports.saving.subscribe(listener),
    /** Whether the track is completed in the open account's store. */
    isTrackOffline: (id: Id): boolean => state.getState().completed.has(offlineId(id)),
    /** The player's address rule: the trx address of a completed track, else null. */
    localTrackUrl: (id: Id): string | null => (state.getState().completed.has(offlineId(id)) ? trxAddress('track', offlineId(id)) : null),
    /** The rail records the `at` it has flashed. */
    markRecentlyShown(at: number): void {
      state.setState({ recentlyAdded: { ...state.getState().recentlyAdded, shownAt: at } });
    },
  };
}

export type DownloadsStore = ReturnType<typeof createDownloadsStore>;
