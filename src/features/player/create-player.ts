// The main window's player: the player store (queue, status, volume, shuffle and the
// operations), the playhead store, and the engine logic that binds one audio engine to them.
//
// Every load raises the load generation and every asynchronous step of a load (the record
// request, the watchdog) checks it is still current, so a late answer for a track the user
// has left never touches the queue or the status. Timers are single: starting one clears its
// predecessor. Everything runs on the page's one script thread.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { offlineText } from '../../platform/text';
import type { AudioEngine } from './audio-player/types';
import { createContinuation, SIMILAR_LEAD_SEC } from './continuation';
import { createStatsReporter, pickStatsUrl, statsContext, statsUrlForAccount, type StatsSend } from './play-stats';
import type { PlayerApi } from './player-api';
import { parsePlayerState, parseShuffleState, parseVolumeState, PLAYER_STATE, SHUFFLE_STATE, VOLUME_STATE } from './player-state';
import {
  BACKOFF_MS,
  clampVolume,
  classifyRecordFailure,
  cleanTrack,
  DEFAULT_FAILURE_TEXT,
  hasAddress,
  LOAD_WATCHDOG_MS,
  MAX_LOCAL_RELOADS,
  MAX_SKIPS_IN_A_ROW,
  RECOVERED_AFTER_SEC,
  SAVE_DEBOUNCE_MS,
  SAVE_DRIFT_SEC,
  SKIP_TEXT,
  STALL_MS,
  START_GRACE_MS,
} from './player-utils';
import {
  advance,
  appendTracks,
  createQueue,
  currentTrack,
  deriveSimilar,
  insertNext,
  isActive,
  isBusy,
  moveUpcomingEntry,
  nextRepeat,
  removeAtPosition,
  stepBack,
  toggleQueueShuffle,
  upcoming,
  type PlayerStatus,
  type PlayQueue,
  type QueuePagination,
  type QueueSource,
  type QueueTrack,
  type TrackId,
} from './queue';

export interface StopOptions {
  /** Empties the queue and writes "null" to the `player` state. */
  clear?: boolean;
  /** With `clear`: shuffle off, saved as "false". */
  resetMode?: boolean;
}

export interface PlayerState {
  queue: PlayQueue | null;
  status: PlayerStatus;
  /** The element's volume, 0..1. */
  volume: number;
  /** The user's shuffle choice, applied to every new queue. */
  shuffle: boolean;

  playTracks(tracks: readonly QueueTrack[], index: number, source: QueueSource | null, pagination?: QueuePagination | null): void;
  pause(): void;
  toggle(): void;
  next(): void;
  previous(): void;
  seek(seconds: number): void;
  setVolume(volume: number): void;
  toggleShuffle(): void;
  cycleRepeat(): void;
  /** Restores the saved volume, queue and shuffle flag; called once by the signed-in shell. */
  restore(): Promise<void>;
  playNext(tracks: readonly QueueTrack[]): void;
  /** The number of tracks actually added (those already queued are not counted). */
  addToQueue(tracks: readonly QueueTrack[]): number;
  skipTo(position: number): void;
  removeAt(position: number): void;
  removeTrack(id: TrackId): boolean;
  moveUpcoming(from: number, to: number): void;
  loadMore(): void;
  toggleMute(): void;
  stop(options?: StopOptions): void;
}

export interface Playhead {
  position: number;
  duration: number;
}

export interface StatePort {
  load(name: string): Promise<string | null>;
  save(name: string, json: string): Promise<unknown>;
}

export interface PlayerDeps {
  engine: AudioEngine;
  api: PlayerApi;
  state: StatePort;
  /** The browser's online flag. */
  online(): boolean;
  /** Subscribes to the window's "online" event; returns the removal. */
  onOnline(listener: () => void): () => void;
  /** The local address of a completed offline copy of the track, else null. */
  localUrl(id: TrackId): string | null;
  /** The signed-in account's id, or null. */
  account(): string | null;
  /** Shows a failure; the empty text means the default failure text. */
  onError(text: string): void;
  /**
   * Posts a statistics record; the player hands over only addresses that passed the path and
   * account rules. Defaults to the API port's `postStats`.
   */
  sendStats?: StatsSend;
  /** Whether a `stats_url` may be requested at all (the site-path rule). */
  isSafeStatsPath(url: string): boolean;
}

export interface Player {
  usePlayer: UseBoundStore<StoreApi<PlayerState>>;
  usePlayhead: UseBoundStore<StoreApi<Playhead>>;
  /** Saves the `player` state at once; settles when written (failures ignored). */
  persistNow(): Promise<void>;
  /** Sends the counted statistics as not completed; settles when the post has ended. */
  reportNow(): Promise<void>;
  /**
   * `reportNow` for leaving the signed-in state, to be awaited before the tokens are cleared:
   * the record goes out with the account's token, and the current play is not counted further
   * (the sign-out that follows stops the player; if it does not, counting resumes with the
   * next track).
   */
  flushPlayStatistics(): Promise<void>;
  /** Removes every listener and timer (tests, hot reload). */
  dispose(): void;
}

interface LoadPlan {
  start: number;
  fresh: boolean;
  streamOnly?: boolean;
  resume?: boolean;
}

type Timer = ReturnType<typeof setTimeout> | undefined;

export function createPlayer(deps: PlayerDeps): Player {
  const { engine, api } = deps;

  // ---- engine-internal state ----
  let generation = 0;
  let loadedId: TrackId | null = null;
  let loadedLocal = false;
  let wantPlaying = false;
  let retried = false;
  let backoffStep = 0;
  let anchor: number | null = null;
  let skipCount = 0;
  let localReloads = 0;
  let historyPending: TrackId | null = null;
  let lastRecorded: TrackId | null = null;
  let lastVolume = 1;
  let lastSavedPosition = 0;
  let lastTimePosition: number | null = null;
  let statsHeld: TrackId | null = null;
  // Work of a load that can wait until the element has started (the fresh record when an
  // address was at hand, the continuation checks): started together with the media request it
  // would compete with it for the connection and the page's thread, and the first sound comes
  // later. It runs at the load's first "playing", or after START_GRACE_MS, whichever is first.
  let afterStart: { generation: number; run: () => void; timer: Timer } | null = null;
  let stallTimer: Timer;
  let watchdog: Timer;
  let backoffTimer: Timer;
  let playerSaveTimer: Timer;
  let volumeSaveTimer: Timer;

  const clear = (t: Timer) => {
    if (t !== undefined) clearTimeout(t);
  };
  const clearStall = () => {
    clear(stallTimer);
    stallTimer = undefined;
  };
  const clearWatchdog = () => {
    clear(watchdog);
    watchdog = undefined;
  };
  const clearBackoff = () => {
    clear(backoffTimer);
    backoffTimer = undefined;
  };

  const usePlayhead = create<Playhead>(() => ({ position: 0, duration: 0 }));
  const usePlayer = create<PlayerState>(() => ({
    queue: null,
    status: 'idle',
    volume: 1,
    shuffle: false,
    playTracks,
    pause,
    toggle,
    next,
    previous,
    seek,
    setVolume,
    toggleShuffle,
    cycleRepeat,
    restore,
    playNext,
    addToQueue,
    skipTo,
    removeAt,
    removeTrack,
    moveUpcoming,
    loadMore,
    toggleMute,
    stop,
  }));

  const get = () => usePlayer.getState();
  const setStatus = (status: PlayerStatus) => {
    if (get().status !== status) usePlayer.setState({ status });
  };
  const setQueue = (queue: PlayQueue | null) => usePlayer.setState({ queue });
  const current = (): QueueTrack | null => {
    const q = get().queue;
    return q ? currentTrack(q) : null;
  };

  const continuation = createContinuation({ api, getQueue: () => get().queue, setQueue });

  const send: StatsSend = deps.sendStats ?? ((url, record) => api.postStats(url, record));
  const stats = createStatsReporter((url, record) => {
    if (!deps.isSafeStatsPath(url)) return Promise.resolve();
    // The account rule that picked the address is checked again at sending: the account may
    // have changed since.
    if (!statsUrlForAccount(url, deps.account())) return Promise.resolve();
    return send(url, record);
  });

  function deferUntilStarted(g: number, run: () => void): void {
    const previous = afterStart;
    if (previous && previous.generation === g) {
      const first = previous.run;
      previous.run = () => {
        first();
        run();
      };
      return;
    }
    if (previous) clear(previous.timer);
    const entry = { generation: g, run, timer: undefined as Timer };
    entry.timer = setTimeout(() => runAfterStart(), START_GRACE_MS);
    afterStart = entry;
  }

  function runAfterStart(): void {
    const entry = afterStart;
    if (!entry) return;
    afterStart = null;
    clear(entry.timer);
    if (entry.generation === generation) entry.run();
  }

  // ---- saving ----
  const saveState = (name: string, value: unknown): Promise<void> =>
    Promise.resolve()
      .then(() => deps.state.save(name, JSON.stringify(value)))
      .then(
        () => undefined,
        () => undefined,
      );

  const savePlayer = (): Promise<void> => {
    const queue = get().queue;
    const positionSec = usePlayhead.getState().position;
    lastSavedPosition = positionSec;
    return queue ? saveState(PLAYER_STATE, { queue, positionSec }) : Promise.resolve();
  };

  const schedulePlayerSave = () => {
    if (playerSaveTimer !== undefined) return;
    playerSaveTimer = setTimeout(() => {
      playerSaveTimer = undefined;
      void savePlayer();
    }, SAVE_DEBOUNCE_MS);
  };

  const cancelPlayerSave = () => {
    clear(playerSaveTimer);
    playerSaveTimer = undefined;
  };

  // ---- recovery ----
  function resetRecovery(): void {
    clearStall();
    clearWatchdog();
    clearBackoff();
    retried = false;
    backoffStep = 0;
    anchor = null;
    localReloads = 0;
  }

  function fail(text: string): void {
    resetRecovery();
    wantPlaying = false;
    loadedId = null;
    engine.pause();
    setStatus('paused');
    deps.onError(text);
  }

  function jump(queue: PlayQueue): void {
    void stats.flush(true);
    resetRecovery();
    wantPlaying = true;
    setQueue(queue);
    load({ start: 0, fresh: true });
  }

  function skip(text: string, failingId: TrackId): void {
    const q = get().queue;
    const candidate = wantPlaying && q ? advance(q, false) : null;
    const candidateTrack = candidate ? currentTrack(candidate) : null;
    if (
      !q ||
      !candidate ||
      !candidateTrack ||
      candidateTrack.id === failingId ||
      skipCount >= MAX_SKIPS_IN_A_ROW ||
      skipCount + 1 >= q.order.length
    ) {
      skipCount = 0;
      fail(text);
      return;
    }
    skipCount += 1;
    deps.onError(SKIP_TEXT);
    jump(candidate);
  }

  function reconnect(): void {
    setStatus('reconnecting');
    clearBackoff();
    if (backoffStep >= BACKOFF_MS.length) {
      fail(deps.online() ? DEFAULT_FAILURE_TEXT : offlineText);
      return;
    }
    const delay = BACKOFF_MS[backoffStep] as number;
    backoffStep += 1;
    backoffTimer = setTimeout(() => {
      backoffTimer = undefined;
      retryFromStream();
    }, delay);
  }

  function retryFromStream(): void {
    clearBackoff();
    wantPlaying = true;
    anchor = usePlayhead.getState().position;
    load({ start: anchor, fresh: false, streamOnly: true });
  }

  /** Loading the local copy again at the playhead, as a retry of that copy. */
  function reloadLocal(spendRetry: boolean): void {
    if (spendRetry) retried = true;
    anchor = usePlayhead.getState().position;
    load({ start: anchor, fresh: false });
  }

  // ---- load: the single way an address reaches the element ----
  function load(plan: LoadPlan): void {
    const track = current();
    if (!track) return;
    generation += 1;
    const g = generation;
    const id = track.id;
    if (id !== loadedId) continuation.resetFailures();
    if (statsHeld !== null && statsHeld !== id) statsHeld = null;
    clearStall();

    setStatus('loading');
    usePlayhead.setState({ position: plan.start, duration: track.duration ?? 0 });
    const local = plan.streamOnly ? null : deps.localUrl(id);

    clearWatchdog();
    watchdog = setTimeout(() => {
      watchdog = undefined;
      if (g !== generation || get().status !== 'loading' || !wantPlaying) return;
      if (local !== null) {
        if (retried) skip(DEFAULT_FAILURE_TEXT, id);
        else reloadLocal(true);
      } else if (deps.online() && !retried) {
        retried = true;
        retryFromStream();
      } else {
        reconnect();
      }
    }, LOAD_WATCHDOG_MS);

    const requestRecord = () => Promise.resolve().then(() => api.track(id));
    const queued = plan.streamOnly ? null : track.url;
    const address = local ?? (hasAddress(queued) ? queued : null);

    if (address !== null) {
      start(address);
      deferUntilStarted(g, () => {
        requestRecord().then(
          (fresh) => {
            if (g === generation) merge(fresh);
          },
          () => undefined,
        );
      });
      return;
    }

    // Until the address arrives the element still holds the previous track: silence it, or it
    // goes on sounding under the new title and its end would move the queue on once more.
    engine.pause();
    requestRecord().then(
      (fresh) => {
        if (g !== generation) return;
        const merged = merge(fresh);
        if (merged && hasAddress(merged.url)) start(merged.url);
        else skip(DEFAULT_FAILURE_TEXT, id);
      },
      (err: unknown) => {
        if (g !== generation) return;
        if (!wantPlaying) {
          clearWatchdog();
          loadedId = null;
          setStatus('paused');
          return;
        }
        const outcome = classifyRecordFailure(err, deps.online());
        switch (outcome.kind) {
          case 'reconnect':
            reconnect();
            return;
          case 'skip':
            skip(outcome.text, id);
            return;
          case 'fail':
            fail(outcome.text);
            return;
        }
      },
    );

    function start(url: string): void {
      if (plan.fresh) {
        historyPending = id;
        if (!plan.resume) lastRecorded = null;
      }
      engine.load(url, plan.start);
      if (g !== generation) return;
      loadedId = id;
      loadedLocal = url === local;
      if (wantPlaying) engine.play();
      else setStatus('paused');
      if (g === generation) deferUntilStarted(g, () => continuation.checks());
    }
  }

  /** Overlays the current item with a fresh record of it; the merged item, or null. */
  function merge(raw: unknown): QueueTrack | null {
    const fresh = cleanTrack(raw);
    const q = get().queue;
    const pos = q?.order[q.index];
    const old = q && pos !== undefined ? q.items[pos] : undefined;
    if (!fresh || !q || pos === undefined || !old || old.id !== fresh.id) return null;
    const merged: Record<string, unknown> = { ...old, ...fresh };
    const statsUrl = pickStatsUrl(old.stats_url, fresh.stats_url, deps.account());
    if (statsUrl === undefined) delete merged.stats_url;
    else merged.stats_url = statsUrl;
    const items = [...q.items];
    items[pos] = merged as unknown as QueueTrack;
    setQueue({ ...q, items });
    return merged as unknown as QueueTrack;
  }

  // ---- element events ----
  function onTime(): void {
    const position = engine.position();
    if (position !== lastTimePosition) clearStall();
    lastTimePosition = position;
    const duration = engine.duration() || usePlayhead.getState().duration;
    usePlayhead.setState({ position, duration });
    const { status, queue } = get();
    const track = queue ? currentTrack(queue) : null;
    if (status === 'playing' && queue && track && statsHeld !== track.id) stats.onTime(position, track, statsContext(queue, track));
    if (anchor !== null && position - anchor >= RECOVERED_AFTER_SEC) resetRecovery();
    if (Math.abs(position - lastSavedPosition) >= SAVE_DRIFT_SEC) schedulePlayerSave();
    if (continuation.hasPrepared() && status === 'playing' && duration > 0 && duration - position < SIMILAR_LEAD_SEC) {
      continuation.applySimilar();
    }
  }

  function onPlaying(): void {
    runAfterStart();
    clearStall();
    clearWatchdog();
    clearBackoff();
    const q = get().queue;
    if (!q) return;
    skipCount = 0;
    const track = currentTrack(q);
    if (track && historyPending === track.id && historyPending !== lastRecorded) {
      const id = track.id;
      Promise.resolve()
        .then(() => api.addToHistory(id))
        .catch(() => undefined);
      lastRecorded = id;
    }
    historyPending = null;
    setStatus('playing');
  }

  function onWaiting(): void {
    const status = get().status;
    if (!wantPlaying || status === 'loading' || status === 'reconnecting') return;
    clearStall();
    if (!deps.online() && !loadedLocal) {
      reconnect();
      return;
    }
    stallTimer = setTimeout(() => {
      stallTimer = undefined;
      if (loadedLocal) {
        if (localReloads < MAX_LOCAL_RELOADS) {
          localReloads += 1;
          reloadLocal(false);
        } else if (deps.online()) {
          retried = true;
          retryFromStream();
        } else {
          const track = current();
          skip(DEFAULT_FAILURE_TEXT, track?.id ?? '');
        }
      } else if (deps.online() && !retried) {
        retried = true;
        retryFromStream();
      } else {
        reconnect();
      }
    }, STALL_MS);
  }

  function onPaused(): void {
    if (!get().queue) return;
    const status = get().status;
    if (status !== 'loading' && status !== 'reconnecting') setStatus('paused');
    schedulePlayerSave();
  }

  function onEnded(): void {
    void stats.flush(true);
    continuation.applySimilar();
    const q = get().queue;
    if (!q) return;
    const nextQueue = advance(q, true);
    if (nextQueue === q) {
      engine.seek(0);
      engine.play();
    } else if (nextQueue) {
      resetRecovery();
      setQueue(nextQueue);
      load({ start: 0, fresh: true });
    } else {
      wantPlaying = false;
      engine.pause();
      engine.seek(0);
      usePlayhead.setState({ position: 0 });
      setStatus('paused');
    }
  }

  function onError(): void {
    loadedId = null;
    if (!wantPlaying) return;
    if (loadedLocal && !deps.online()) {
      if (retried) skip(DEFAULT_FAILURE_TEXT, current()?.id ?? '');
      else reloadLocal(true);
    } else if (deps.online() && !retried) {
      retried = true;
      retryFromStream();
    } else {
      reconnect();
    }
  }

  function onBackOnline(): void {
    if (get().status !== 'reconnecting') return;
    resetRecovery();
    retryFromStream();
  }

  // ---- operations ----
  function cleanList(tracks: readonly QueueTrack[]): QueueTrack[] {
    const out: QueueTrack[] = [];
    for (const t of tracks) {
      const clean = cleanTrack(t);
      if (clean) out.push(clean);
    }
    return out;
  }

  function playTracks(tracks: readonly QueueTrack[], index: number, source: QueueSource | null, pagination: QueuePagination | null = null): void {
    const list = cleanList(tracks);
    if (list.length === 0) return;
    continuation.newGeneration();
    void stats.flush(true);
    resetRecovery();
    skipCount = 0;
    wantPlaying = true;
    const at = Number.isInteger(index) ? Math.min(Math.max(index, 0), list.length - 1) : 0;
    let queue = createQueue(list, at, source, pagination);
    if (get().shuffle) queue = toggleQueueShuffle(queue);
    setQueue(queue);
    load({ start: 0, fresh: true });
  }

  function pause(): void {
    wantPlaying = false;
    resetRecovery();
    engine.pause();
    if (get().status !== 'idle') setStatus('paused');
  }

  function toggle(): void {
    const { status } = get();
    if (isBusy(status)) {
      pause();
      return;
    }
    const track = current();
    if (!track) return;
    if (status === 'reconnecting') {
      retryFromStream();
      return;
    }
    wantPlaying = true;
    if (loadedId === track.id) engine.play();
    else load({ start: usePlayhead.getState().position, fresh: true, resume: true });
  }

  function next(): void {
    skipCount = 0;
    continuation.applySimilar();
    const q = get().queue;
    const moved = q ? advance(q, false) : null;
    if (moved) jump(moved);
  }

  function previous(): void {
    skipCount = 0;
    const q = get().queue;
    if (!q) return;
    const back = stepBack(q, engine.position());
    if (back.restart) {
      engine.seek(0);
      usePlayhead.setState({ position: 0 });
    } else {
      jump(back.q);
    }
  }

  function seek(seconds: number): void {
    if (!Number.isFinite(seconds)) return;
    const { duration } = usePlayhead.getState();
    const to = Math.max(0, duration > 0 ? Math.min(seconds, duration) : seconds);
    engine.seek(to);
    usePlayhead.setState({ position: to });
  }

  function setVolume(volume: number): void {
    if (!Number.isFinite(volume)) return;
    const v = clampVolume(volume);
    if (v > 0) lastVolume = v;
    engine.setVolume(v);
    usePlayer.setState({ volume: v });
    clear(volumeSaveTimer);
    volumeSaveTimer = setTimeout(() => {
      volumeSaveTimer = undefined;
      void saveState(VOLUME_STATE, { volume: get().volume, lastVolume });
    }, SAVE_DEBOUNCE_MS);
  }

  function toggleShuffle(): void {
    const shuffle = !get().shuffle;
    usePlayer.setState({ shuffle });
    const q = get().queue;
    if (q && q.shuffle !== shuffle) setQueue(toggleQueueShuffle(q));
    void saveState(SHUFFLE_STATE, shuffle);
  }

  function cycleRepeat(): void {
    const q = get().queue;
    if (q) setQueue(nextRepeat(q));
  }

  async function restore(): Promise<void> {
    const read = (name: string) =>
      Promise.resolve()
        .then(() => deps.state.load(name))
        .catch(() => null);
    const [volumeText, playerText] = await Promise.all([read(VOLUME_STATE), read(PLAYER_STATE)]);

    const volume = parseVolumeState(volumeText);
    if (volume) {
      lastVolume = volume.lastVolume;
      engine.setVolume(volume.volume);
      usePlayer.setState({ volume: volume.volume });
    }

    const saved = parsePlayerState(playerText);
    // Playback the user started while the state was read wins over the saved queue.
    if (saved && !get().queue) {
      continuation.newGeneration();
      const queue = deriveSimilar(saved.queue);
      const track = currentTrack(queue);
      const duration = track?.duration ?? 0;
      loadedId = null;
      usePlayer.setState({ queue, status: 'paused' });
      usePlayhead.setState({ position: duration > 0 ? Math.min(saved.positionSec, duration) : saved.positionSec, duration });
    }

    const stored = parseShuffleState(await read(SHUFFLE_STATE));
    const shuffle = stored ?? get().queue?.shuffle ?? false;
    usePlayer.setState({ shuffle });
    const q = get().queue;
    if (q && q.shuffle !== shuffle) setQueue(toggleQueueShuffle(q));
  }

  function playNext(tracks: readonly QueueTrack[]): void {
    const list = cleanList(tracks);
    if (list.length === 0) return;
    const q = get().queue;
    if (q) setQueue(insertNext(q, list));
    else playTracks(list, 0, { type: 'queue', id: null });
  }

  function addToQueue(tracks: readonly QueueTrack[]): number {
    const list = cleanList(tracks);
    if (list.length === 0) return 0;
    const q = get().queue;
    if (!q) {
      playTracks(list, 0, { type: 'queue', id: null });
      return list.length;
    }
    const added = appendTracks(q, list);
    setQueue(added);
    return added.items.length - q.items.length;
  }

  function skipTo(position: number): void {
    const q = get().queue;
    if (!q || position === q.index || !Number.isInteger(position) || position < 0 || position >= q.order.length) return;
    skipCount = 0;
    jump({ ...q, index: position });
  }

  function removeAt(position: number): void {
    const q = get().queue;
    if (!q) return;
    const removed = removeAtPosition(q, position);
    if (removed === q) return;
    if (removed === null) {
      stop({ clear: true });
      return;
    }
    if (position !== q.index) {
      setQueue(removed);
      return;
    }
    if (isActive(get().status)) {
      jump(removed);
      return;
    }
    void stats.flush(true);
    resetRecovery();
    usePlayhead.setState({ position: 0, duration: currentTrack(removed)?.duration ?? 0 });
    setQueue(removed);
  }

  function removeTrack(id: TrackId): boolean {
    const q = get().queue;
    if (!q) return false;
    let position = upcoming(q).find((e) => e.track.id === id)?.pos;
    if (position === undefined && currentTrack(q)?.id === id) position = q.index;
    if (position === undefined) {
      const at = q.order.findIndex((i) => q.items[i]?.id === id);
      if (at >= 0) position = at;
    }
    if (position === undefined) return false;
    removeAt(position);
    return true;
  }

  function moveUpcoming(from: number, to: number): void {
    const q = get().queue;
    if (q) setQueue(moveUpcomingEntry(q, from, to));
  }

  function loadMore(): void {
    continuation.fetchMore(true);
  }

  function toggleMute(): void {
    setVolume(get().volume > 0 ? 0 : lastVolume > 0 ? lastVolume : 1);
  }

  function stop(options: StopOptions = {}): void {
    continuation.dropPrepared();
    void stats.flush(false);
    statsHeld = null;
    resetRecovery();
    wantPlaying = false;
    generation += 1;
    engine.pause();
    continuation.newGeneration();
    if (!options.clear) {
      if (get().queue) setStatus('paused');
      return;
    }
    loadedId = null;
    cancelPlayerSave();
    usePlayer.setState({ queue: null, status: 'idle', ...(options.resetMode ? { shuffle: false } : {}) });
    if (options.resetMode) void saveState(SHUFFLE_STATE, false);
    usePlayhead.setState({ position: 0, duration: 0 });
    lastSavedPosition = 0;
    void saveState(PLAYER_STATE, null);
  }

  // ---- wiring ----
  const unsubscribe = [
    engine.on('time', onTime),
    engine.on('playing', onPlaying),
    engine.on('waiting', onWaiting),
    engine.on('paused', onPaused),
    engine.on('ended', onEnded),
    engine.on('error', onError),
    deps.onOnline(onBackOnline),
    // The queue watch: every new queue is saved; a queue that changed under the loaded track
    // (a page appended, tracks queued) may need more tracks after it.
    usePlayer.subscribe((state, prev) => {
      if (state.queue === prev.queue || state.queue === null) return;
      schedulePlayerSave();
      if (prev.queue === null || loadedId === null) return;
      if (currentTrack(state.queue)?.id === currentTrack(prev.queue)?.id) continuation.checks();
    }),
  ];

  return {
    usePlayer,
    usePlayhead,
    persistNow() {
      cancelPlayerSave();
      return savePlayer();
    },
    reportNow: () => stats.flush(false),
    flushPlayStatistics() {
      statsHeld = current()?.id ?? null;
      return stats.flush(false);
    },
    dispose() {
      for (const u of unsubscribe) u();
      if (afterStart) clear(afterStart.timer);
      afterStart = null;
      resetRecovery();
      cancelPlayerSave();
      clear(volumeSaveTimer);
      continuation.dispose();
      generation += 1;
    },
  };
}
